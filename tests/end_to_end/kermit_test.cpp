// Kermit in the real program: a Kermit started in the shell to send starts the download by itself.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "shell_session.h"

TEST(KermitEndToEnd, AKermitSendingInTheShellStartsADownloadThatArrivesWhole) {
    struct row {
        const char* name;
        std::string command;  // {} stands for the file's path
    } rows[] = {
        {"G-Kermit", "gkermit -q -i -s {}; echo kermit-status=$?"},
        {"C-Kermit", "kermit -Y -q -i -s {}; echo kermit-status=$?"},
    };
    for (const row& r : rows) {
        shell_session s;
        ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
        const std::string sent = random_bytes(300 * 1024 + 5, 23);
        std::ofstream(s.files.path / "payload.bin", std::ios::binary) << sent;
        std::string command = r.command;
        command.replace(command.find("{}"), 2, (s.files.path / "payload.bin").string());
        s.run(command);
        ASSERT_TRUE(s.take_download_directory()) << r.name << "\n" << s.session.screen_text();
        EXPECT_TRUE(s.session.wait_for("Download Status")) << r.name << "\n" << s.session.screen_text();
        EXPECT_TRUE(s.session.wait_for("kermit-status=0", 60s))
            << r.name << ": back in TERMINAL mode by itself\n"
            << s.session.screen_text();
        EXPECT_TRUE(contents(s.downloaded("payload.bin")) == sent) << r.name;
    }
}

TEST(KermitEndToEnd, AnUploadOverAnUnrelatedFileOfTheSameNameArrivesWhole) {
    // The receiver's f.bin is not the start of ours: with the options as they come, nothing is resumed
    // onto it.
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    const std::string sent = random_bytes(300000, 29);
    std::ofstream(s.files.path / "f.bin", std::ios::binary) << sent;
    scratch_directory into;
    std::ofstream(into.path / "f.bin", std::ios::binary) << std::string(1000, '\0');
    // The receiver's own line is short: the shell's echo of its Enter may be taken by the upload, and
    // the status must still fit on the row.
    s.run("cd " + into.path.string() + "; echo in''-place");
    ASSERT_TRUE(s.session.wait_for("in-place")) << s.session.screen_text();
    s.run("kermit -Y -q -i -r; echo kermit-status=$?");
    s.session.press("PPage");
    ASSERT_TRUE(s.session.wait_for("Upload Protocols")) << s.session.screen_text();
    s.session.type("k");
    ASSERT_TRUE(s.session.wait_for("Batch Upload File Entry")) << s.session.screen_text();
    s.session.press("F4");
    s.session.type((s.files.path / "f.bin").string());
    s.session.press("F10");
    EXPECT_TRUE(s.session.wait_for("Status Msgs SUCCESS", 40s)) << s.session.screen_text();
    ASSERT_TRUE(s.session.wait_for("kermit-status=0", 60s)) << s.session.screen_text();
    EXPECT_TRUE(contents(into.path / "f.bin") == sent);
}
