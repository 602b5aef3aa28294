// The dialogs on a real terminal, driven from the keyboard.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>
#include "support/tmux.h"

namespace {
tmux_session open_dialog(std::vector<std::string> arguments, tmux_options options = {}) {
    arguments.insert(arguments.begin(), UI_DRIVER);
    return tmux_session(arguments, options);
}
}  // namespace

TEST(Dialogs, ATimedNoticeClosesByItselfWhileKeysBlock) {
    auto session = open_dialog({"notice", "1"});
    ASSERT_TRUE(session.wait_for("Phone book saved")) << session.screen_text();
    EXPECT_TRUE(session.wait_for(" Status ")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("result: -1")) << session.screen_text();
}

TEST(Dialogs, AQuestionTakesOnlyItsKeys) {
    auto session = open_dialog({"question"});
    ASSERT_TRUE(session.wait_for("Hang up? (Y/N)")) << session.screen_text();
    session.type(" x");
    session.press("Enter");
    session.press("KPEnter");
    session.type("N");
    EXPECT_TRUE(session.wait_for("result: 78")) << session.screen_text();
}

TEST(Dialogs, SerialParametersFromTheKeyboard) {
    auto session = open_dialog({"params"});
    ASSERT_TRUE(session.wait_for("CURRENT:   9600 8N1")) << session.screen_text();
    session.type("t");  // mark parity brings 7 data bits
    ASSERT_TRUE(session.wait_for("CURRENT:   9600 7M1")) << session.screen_text();
    session.type("kbp");  // 8 data bits cannot go with mark parity
    ASSERT_TRUE(session.wait_for("CURRENT:   1200 7M2")) << session.screen_text();
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("result: 1 baud 1 parity 3 data 1 stop 1")) << session.screen_text();

    auto cancelled = open_dialog({"params"});
    ASSERT_TRUE(cancelled.wait_for("CURRENT:   9600 8N1")) << cancelled.screen_text();
    cancelled.type("js");
    ASSERT_TRUE(cancelled.wait_for("CURRENT: 230400 8E1")) << cancelled.screen_text();
    cancelled.press("Escape");
    EXPECT_TRUE(cancelled.wait_for("result: 0 baud 4 parity 0 data 0 stop 0")) << cancelled.screen_text();
}

TEST(Dialogs, APathThatIsNotAsciiIsEditedAndTaken) {
    auto session = open_dialog({"path"});
    ASSERT_TRUE(session.wait_for("Download File")) << session.screen_text();
    session.type("r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5.txX");
    session.press("BSpace");
    session.type("t");
    ASSERT_TRUE(session.wait_for("> r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5.txt")) << session.screen_text();
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("result: r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5.txt")) << session.screen_text();
}

TEST(Dialogs, TheListenPortWantsANumberOnceChosen) {
    auto session = open_dialog({"port"});
    ASSERT_TRUE(session.wait_for("Choose TCP Listen Port")) << session.screen_text();
    session.type("2");
    session.press("Enter");  // an empty port is no answer
    session.type("2323");
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("result: 2323")) << session.screen_text();
}

TEST(Dialogs, TheBatchEntryWindowSavesItsList) {
    auto session = open_dialog({"batch", "."});
    ASSERT_TRUE(session.wait_for("Batch Upload File Entry")) << session.screen_text();
    std::ofstream(session.home() / "upload.bin") << std::string(3000, 'x');
    session.type((session.home() / "upload.bin").string());
    session.press("Down");
    ASSERT_TRUE(session.wait_for("           3")) << session.screen_text();  // 3000 bytes are 3 kilobytes
    session.press("F10");
    ASSERT_TRUE(session.wait_for("result: ")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("upload.bin")) << session.screen_text();
    std::ostringstream list;
    list << std::ifstream(session.home() / "mivro" / "batch_upload.txt").rdbuf();
    EXPECT_EQ(list.str(), (session.home() / "upload.bin").string() + "\n");
}

TEST(Dialogs, ADialogThatDoesNotFitSaysSo) {
    auto fits = open_dialog({"batch", "."}, {.width = 80, .height = 24, .environment = {}});
    ASSERT_TRUE(fits.wait_for("Batch Upload File Entry")) << "the tallest dialog fits 80 by 24\n"
                                                          << fits.screen_text();

    auto session = open_dialog({"batch", "."}, {.width = 80, .height = 20, .environment = {}});
    ASSERT_TRUE(session.wait_for("Mivro cannot display this dialog box.")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("at least 80 columns by 25 rows.")) << session.screen_text();
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("result: none")) << session.screen_text();

    // Where not even the notice fits, the dialog gives up at once.
    auto tiny = open_dialog({"batch", "."}, {.width = 30, .height = 4, .environment = {}});
    EXPECT_TRUE(tiny.wait_for("result: none")) << tiny.screen_text();
}

TEST(Dialogs, ASignalEndsADialogThatWaitsForAKey) {
    auto session = open_dialog({"params"});
    ASSERT_TRUE(session.wait_for("CURRENT:")) << session.screen_text();
    int pid = 0;
    std::ifstream(session.home() / "driver.pid") >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_TRUE(session.wait_for("result: 0 baud 4")) << session.screen_text();
}

TEST(Dialogs, ADialogSurvivesResizes) {
    auto session = open_dialog({"question"});
    ASSERT_TRUE(session.wait_for("Hang up? (Y/N)")) << session.screen_text();
    session.resize(30, 8);
    session.resize(300, 300);
    session.resize(80, 24);
    session.type("y");
    EXPECT_TRUE(session.wait_for("result: 121")) << session.screen_text();
}
