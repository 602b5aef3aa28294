// Reading and replacing whole text files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lines of a file, without their line ends (LF or CR LF); nullopt when it cannot be read (errno set).
std::optional<std::vector<std::string>> read_lines(const std::filesystem::path& path);

// The whole file as bytes; nullopt when it cannot be read (errno set).
std::optional<std::string> read_file(const std::filesystem::path& path);

// Replaces a file atomically: the bytes go to a temporary file beside it, which is flushed to disk and
// renamed over the old one, so a crash or a full disk leaves the old file whole. `private_file` makes
// the new file readable by its owner alone. A file that exists and that the user may not write is left
// as it is (EACCES, or EROFS). False, with errno set, when any step fails.
bool replace_file(const std::filesystem::path& path, std::string_view contents, bool private_file = false);

// Creates a directory (and its parents) for its owner alone. False, with errno set, on failure.
bool make_private_directory(const std::filesystem::path& path);
