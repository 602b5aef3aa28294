// The key and translate editors in the real program: a change made on screen is saved to its file
// and takes effect in the session at once.
#include <gtest/gtest.h>

#include <fstream>

#include "shell_session.h"

namespace {
std::filesystem::path prefs_file(const shell_session& s, const char* name) {
    return s.home.path / "mivro/prefs" / name;
}
}  // namespace

TEST(EditorsEndToEnd, AKeyBoundInTheFunctionKeyEditorIsSavedAndSendsItsText) {
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    s.session.press("M-j");
    ASSERT_TRUE(s.session.wait_for("FILE:linux.key")) << s.session.screen_text();
    s.session.type("?");  // F1 is a key to bind here
    ASSERT_TRUE(s.session.wait_for("Help - Function Keys")) << s.session.screen_text();
    s.session.press("Escape");
    ASSERT_TRUE(s.session.wait_for("Press a KEY to edit")) << s.session.screen_text();

    s.session.press("F5");
    ASSERT_TRUE(s.session.wait_for("Edit:")) << s.session.screen_text();
    s.session.type("echo $((6");
    s.session.press("KP*");  // the keypad types its character here
    s.session.type("7))^M");
    s.session.press("Enter");
    ASSERT_TRUE(s.session.wait_for("F5  echo $((6*")) << s.session.screen_text();

    s.session.press("M-F5");
    ASSERT_TRUE(s.session.wait_for("Edit:")) << s.session.screen_text();
    s.session.type("echo alt-");
    s.session.press("C-i");  // a control character is kept in caret notation (a tab splits the words)
    s.session.type("five^M");
    s.session.press("Enter");
    ASSERT_TRUE(s.session.wait_for("AF5  echo alt-")) << s.session.screen_text();

    s.session.type("s");
    ASSERT_TRUE(s.session.wait_for("TERMINAL mode")) << s.session.screen_text();
    std::string file = contents(prefs_file(s, "linux.key"));
    EXPECT_NE(file.find("\nkf5=echo $((6*7))^M\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nalt_f5=echo alt-^Ifive^M\n"), std::string::npos) << file;

    s.session.press("F5");
    EXPECT_TRUE(s.session.wait_for("\n42\nok>")) << s.session.screen_text();
    s.session.press("M-F5");
    EXPECT_TRUE(s.session.wait_for("\nalt- five\nok>")) << s.session.screen_text();
}

TEST(EditorsEndToEnd, TranslationsChangedOnScreenAreSavedAndTakeEffect) {
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    s.session.press("M-a");
    ASSERT_TRUE(s.session.wait_for("Table Selection")) << s.session.screen_text();

    // Typed "a" goes out as "b".
    s.session.type("2");
    ASSERT_TRUE(s.session.wait_for("8-Bit OUTPUT Strip/Replace Table")) << s.session.screen_text();
    for (int i = 0; i < 6; ++i) s.session.press("Right");
    s.session.press("Down");
    ASSERT_TRUE(s.session.wait_for("[ 97- 97]")) << s.session.screen_text();
    s.session.press("Enter");
    ASSERT_TRUE(s.session.wait_for("Enter new value for 97 >")) << s.session.screen_text();
    s.session.press("BSpace");
    s.session.press("BSpace");
    s.session.type("x98");  // only digits are typed
    s.session.press("Enter");
    ASSERT_TRUE(s.session.wait_for("[ 97- 98]")) << s.session.screen_text();
    s.session.type("s");
    ASSERT_TRUE(s.session.wait_for("Your Choice ?")) << s.session.screen_text();

    // Received "z" is shown as "Z".
    s.session.type("3");
    ASSERT_TRUE(s.session.wait_for("Unicode INPUT Strip/Replace Table")) << s.session.screen_text();
    s.session.type("f");
    ASSERT_TRUE(s.session.wait_for("Search for")) << s.session.screen_text();
    s.session.type("7A");
    s.session.press("Enter");
    ASSERT_TRUE(s.session.wait_for("[007a-007a]")) << s.session.screen_text();
    // Four Backspaces take all four digits, so that a shorter value can be typed.
    s.session.press("Enter");
    ASSERT_TRUE(s.session.wait_for("Enter new value for 007a >")) << s.session.screen_text();
    for (int i = 0; i < 4; ++i) s.session.press("BSpace");
    s.session.type("E8");
    s.session.press("Enter");
    ASSERT_TRUE(s.session.wait_for("[007a-00e8]")) << s.session.screen_text();
    s.session.press("Enter");
    ASSERT_TRUE(s.session.wait_for("Enter new value for 007a >")) << s.session.screen_text();
    for (int i = 0; i < 4; ++i) s.session.press("BSpace");
    s.session.type("005a");
    s.session.press("Enter");
    ASSERT_TRUE(s.session.wait_for("[007a-005a]")) << s.session.screen_text();
    s.session.type("S");
    ASSERT_TRUE(s.session.wait_for("Your Choice ?")) << s.session.screen_text();
    s.session.press("Escape");
    ASSERT_TRUE(s.session.wait_for("[ALT-Z]-Menu")) << s.session.screen_text();

    s.run("echo zaz");
    EXPECT_TRUE(s.session.wait_for("ok> echo ZbZ\nZbZ\nok>")) << s.session.screen_text();
    EXPECT_NE(contents(prefs_file(s, "default.xl8")).find("\n[output]\n97 = 98\n"), std::string::npos);
    EXPECT_NE(contents(prefs_file(s, "default.xlu")).find("\n[input]\n\\u007a = \\u005a\n"),
              std::string::npos);
}

TEST(EditorsEndToEnd, TheFunctionKeyEditorComesBackAsItWasAfterTheScreensaver) {
    scratch_directory home;
    std::filesystem::create_directories(home.path / "mivro/prefs");
    // Long enough that the steps between two keys never let it lock again on a busy machine.
    std::ofstream(home.path / "mivro/prefs/mivrorc.txt")
        << "start_in_phonebook = false\nscreensaver_timeout = 3\nscreensaver_password = pw\n";
    tmux_session session({mivro_binary()}, {80, 24, {"HOME=" + home.path.string()}});
    ASSERT_TRUE(session.wait_for("TERMINAL mode")) << session.screen_text();
    session.press("M-j");
    ASSERT_TRUE(session.wait_for("Function Key Assignment")) << session.screen_text();
    session.press("F3");
    session.type("half");
    ASSERT_TRUE(session.wait_for("Edit: half")) << session.screen_text();
    ASSERT_TRUE(session.wait_for("Enter password to unlock:")) << session.screen_text();

    session.type("pw\r");
    ASSERT_TRUE(session.wait_for("Edit: half")) << session.screen_text();
    EXPECT_EQ(session.pane_format("#{cursor_x},#{cursor_y},#{cursor_flag}"), "12,22,1");
    session.type("way\rs");  // the cell takes the rest, and S saves and leaves
    ASSERT_TRUE(session.wait_for("[ALT-Z]-Menu")) << session.screen_text();
    EXPECT_NE(contents(home.path / "mivro/prefs/vt102.key").find("\nkf3=halfway\n"), std::string::npos);
}

TEST(EditorsEndToEnd, AnEntrysKeyFileEditedFromItsFormLeavesTheKeyboardInForceAsItWas) {
    shell_session s;
    std::filesystem::create_directories(s.home.path / "mivro/prefs");
    std::ofstream(prefs_file(s, "mine")) << "kf5=echo entry-$((2+3))-keys^M\n";
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    s.session.press("M-d");
    ASSERT_TRUE(s.session.wait_for("Local shell")) << s.session.screen_text();
    s.session.type("R");
    ASSERT_TRUE(s.session.wait_for("Change NAME field")) << s.session.screen_text();
    for (int i = 0; i < 10; ++i) s.session.press("Down");  // a LOCAL entry has no address or port
    ASSERT_TRUE(s.session.wait_for("Change Key File")) << s.session.screen_text();
    s.session.type("mine");
    s.session.press("F2");
    ASSERT_TRUE(s.session.wait_for("F5  echo entry")) << s.session.screen_text();
    s.session.press("Escape");
    ASSERT_TRUE(s.session.wait_for("Change Key File")) << s.session.screen_text();
    s.session.press("Escape");
    ASSERT_TRUE(s.session.wait_for("ENTER-Dial")) << s.session.screen_text();
    s.session.press("Escape");
    ASSERT_TRUE(s.session.wait_for("[ALT-Z]-Menu")) << s.session.screen_text();

    // The entry was never dialled: F5 is still the emulation's own key, which the shell does not run.
    // The next line is typed once the shell has answered and prompts again, so that its echo and its
    // answer come in order.
    s.session.press("F5");
    s.session.press("Enter");
    ASSERT_TRUE(s.session.wait_for("not found\nok>")) << s.session.screen_text();
    s.run("echo after-$((1+1))");
    ASSERT_TRUE(s.session.wait_for("\nafter-2\n")) << s.session.screen_text();
    EXPECT_EQ(s.session.screen_text().find("\nentry-5-keys"), std::string::npos) << s.session.screen_text();
}
