// The fuzzers' private scratch directory, one a process, removed when it exits. It is made in memory
// where the machine has a place for that: the code under test syncs every file it replaces.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path make_fuzz_directory(const char* name) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}
