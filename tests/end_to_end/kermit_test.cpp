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
