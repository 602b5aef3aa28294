// The emulations in the real program: a phone book entry runs a command whose output is ANSI art or
// a full-screen program's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/tmux.h"

namespace {
// The phone book is read at start-up, so the program starts only once the file "go" appears in its
// home, and then dials the first entry.
std::vector<std::string> dial_when_ready() {
    return {"/bin/sh", "-c", "while [ ! -e go ]; do sleep 0.05; done; exec \"$0\" --dial 1", mivro_binary()};
}

// Writes the phone book with one entry that runs `script` (sh) and the script itself, then lets the
// program start.
void write_entry(const std::filesystem::path& home, const std::string& script,
                 const std::string& emulation = "ANSI\ncodepage=CP437") {
    auto prefs = home / "mivro" / "prefs";
    std::filesystem::create_directories(prefs);
    std::ofstream(home / "art.sh") << script << "\nexec sleep 60\n";
    std::ofstream(prefs / "fonebook.txt") << "# Mivro Phonebook\n#\n[entry]\nname=art\nmethod=CMDLINE\n"
                                          << "address=sh " << (home / "art.sh").string() << "\n"
                                          << "emulation=" << emulation << "\n";
    std::ofstream(home / "go");
}

// The script goes on once the test creates the file `name` in the home.
std::string wait_for_file(const std::string& name) {
    return "while [ ! -e " + name + " ]; do sleep 0.05; done";
}

// The background colour (an SGR number, 40 to 47, or 49 for the default) of every cell of the rows,
// which tmux gives with their colour sequences and trailing blanks.
std::vector<int> backgrounds(const std::vector<std::string>& rows) {
    std::vector<int> cells;
    int background = 49;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size();) {
            if (row[i] != '\033') {
                // One cell for each character, not for each byte of its UTF-8.
                if ((row[i] & 0xC0) != 0x80) cells.push_back(background);
                i++;
                continue;
            }
            std::size_t end = row.find('m', i);
            std::string params = row.substr(i + 2, end - i - 2) + ";";
            for (std::size_t at = 0, semi; (semi = params.find(';', at)) != std::string::npos;
                 at = semi + 1) {
                int value = std::atoi(params.substr(at, semi - at).c_str());
                if (value == 0 || value == 49 || (value >= 40 && value <= 47))
                    background = value ? value : 49;
            }
            i = end + 1;
        }
    }
    return cells;
}
}  // namespace

TEST(AnsiProgram, DrawsAnsiArtThroughTheCodePage) {
    tmux_session session(dial_when_ready());
    write_entry(session.home(),
                "printf '\\033[2J\\033[1;1H\\311\\315\\315\\273 \\033[1;34mtitle\\033[0m'\n"
                "printf '\\033[3;1Habcdef\\033[3;3H\\033[K\\033[5;10Hmiddle\\033[2;1H\\033[J'\n"
                "printf '\\033[10;1Hrows: 3\\033[2Ab\\033[Cc'");
    ASSERT_TRUE(session.wait_for("rows: 3")) << session.screen_text();
    auto rows = session.screen();
    EXPECT_EQ(rows[0], "\u2554\u2550\u2550\u2557 title");
    EXPECT_EQ(rows[2], "");
    EXPECT_EQ(rows[4], "") << "erasing to the end of the screen takes whole rows";
    EXPECT_EQ(rows[7], "       b c");
    EXPECT_EQ(rows[9], "rows: 3");
}

TEST(AnsiProgram, TheCodePageChosenReadsWhatFollows) {
    tmux_session session(dial_when_ready());
    write_entry(session.home(), "printf 'ready '; " + wait_for_file("next") + "; printf '\\200'");
    ASSERT_TRUE(session.wait_for("ready")) << session.screen_text();
    session.press("M-\\;");  // a lone ";" would end the tmux command
    ASSERT_TRUE(session.wait_for("Codepage is CP437")) << session.screen_text();
    session.type("c");  // DEC is not for ANSI: the screen stays and takes the next letter
    session.type("q");
    std::ofstream(session.home() / "next");
    EXPECT_TRUE(session.wait_for("ready \u20AC")) << session.screen_text();
}

TEST(EmulationProgram, AClearedScreenTakesTheThemesNormalColourOrTheHostsBackground) {
    struct row {
        const char* what;
        std::string emulation, script;
        int background;
    };
    for (const auto& [what, emulation, script, background] : std::vector<row>{
             {"ANSI in the theme", "ANSI\ncodepage=CP437", "printf 'ab\\033[2J'", 44},
             {"ANSI after a background", "ANSI\ncodepage=CP437", "printf 'ab\\033[41m\\033[2J'", 41},
             {"X_UTF8 in the theme", "X_UTF8", "printf 'ab\\033[2J\\033[H'", 44},
         }) {
        // A terminal that cannot erase in a colour of its own is sent every blank, so tmux lists them all.
        tmux_session session(dial_when_ready(), {80, 25, {"TERM=screen"}});
        auto prefs = session.home() / "mivro" / "prefs";
        std::filesystem::create_directories(prefs);
        std::ofstream(prefs / "colors.cfg") << "terminal.normal = white, blue\n";
        write_entry(session.home(), "printf 'started'; " + wait_for_file("next") + "; " + script, emulation);
        ASSERT_TRUE(session.wait_for("started")) << what << "\n" << session.screen_text();
        std::ofstream(session.home() / "next");
        // The terminal area, without the status line; tmux may be given the screen in more than one write.
        const std::vector<int> expected(24 * 80, background);
        std::vector<int> seen;
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             seen != expected && std::chrono::steady_clock::now() < deadline;) {
            auto rows = session.screen_with_colours();
            rows.resize(24);
            seen = backgrounds(rows);
            if (seen != expected) std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(seen, expected) << what << "\n" << session.screen_text();
    }
}

TEST(EmulationProgram, TheTerminalsCursorFollowsTheHostUnderXterm) {
    tmux_session session(dial_when_ready());
    write_entry(session.home(),
                "printf 'ready'; " + wait_for_file("hide") + "; printf '\\033[?25l hidden'; " +
                    wait_for_file("show") + "; printf '\\033[?25h shown'",
                "X_UTF8");
    ASSERT_TRUE(session.wait_for("ready")) << session.screen_text();
    EXPECT_EQ(session.pane_format("#{cursor_flag}"), "1");
    std::ofstream(session.home() / "hide");
    ASSERT_TRUE(session.wait_for("ready hidden")) << session.screen_text();
    EXPECT_EQ(session.pane_format("#{cursor_flag}"), "0");
    std::ofstream(session.home() / "show");
    ASSERT_TRUE(session.wait_for("hidden shown")) << session.screen_text();
    EXPECT_EQ(session.pane_format("#{cursor_flag}"), "1");
}
