// Kermit in the real program: a Kermit started in the shell to send starts the download by itself.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "support/scratch.h"
#include "support/tmux.h"

namespace {
std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string random_bytes(std::size_t size) {
    std::mt19937 random(23);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

struct shell_session {
    scratch_directory home, files;
    tmux_session session{{mivro_binary(), "--connect-method", "shell"},
                         {80, 25, {"HOME=" + home.path.string(), "SHELL=/bin/sh", "PS1=ok> "}}};

    void run(const std::string& command) {
        session.type(command);
        session.press("Enter");
    }
    std::filesystem::path downloaded(const char* name) const { return home.path / "mivro" / name; }
};
}  // namespace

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
        const std::string sent = random_bytes(300 * 1024 + 5);
        std::ofstream(s.files.path / "payload.bin", std::ios::binary) << sent;
        std::string command = r.command;
        command.replace(command.find("{}"), 2, (s.files.path / "payload.bin").string());
        s.run(command);
        EXPECT_TRUE(s.session.wait_for("Download Status")) << r.name << "\n" << s.session.screen_text();
        EXPECT_TRUE(s.session.wait_for("kermit-status=0", 60s))
            << r.name << ": back in TERMINAL mode by itself\n"
            << s.session.screen_text();
        EXPECT_TRUE(contents(s.downloaded("payload.bin")) == sent) << r.name;
    }
}
