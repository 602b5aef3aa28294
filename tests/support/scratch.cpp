#include "support/scratch.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

scratch_directory::scratch_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mivro-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

scratch_directory::~scratch_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
