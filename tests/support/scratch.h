// A throwaway directory for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>

struct scratch_directory {
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    std::filesystem::path path;
};
