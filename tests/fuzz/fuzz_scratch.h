// The fuzzers' private scratch directory, one a process, removed when it exits. It is made in memory
// where the machine has a place for that: the code under test syncs every file it replaces. Also the
// fuzzers' way to report a broken invariant.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Reports a broken invariant and stops the run, so that the fuzzer keeps the input.
[[noreturn]] inline void fuzz_fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

inline std::filesystem::path make_fuzz_directory(const char* name) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}
