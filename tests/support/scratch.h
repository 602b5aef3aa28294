// A throwaway directory for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

struct scratch_directory {
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    std::filesystem::path path;
};

// The whole file, as bytes; empty when it cannot be read.
std::string contents(const std::filesystem::path& path);
// The file's contents once `done` holds for them (the program writes it while the test goes on), or
// the last contents read when ten seconds have passed.
std::string contents_when(const std::filesystem::path& path,
                          const std::function<bool(const std::string&)>& done);
