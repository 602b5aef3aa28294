// File transfers in the real program: Zmodem's autostart from a shell, the transfer window, and the
// cancel key.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "shell_session.h"

TEST(TransferEndToEnd, SzInTheShellStartsAZmodemDownloadThatArrivesWhole) {
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    std::string sent = random_bytes(2 * 1024 * 1024 + 77, 17);
    std::ofstream(s.files.path / "payload.bin", std::ios::binary) << sent;
    s.run("sz " + (s.files.path / "payload.bin").string() + "; echo sz-status=$?");
    ASSERT_TRUE(s.take_download_directory()) << s.session.screen_text();
    EXPECT_TRUE(s.session.wait_for("Download Status")) << s.session.screen_text();
    EXPECT_TRUE(s.session.wait_for("Status Msgs SUCCESS", 30s)) << s.session.screen_text();
    EXPECT_TRUE(s.session.wait_for("Completion  100%")) << s.session.screen_text();
    EXPECT_TRUE(s.session.wait_for("sz-status=0")) << "back in TERMINAL mode by itself\n"
                                                   << s.session.screen_text();
    EXPECT_TRUE(contents(s.downloaded("payload.bin")) == sent);
}

TEST(TransferEndToEnd, EscapeCancelsAndTellsTheSender) {
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    // Large enough that the cancel comes while it streams.
    std::ofstream(s.files.path / "big.bin", std::ios::binary) << random_bytes(64 * 1024 * 1024, 17);
    s.run("sz " + (s.files.path / "big.bin").string() + "; echo sz-status=$?");
    ASSERT_TRUE(s.take_download_directory()) << s.session.screen_text();
    ASSERT_TRUE(s.session.wait_for("Status Msgs ZDATA")) << s.session.screen_text();
    s.session.press("Escape");
    EXPECT_TRUE(s.session.wait_for("sz-status=", 30s)) << s.session.screen_text();
    EXPECT_EQ(s.session.screen_text().find("sz-status=0"), std::string::npos) << s.session.screen_text();
    EXPECT_LT(std::filesystem::file_size(s.downloaded("big.bin")), 64u * 1024 * 1024) << "the part is kept";
}

TEST(TransferEndToEnd, AnAsciiDownloadSavesOnEscapeAndTheNextKeysReachTheShell) {
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    auto trigger = s.files.path / "go";
    s.run("while [ ! -e " + trigger.string() + " ]; do sleep 0.05; done; echo captured-line");
    s.session.press("PageDown");
    ASSERT_TRUE(s.session.wait_for("Download Protocols")) << s.session.screen_text();
    s.session.type("a");
    ASSERT_TRUE(s.session.wait_for("Download File")) << s.session.screen_text();
    s.session.type("/capture.txt");
    s.session.press("Enter");
    ASSERT_TRUE(s.session.wait_for("ASCII DOWNLOAD IN PROGRESS")) << s.session.screen_text();
    std::ofstream{trigger};
    ASSERT_TRUE(s.session.wait_for("captured-line")) << s.session.screen_text();
    // Save and Exit (backquote, which no key typed after it can join as ESC can): nothing is left to
    // wait for, so what is typed next is the shell's at once.
    s.session.type("`");
    s.run("echo typed''-after");
    EXPECT_TRUE(s.session.wait_for("typed-after")) << s.session.screen_text();
    EXPECT_NE(contents(s.downloaded("capture.txt")).find("captured-line\r\n"), std::string::npos);
}
