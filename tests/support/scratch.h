// A throwaway directory for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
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
