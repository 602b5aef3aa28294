// File transfers in the real program: Zmodem's autostart from a shell, the transfer window, and the
// cancel key.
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
    std::mt19937 random(17);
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

TEST(TransferEndToEnd, SzInTheShellStartsAZmodemDownloadThatArrivesWhole) {
    shell_session s;
    ASSERT_TRUE(s.session.wait_for("ok>")) << s.session.screen_text();
    std::string sent = random_bytes(2 * 1024 * 1024 + 77);
    std::ofstream(s.files.path / "payload.bin", std::ios::binary) << sent;
    s.run("sz " + (s.files.path / "payload.bin").string() + "; echo sz-status=$?");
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
    std::ofstream(s.files.path / "big.bin", std::ios::binary) << random_bytes(64 * 1024 * 1024);
    s.run("sz " + (s.files.path / "big.bin").string() + "; echo sz-status=$?");
    ASSERT_TRUE(s.session.wait_for("Status Msgs ZDATA")) << s.session.screen_text();
    s.session.press("Escape");
    EXPECT_TRUE(s.session.wait_for("sz-status=", 30s)) << s.session.screen_text();
    EXPECT_EQ(s.session.screen_text().find("sz-status=0"), std::string::npos) << s.session.screen_text();
    EXPECT_LT(std::filesystem::file_size(s.downloaded("big.bin")), 64u * 1024 * 1024) << "the part is kept";
}
