// File transfers in the real program: Zmodem's autostart from a shell, the transfer window, and the
// cancel key.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <random>

#include "shell_session.h"

namespace {
// sz held to some 200 kB a second, so that what the test does comes while it sends.
std::string slow_sz(const std::filesystem::path& file) {
    return "sz " + file.string() +
           " | perl -e 'while (sysread(STDIN, $b, 2048)) { syswrite(STDOUT, $b); select(undef, undef, undef, "
           "0.01) }'";
}
}  // namespace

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

// The window stays while the sender's last bytes drain after a cancel; what is typed meanwhile is
// the shell's once it has gone.
TEST(TransferEndToEnd, KeysTypedAfterACancelReachTheShellInOrder) {
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    std::ofstream(s.files.path / "big.bin", std::ios::binary) << random_bytes(4 * 1024 * 1024, 5);
    s.run(slow_sz(s.files.path / "big.bin"));
    ASSERT_TRUE(s.take_download_directory()) << s.session.screen_text();
    ASSERT_TRUE(s.session.wait_for("Status Msgs ZDATA")) << s.session.screen_text();
    s.session.press("Escape");
    ASSERT_TRUE(s.session.wait_for("Status Msgs CANCELLED")) << s.session.screen_text();
    s.run("echo typed''-after-esc");
    EXPECT_TRUE(s.session.wait_for("Status Msgs CANCELLED")) << "still there as they are typed";
    EXPECT_TRUE(s.session.wait_for("typed-after-esc", 20s)) << s.session.screen_text();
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

// A receiver on a terminal may lose its last answer as it gives the terminal back; the upload still
// ends by itself, and nothing of it reaches the shell that takes over. Several rounds, since the
// answer is lost only now and then.
TEST(TransferEndToEnd, UploadsToRxAndRbEndAndLeaveTheShellAlone) {
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    std::string sent = random_bytes(3000, 5);
    auto up = s.downloaded("up.bin");  // in the directory that the upload dialog offers
    std::ofstream(up, std::ios::binary) << sent;
    scratch_directory into;
    s.run("cd " + into.path.string() + "; echo in''-place");
    ASSERT_TRUE(s.session.wait_for("in-place")) << s.session.screen_text();
    for (int round = 0; round < 6; ++round) {
        bool batch = round % 2 == 1;
        std::string done = "round-" + std::to_string(round) + "=";
        // The receiver starts once the upload waits for it: a request sent while the dialog is up
        // would be the terminal's, and the next one comes only on the receiver's timeout.
        s.run(std::string("while [ ! -e go ]; do sleep 0.05; done; ") + (batch ? "rb" : "rx got.bin") +
              "; echo " + done + "$?");
        s.session.press("PPage");
        ASSERT_TRUE(s.session.wait_for("Upload Protocols")) << s.session.screen_text();
        s.session.type(batch ? "y" : "x");
        if (batch) {
            ASSERT_TRUE(s.session.wait_for("Batch Upload File Entry")) << s.session.screen_text();
            s.session.press("F4");
            s.session.type(up.string());
            s.session.press("F10");
        } else {
            ASSERT_TRUE(s.session.wait_for("Edit File/Pathname")) << s.session.screen_text();
            s.session.type("/up.bin");  // after the offered directory
            s.session.press("Enter");
        }
        ASSERT_TRUE(s.session.wait_for("Status Msgs WAITING FOR NAK")) << round << "\n"
                                                                       << s.session.screen_text();
        std::ofstream{into.path / "go"};
        ASSERT_TRUE(s.session.wait_for("Status Msgs SUCCESS", 40s)) << round << "\n"
                                                                    << s.session.screen_text();
        ASSERT_TRUE(s.session.wait_for(done + "0")) << round << "\n" << s.session.screen_text();
        std::string got = contents(into.path / (batch ? "up.bin" : "got.bin"));
        EXPECT_TRUE(got.substr(0, sent.size()) == sent) << round;
        std::filesystem::remove(into.path / (batch ? "up.bin" : "got.bin"));
        std::filesystem::remove(into.path / "go");
    }
    s.run("echo still''-here");
    EXPECT_TRUE(s.session.wait_for("still-here")) << s.session.screen_text();
}

// A signal that ends the program during a download ends the download first, and the log says so.
TEST(TransferEndToEnd, ADownloadCutShortByASignalIsLoggedAborted) {
    for (int signal_number : {SIGTERM, SIGHUP}) {
        scratch_directory home;
        std::filesystem::create_directories(home.path / "mivro/prefs");
        std::ofstream(home.path / "mivro/prefs/mivrorc.txt")
            << "log_enabled = true\nlog_file = session.txt\n";
        std::ofstream(home.path / "big.bin", std::ios::binary) << random_bytes(4 * 1024 * 1024, 3);
        tmux_session session = shell_in(home.path);
        ASSERT_TRUE(session.wait_for("ok>")) << session.screen_text();
        session.type(slow_sz(home.path / "big.bin"));
        session.press("Enter");
        ASSERT_TRUE(session.wait_for("Download Directory")) << session.screen_text();
        session.press("Enter");
        ASSERT_TRUE(session.wait_for("Status Msgs ZDATA")) << session.screen_text();
        session.signal(signal_number);
        EXPECT_EQ(session.wait_exit(), 0) << signal_number;
        std::string log = contents(home.path / "mivro/session.txt");
        auto aborted = log.find("] DOWNLOAD ABORTED: protocol Zmodem Batch\n");
        EXPECT_NE(aborted, std::string::npos) << signal_number << "\n" << log;
        EXPECT_LT(aborted, log.find("] Mivro exiting...\n")) << signal_number << "\n" << log;
    }
}
