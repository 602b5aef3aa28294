// The Batch Entry Window: the list of up to twenty files for a batch upload, kept in the file that
// the option bew_file names.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/transfer.h"

constexpr int BATCH_ENTRIES = 20;

// The names of a batch list file that exist, at most twenty, in the file's order; comment lines
// ("#") and empty ones are skipped. Empty when the file cannot be read.
std::vector<std::string> read_batch_list(const std::filesystem::path& path);
// Replaces the list file with these names, one a line. False (errno set) on failure.
bool write_batch_list(const std::filesystem::path& path, std::span<const file_info> files);

// Edits the list; the picker starts in `directory`. `to_upload`: opened to start an upload (the
// prompt says so). F10 or Alt-Enter saves the readable files to the list file and gives them;
// nullopt when cancelled or when no file is readable (the file is then left as it was).
std::optional<std::vector<file_info>> batch_entry_window(std::string_view directory, bool to_upload);
