// A shell in the real program, for the end-to-end tests that drive one: typing, editors and transfers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/scratch.h"
#include "support/tmux.h"

// `size` bytes of every value, the same for the same seed.
std::string random_bytes(std::size_t size, std::uint32_t seed);

// The local shell in the real program, with `home` as HOME: for a test that prepares the home first.
tmux_session shell_in(const std::filesystem::path& home);

struct shell_session {
    scratch_directory home, files;
    tmux_session session = shell_in(home.path);

    void run(const std::string& command) {
        session.type(command);
        session.press("Enter");
    }
    // A download that starts by itself first asks where its files go; the offered directory is taken.
    bool take_download_directory() {
        if (!session.wait_for("Download Directory")) return false;
        session.press("Enter");
        return true;
    }
    std::filesystem::path downloaded(const char* name) const { return home.path / "mivro" / name; }
};
