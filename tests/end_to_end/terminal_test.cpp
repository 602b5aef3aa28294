// A shell in TERMINAL mode, driven as a user at a terminal would.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "shell_session.h"
#include "support/scratch.h"
#include "support/tmux.h"

TEST(TerminalEndToEnd, AShellTakesTypingResizesAndCtrlCAndShowsAccentedAndWideText) {
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("You are now in TERMINAL mode")) << s.session.screen_text();
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    s.run("echo \"h\xC3\xA9llo \xE4\xB8\xAD\xE6\x96\x87 $((6*7))\"");
    EXPECT_TRUE(s.session.wait_for("h\xC3\xA9llo \xE4\xB8\xAD\xE6\x96\x87 42")) << s.session.screen_text();
    EXPECT_TRUE(s.session.wait_for("L_UTF8  Online")) << s.session.screen_text();

    s.session.resize(100, 30);
    s.run("echo size=$(stty size) term=$TERM");
    EXPECT_TRUE(s.session.wait_for("size=29 100 term=linux")) << s.session.screen_text();
    // Without the status line the terminal area, and the child's terminal, take the last row too.
    s.session.press("M--");
    s.run("echo rows=$(stty size)");
    EXPECT_TRUE(s.session.wait_for("rows=30 100")) << s.session.screen_text();
    s.session.press("M--");

    // Ctrl-C goes once the program runs in the foreground, as a user would press it; the shell's
    // answer, not the echo of what was typed, shows that it came through.
    s.run("sh -c 'echo sleep-$((2+3)); exec sleep 60'; echo not-interrupted");
    ASSERT_TRUE(s.session.wait_for("\nsleep-5\n")) << s.session.screen_text();
    s.session.press("C-c");
    s.run("echo after-$((1+1))-ctrl-c");
    EXPECT_TRUE(s.session.wait_for("\nafter-2-ctrl-c\n")) << s.session.screen_text();
    EXPECT_EQ(s.session.screen_text().find("\nnot-interrupted"), std::string::npos)
        << s.session.screen_text();

    // A full-screen editor: its screen fills the terminal area, and what is typed in it is saved.
    s.run("vim -u NONE -N -n edited.txt");
    ASSERT_TRUE(s.session.wait_for("\"edited.txt\" [New]", 20s)) << s.session.screen_text();
    s.session.type("i");
    ASSERT_TRUE(s.session.wait_for("-- INSERT --")) << s.session.screen_text();
    s.session.type("h\xC3\xA9llo \xE4\xB8\xAD");
    ASSERT_TRUE(s.session.wait_for("h\xC3\xA9llo \xE4\xB8\xAD")) << s.session.screen_text();
    // ESC with a key right behind it is that key with Alt, as a terminal sends it: wait for the ESC.
    s.session.press("Escape");
    ASSERT_TRUE(s.session.wait_for_gone("-- INSERT --")) << s.session.screen_text();
    s.session.type(":wq");
    s.session.press("Enter");
    ASSERT_TRUE(s.session.wait_for("written")) << s.session.screen_text();
    s.run("cat edited.txt");
    EXPECT_TRUE(s.session.wait_for("\nh\xC3\xA9llo \xE4\xB8\xAD\n")) << s.session.screen_text();
}

TEST(TerminalEndToEnd, AltCommandsCaptureSearchTheScrollbackAndDump) {
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    s.session.press("M-p");
    ASSERT_TRUE(s.session.wait_for("Capture Filename")) << s.session.screen_text();
    s.session.press("Enter");
    s.run("echo 'fish & chips <b>'");
    ASSERT_TRUE(s.session.wait_for("fish & chips <b>\nok>")) << s.session.screen_text();
    s.session.press("M-p");
    ASSERT_TRUE(s.session.wait_for("Capture OFF")) << s.session.screen_text();
    ASSERT_TRUE(s.session.wait_for_gone("Capture OFF")) << s.session.screen_text();
    std::string capture = contents(s.downloaded("capture.txt"));
    EXPECT_NE(capture.find("fish & chips <b>\n"), std::string::npos) << capture;
    EXPECT_NE(capture.find(" END * - *\n"), std::string::npos) << capture;

    s.run("seq 1 60");
    ASSERT_TRUE(s.session.wait_for("60\nok>")) << s.session.screen_text();
    s.session.press("M-/");
    ASSERT_TRUE(s.session.wait_for("SCROLL-BACK")) << s.session.screen_text();
    s.session.press("f");
    ASSERT_TRUE(s.session.wait_for("Search for")) << s.session.screen_text();
    s.session.type("CHIPS");
    s.session.press("Enter");
    // The view moves back so that the match is on the top row.
    EXPECT_TRUE(s.session.wait_for("ok> echo 'fish & chips <b>'")) << s.session.screen_text();
    EXPECT_EQ(s.session.screen().front().find("echo 'fish & chips <b>'"), 4u) << s.session.screen_text();
    s.session.press("Escape");
    ASSERT_TRUE(s.session.wait_for("[ALT-Z]-Menu")) << s.session.screen_text();

    s.session.press("M-t");
    ASSERT_TRUE(s.session.wait_for("Screen Dump Filename")) << s.session.screen_text();
    s.session.press("Enter");
    ASSERT_TRUE(s.session.wait_for("[ALT-Z]-Menu")) << s.session.screen_text();
    std::string dump;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (dump.find(" END * - *") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        dump = contents(s.downloaded("screen_dump.txt"));
    EXPECT_NE(dump.find("Screen Dump Generated"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\n60" + std::string(78, ' ') + "\n"), std::string::npos) << dump;

    s.session.press("M-x");
    ASSERT_TRUE(s.session.wait_for("Are you sure?")) << s.session.screen_text();
    s.session.press("y");
    EXPECT_EQ(s.session.wait_exit(), 0);
}

TEST(TerminalEndToEnd, AFileToViewGoesToTheEditorThroughTheRunnerAsOneWord) {
    scratch_directory home;
    // A runner that notes the words it was given, one a line, as the editor and the file.
    auto runner = home.path / "runner";
    std::ofstream(runner) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/ran\"\n";
    std::filesystem::permissions(runner, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home.path / "mivro" / "prefs");
    std::ofstream(home.path / "mivro" / "prefs" / "mivrorc.txt")
        << "x11_terminal = " << runner.string() << " $COMMAND\neditor = vi\n";
    tmux_session session = shell_in(home.path);
    ASSERT_TRUE(session.wait_for("ok>")) << session.screen_text();
    session.press("M-v");
    ASSERT_TRUE(session.wait_for("View File")) << session.screen_text();
    session.type("/my notes.txt");
    session.press("Enter");
    std::string ran = contents_when(home.path / "ran", [](const std::string& now) { return !now.empty(); });
    EXPECT_EQ(ran, "vi\n" + (home.path / "mivro" / "my notes.txt").string() + "\n");
}

// A dialog that has closed leaves nothing of itself under the next one, nor under a notice of failure.
TEST(TerminalEndToEnd, EachDialogOfACommandStandsOverTerminalModeNotOverTheOneBefore) {
    scratch_directory home;
    std::filesystem::create_directories(home.path / "mivro" / "prefs");
    std::ofstream(home.path / "mivro" / "prefs" / "mivrorc.txt") << "capture_type = ask\n";
    tmux_session session = shell_in(home.path);
    ASSERT_TRUE(session.wait_for("ok>")) << session.screen_text();
    session.press("M-p");
    ASSERT_TRUE(session.wait_for("Choose Capture Type")) << session.screen_text();
    session.type("n");
    ASSERT_TRUE(session.wait_for("Capture Filename")) << session.screen_text();
    EXPECT_EQ(session.screen_text().find("Choose Capture Type"), std::string::npos) << session.screen_text();
    EXPECT_EQ(session.screen_text().find("N - Normal"), std::string::npos) << session.screen_text();
    session.press("Escape");
    ASSERT_TRUE(session.wait_for_gone("Capture Filename")) << session.screen_text();

    session.press("M-f");
    ASSERT_TRUE(session.wait_for("Execute Script")) << session.screen_text();
    session.type("no-such-script.pl");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Cannot run the script")) << session.screen_text();
    EXPECT_EQ(session.screen_text().find("> no-such-script.pl"), std::string::npos) << session.screen_text();
}

// Each screen opened from TERMINAL mode goes back to it when left: its own picture is gone, TERMINAL
// mode is drawn again as it was, and what is typed next reaches the shell.
TEST(TerminalEndToEnd, EveryScreenOpenedFromTerminalModeGoesBackToIt) {
    struct row {
        const char* open;
        const char* shows;
    } rows[] = {
        {"M-z", "COMMAND MENU"},
        {"M-i", "Built "},
        {"M-j", "Function Key Assignment"},
        {"M-a", "Table Selection"},
        {"M-g", "Set Emulation"},
        {"M-o", "Modem Configuration"},
        {"M-/", "SCROLL-BACK"},
        {"NPage", "Download Protocols"},
        {"PPage", "Upload Protocols"},
    };
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    s.run("echo typed-$((6*7))");
    std::string last = "\ntyped-42\n";
    ASSERT_TRUE(s.session.wait_for(last)) << s.session.screen_text();
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.open);
        s.session.press(r.open);
        ASSERT_TRUE(s.session.wait_for(r.shows)) << s.session.screen_text();
        s.session.press("Escape");
        ASSERT_TRUE(s.session.wait_for_gone(r.shows)) << s.session.screen_text();
        ASSERT_TRUE(s.session.wait_for("[ALT-Z]-Menu")) << s.session.screen_text();
        EXPECT_TRUE(s.session.wait_for(last)) << s.session.screen_text();
        s.run("echo back-$((" + std::to_string(n++) + "+1))");
        last = "\nback-" + std::to_string(n) + "\n";
        ASSERT_TRUE(s.session.wait_for(last)) << s.session.screen_text();
    }
}

// Taller than all the lines held so far, the terminal area is filled with blank lines below, and what
// comes next is written on its bottom row.
TEST(TerminalEndToEnd, GrowingTheWindowBeyondTheLinesHeldPutsTheCursorOnTheBottomRow) {
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    s.session.resize(80, 40);
    ASSERT_TRUE(s.session.wait_for("[ALT-Z]-Menu")) << s.session.screen_text();
    s.session.type("mark");
    ASSERT_TRUE(s.session.wait_for("mark")) << s.session.screen_text();
    auto rows = s.session.screen();
    ASSERT_GE(rows.size(), 39u);
    EXPECT_EQ(rows[38], "mark") << s.session.screen_text();
}

// A runner that opens a window of its own leaves this terminal showing the notice while it runs.
TEST(TerminalEndToEnd, TheWaitingNoticeShowsWhileARunnerOfItsOwnRuns) {
    scratch_directory home;
    auto runner = home.path / "runner";
    std::ofstream(runner) << "#!/bin/sh\nwhile [ ! -e \"$HOME/go\" ]; do sleep 0.05; done\n";
    std::filesystem::permissions(runner, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home.path / "mivro" / "prefs");
    std::ofstream(home.path / "mivro" / "prefs" / "mivrorc.txt")
        << "x11_terminal = " << runner.string() << " $COMMAND\n";
    tmux_session session = shell_in(home.path);
    ASSERT_TRUE(session.wait_for("ok>")) << session.screen_text();
    session.press("M-r");  // the OS shell, through the runner
    EXPECT_TRUE(session.wait_for("Waiting On Command Shell To Exit...")) << session.screen_text();
    std::ofstream(home.path / "go");
    EXPECT_TRUE(session.wait_for_gone("Waiting On Command Shell To Exit...")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("ok>")) << session.screen_text();
}

TEST(TerminalEndToEnd, TheInformationScreensVersionBoxIsWhole) {
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    s.session.press("M-i");
    ASSERT_TRUE(s.session.wait_for("Mivro 1.0beta")) << s.session.screen_text();
    auto pad = [](std::string text) {
        return "\u2502" + text + std::string(21 - text.size(), ' ') + "\u2502";
    };
    // The box is drawn line by line after the version shows: each line is waited for whole.
    for (const auto& inside : {pad("  Mivro 1.0beta"), pad("  Linux"), pad("")})
        EXPECT_TRUE(s.session.wait_for(inside)) << inside << "\n" << s.session.screen_text();
}

TEST(TerminalEndToEnd, SetEmulationListsTheEmulationsInTheirTablesOrder) {
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    s.session.press("M-g");
    ASSERT_TRUE(s.session.wait_for("Your Choice ?")) << s.session.screen_text();
    const std::vector<std::string> expected = {"A  TTY",   "B  ANSI",        "D  VT52",   "E  VT100",
                                               "F  VT102", "G  VT220",       "C  AVATAR", "U  DEBUG",
                                               "L  LINUX", "T  LINUX UTF-8", "X  XTERM",  "8  XTERM UTF-8"};
    std::vector<std::string> shown;
    for (const auto& row : s.session.screen())
        for (const auto& choice : expected)
            if (row.find(choice + " ") != std::string::npos) shown.push_back(choice);
    EXPECT_EQ(shown, expected) << s.session.screen_text();
}
