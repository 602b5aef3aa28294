#include "shell_session.h"

#include <random>

std::string random_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

tmux_session shell_in(const std::filesystem::path& home) {
    return tmux_session({mivro_binary(), "--connect-method", "shell"},
                        {80, 25, {"HOME=" + home.string(), "SHELL=/bin/sh", "PS1=ok> "}});
}
