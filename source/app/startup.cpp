#include "app/startup.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "ui/screen.h"

namespace {
constexpr std::string_view version_text = "Mivro 1.0beta\n";

// Every argument is looked at, those of a trailing command line too: 1 after the usage, 2 after the version.
int check_for_help(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument.starts_with("--help") || argument.starts_with("-h") || argument.starts_with("-?")) {
            std::fputs("Usage: mivro [OPTIONS] { [--connect] | [command line] }\n", stdout);
            return 1;
        }
        if (argument.starts_with("--version")) {
            std::fwrite(version_text.data(), 1, version_text.size(), stdout);
            return 2;
        }
    }
    return 0;
}
}  // namespace

int run_mivro(int argc, char** argv) {
    if (!std::setlocale(LC_ALL, "")) {
        std::fprintf(stderr, "setlocale returned NULL: %s\n", std::strerror(errno));
        return 12;
    }
    if (int status = check_for_help(argc, argv)) return status;
    screen_setup();
    screen_wait_for_key();
    screen_teardown();
    return 0;
}
