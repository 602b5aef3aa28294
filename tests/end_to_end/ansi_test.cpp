// The ANSI emulation in the real program: a phone book entry runs a command whose output is ANSI art.
#include <gtest/gtest.h>

#include <fstream>

#include "support/tmux.h"

namespace {
// The phone book is read at start-up, so the program starts only once the file "go" appears in its
// home, and then dials the first entry.
std::vector<std::string> dial_when_ready() {
    return {"/bin/sh", "-c", "while [ ! -e go ]; do sleep 0.05; done; exec \"$0\" --dial 1", mivro_binary()};
}

// Writes the phone book with one ANSI entry that runs `script` (sh) and the script itself, then lets
// the program start.
void write_ansi_entry(const std::filesystem::path& home, const std::string& script) {
    auto prefs = home / "mivro" / "prefs";
    std::filesystem::create_directories(prefs);
    std::ofstream(home / "art.sh") << script << "\nexec sleep 60\n";
    std::ofstream(prefs / "fonebook.txt") << "# Mivro Phonebook\n#\n[entry]\nname=art\nmethod=CMDLINE\n"
                                          << "address=sh " << (home / "art.sh").string() << "\n"
                                          << "emulation=ANSI\ncodepage=CP437\n";
    std::ofstream(home / "go");
}
}  // namespace

TEST(AnsiProgram, DrawsAnsiArtThroughTheCodePage) {
    tmux_session session(dial_when_ready());
    write_ansi_entry(session.home(),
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
    write_ansi_entry(session.home(),
                     "printf 'ready '; while [ ! -e next ]; do sleep 0.05; done; printf '\\200'");
    ASSERT_TRUE(session.wait_for("ready")) << session.screen_text();
    session.press("M-\\;");  // a lone ";" would end the tmux command
    ASSERT_TRUE(session.wait_for("Codepage is CP437")) << session.screen_text();
    session.type("c");  // DEC is not for ANSI: the screen stays and takes the next letter
    session.type("q");
    std::ofstream(session.home() / "next");
    EXPECT_TRUE(session.wait_for("ready \u20AC")) << session.screen_text();
}
