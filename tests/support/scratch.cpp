/*
 * Creates a uniquely named directory for a test and deletes its tree afterwards, and reads files
 * whole, either once or repeatedly until the caller's predicate accepts the text.
 */
#include "support/scratch.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

scratch_directory::scratch_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mivro-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so `pattern` holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

scratch_directory::~scratch_directory() {
    // With an error_code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string contents_when(const std::filesystem::path& path,
                          const std::function<bool(const std::string&)>& done) {
    std::string text = contents(path);
    for (int i = 0; i < 500 && !done(text); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text = contents(path);
    }
    return text;
}
