#include "link/known_hosts.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/common.h"
#include "core/options.h"
#include "platform/files.h"

namespace {
std::filesystem::path knownhosts_path() {
    return get_option(MV_OPTION_KNOWNHOSTS_FILE);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return static_cast<unsigned char>(c);
}

// "\x3f\xa0..." : the two digits after each "\x".
std::vector<std::uint8_t> parse_fingerprint(std::string_view value) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 4 <= value.size() && bytes.size() < KNOWNHOST_FINGERPRINT_MAX; i += 4)
        bytes.push_back(static_cast<std::uint8_t>(hex_value(value[i + 2]) * 16 + hex_value(value[i + 3])));
    return bytes;
}

std::vector<knownhost_entry> parse_knownhosts(const std::vector<std::string>& lines) {
    std::vector<knownhost_entry> entries;
    bool inside = false;
    for (const auto& raw : lines) {
        std::string_view line = trim_blanks(raw);
        if (line.empty() || line.front() == '#') continue;
        if (!inside) {
            if (line == "[entry]") {
                entries.emplace_back();
                inside = true;
            }
            continue;
        }
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key.starts_with("host")) {
            entries.back().host = value;
        } else if (key.starts_with("port")) {
            entries.back().port = value;
        } else if (key.starts_with("fingerprint")) {
            entries.back().fingerprint = parse_fingerprint(value);
            inside = false;
        }
    }
    return entries;
}

std::string describe(const char* doing, const std::filesystem::path& path) {
    return std::string("Cannot ") + doing + " the known hosts file " + path.string() + ": " +
           std::strerror(errno);
}
}  // namespace

std::optional<std::vector<knownhost_entry>> load_knownhosts(std::string& error) {
    auto path = knownhosts_path();
    auto lines = read_lines(path);
    if (lines) return parse_knownhosts(*lines);
    if (errno == ENOENT) return std::vector<knownhost_entry>{};
    error = describe("read", path);
    return std::nullopt;
}

std::string format_knownhosts(const std::vector<knownhost_entry>& entries) {
    std::string text = "# Mivro Known Hosts File\n#\n";
    for (const auto& entry : entries) {
        text += "[entry]\nhost=" + entry.host + "\nport=" + entry.port + "\nfingerprint=";
        for (std::uint8_t byte : entry.fingerprint) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            text += hex;
        }
        text += "\n\n";
    }
    return text;
}

bool save_knownhosts(const std::vector<knownhost_entry>& entries, std::string& error) {
    auto path = knownhosts_path();
    if (replace_file(path, format_knownhosts(entries), true)) return true;
    error = describe("write", path);
    return false;
}

const knownhost_entry* find_knownhost_entry(const std::vector<knownhost_entry>& entries,
                                            std::string_view host, std::string_view port) {
    for (const auto& entry : entries)
        if (entry.host == host && entry.port == port) return &entry;
    return nullptr;
}

bool create_knownhost_entry(const std::string& host, const std::string& port,
                            const std::vector<std::uint8_t>& fingerprint, std::string& error) {
    auto entries = load_knownhosts(error);
    if (!entries) return false;
    knownhost_entry added{host, port, fingerprint};
    if (added.fingerprint.size() > KNOWNHOST_FINGERPRINT_MAX)
        added.fingerprint.resize(KNOWNHOST_FINGERPRINT_MAX);
    entries->insert(entries->begin(), std::move(added));
    return save_knownhosts(*entries, error);
}

bool delete_knownhost_entry(const std::string& host, const std::string& port, std::string& error) {
    auto entries = load_knownhosts(error);
    if (!entries) return false;
    for (auto entry = entries->begin(); entry != entries->end(); ++entry) {
        if (entry->host == host && entry->port == port) {
            entries->erase(entry);
            return save_knownhosts(*entries, error);
        }
    }
    return true;
}

std::string format_fingerprint(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < 20; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i ? ":%02x" : "%02x", bytes[i]);
        text += hex;
    }
    return text;
}
