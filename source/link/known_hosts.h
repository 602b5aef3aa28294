// The SSH client's store of server key fingerprints, one per host and port, in the file named by the
// option knownhosts_file. Each operation reads the whole file and, for a change, replaces it whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t KNOWNHOST_FINGERPRINT_MAX = 68;

struct knownhost_entry {
    std::string host;
    std::string port;
    std::vector<std::uint8_t> fingerprint;  // at most KNOWNHOST_FINGERPRINT_MAX bytes
};

// The file's entries in file order; none when there is no file. A file that exists but cannot be
// read gives nullopt, and `error` says why: such a file is never replaced.
std::optional<std::vector<knownhost_entry>> load_knownhosts(std::string& error);
// The file's text for these entries.
std::string format_knownhosts(const std::vector<knownhost_entry>& entries);
// Replaces the file, for its owner alone; false with `error` set when it cannot.
bool save_knownhosts(const std::vector<knownhost_entry>& entries, std::string& error);

// The first entry for exactly this host and port text, or null.
const knownhost_entry* find_knownhost_entry(const std::vector<knownhost_entry>& entries,
                                            std::string_view host, std::string_view port);
// Puts a new entry before all others. False with `error` set when the file cannot be read or written.
bool create_knownhost_entry(const std::string& host, const std::string& port,
                            const std::vector<std::uint8_t>& fingerprint, std::string& error);
// Removes the first entry for this host and port; the file is not written when there is none.
bool delete_knownhost_entry(const std::string& host, const std::string& port, std::string& error);

// The first 20 bytes as lower-case hexadecimal pairs joined by ":".
std::string format_fingerprint(const std::vector<std::uint8_t>& bytes);
