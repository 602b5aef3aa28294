#include "core/common.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <system_error>

#include "core/options.h"

std::filesystem::path mv_prefs_dir;

namespace {
std::filesystem::path join(const std::filesystem::path& directory, std::string_view name) {
    std::string joined = directory.string();
    joined += '/';
    joined += name;
    return joined;
}

template <typename Char>
std::basic_string<Char> substitute(std::basic_string_view<Char> text, std::basic_string_view<Char> pattern,
                                   std::basic_string_view<Char> replacement) {
    std::basic_string<Char> result;
    if (pattern.empty()) return std::basic_string<Char>(text);
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(pattern, start)) != text.npos;
         start = found + pattern.size()) {
        result.append(text, start, found - start);
        result.append(replacement);
    }
    result.append(text.substr(start));
    return result;
}
}  // namespace

std::filesystem::path path_in(const std::filesystem::path& directory, std::string_view name) {
    if (name.starts_with('/')) return std::filesystem::path(name);
    return join(directory, name);
}

std::filesystem::path get_prefs_filename(std::string_view name) {
    return join(mv_prefs_dir, name);
}

std::filesystem::path get_workingdir_filename(std::string_view name) {
    return path_in(get_option(MV_OPTION_WORKING_DIR), name);
}

std::filesystem::path get_scriptdir_filename(std::string_view name) {
    return path_in(get_option(MV_OPTION_SCRIPTS_DIR), name);
}

bool stays_in_directory(std::string_view name) {
    if (name.starts_with('/')) return true;
    std::filesystem::path normal = std::filesystem::path(name).lexically_normal();
    return normal.empty() || *normal.begin() != "..";
}

file_ptr open_workingdir_file(std::string_view name, std::filesystem::path& full_path) {
    full_path.clear();
    if (name.empty()) return nullptr;
    full_path = path_in(get_option(MV_OPTION_WORKING_DIR), name);
    return file_ptr(std::fopen(full_path.c_str(), "ae"));  // "e": no program we start inherits it
}

file_ptr open_prefs_file(std::string_view name, std::filesystem::path& full_path, const char* mode) {
    full_path.clear();
    if (name.empty()) return nullptr;
    full_path = path_in(mv_prefs_dir, name);
    std::string private_mode = std::string(mode) + "e";  // no program we start inherits it
    return file_ptr(std::fopen(full_path.c_str(), private_mode.c_str()));
}

bool file_exists(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::symlink_status(path, error);
    return status.type() != std::filesystem::file_type::not_found;
}

bool directory_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

std::string substitute_string(std::string_view text, std::string_view pattern, std::string_view replacement) {
    return substitute(text, pattern, replacement);
}

std::wstring substitute_wcs(std::wstring_view text, std::wstring_view pattern,
                            std::wstring_view replacement) {
    return substitute(text, pattern, replacement);
}

namespace {
// UTF-8 continues a character with bytes 10xxxxxx; any other byte begins one.
bool begins_character(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}
}  // namespace

void shorten_string(std::string& text, std::size_t width) {
    std::size_t characters =
        static_cast<std::size_t>(std::count_if(text.begin(), text.end(), begins_character));
    if (characters <= width) return;
    std::size_t keep = width >= 3 ? width - 3 : 0, end = 0;
    for (std::size_t kept = 0; end < text.size(); ++end) {
        if (begins_character(text[end]) && kept++ == keep) break;
    }
    text.resize(end);
    text.append(std::min<std::size_t>(width, 3), '.');
}

std::string error_with_name(const char* format, const std::string& name) {
    const char* reason = std::strerror(errno);
    const int length = std::snprintf(nullptr, 0, format, name.c_str(), reason);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, name.c_str(), reason);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string clock_text(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

wchar_t kept_byte(unsigned char byte) {
    return byte < 0x80 ? byte : static_cast<wchar_t>(0xDC00 + byte);
}

std::optional<unsigned char> byte_kept_in(wchar_t ch) {
    if (ch < 0xDC80 || ch > 0xDCFF) return std::nullopt;
    return static_cast<unsigned char>(ch - 0xDC00);
}

namespace {
std::wstring decode_multibyte(std::string_view text, bool keep_bytes) {
    std::wstring wide;
    std::mbstate_t state{};
    const char* next = text.data();
    const char* end = text.data() + text.size();
    while (next < end) {
        wchar_t ch;
        std::size_t n = std::mbrtowc(&ch, next, static_cast<std::size_t>(end - next), &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            auto byte = static_cast<unsigned char>(*next);
            ch = keep_bytes ? kept_byte(byte) : byte;
            n = 1;
            state = {};
        } else if (n == 0) {
            n = 1;
        }
        wide.push_back(ch);
        next += n;
    }
    return wide;
}
}  // namespace

std::wstring mbs_to_wcs(std::string_view text) {
    return decode_multibyte(text, false);
}

std::wstring mbs_to_wcs_keeping_bytes(std::string_view text) {
    return decode_multibyte(text, true);
}

wchar_t displayed_character(wchar_t ch) {
    auto byte = byte_kept_in(ch);
    if (!byte) return ch;
    return *byte >= 0xA0 ? *byte : L'\uFFFD';
}

std::string wcs_to_mbs(std::wstring_view wide) {
    std::string text;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (wchar_t ch : wide) {
        if (auto byte = byte_kept_in(ch)) {
            text.push_back(static_cast<char>(*byte));
            continue;
        }
        std::size_t n = std::wcrtomb(bytes, ch, &state);
        if (n == static_cast<std::size_t>(-1)) {
            text.push_back('?');
            state = {};
        } else {
            text.append(bytes, n);
        }
    }
    return text;
}

namespace {
std::string shell_quoted(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += ' ';
        text += '\'';
        for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        text += '\'';
    }
    return text;
}
}  // namespace

std::vector<std::string> substitute_command_words(std::string_view runner,
                                                  const std::vector<std::string>& command) {
    constexpr std::string_view variable = "$COMMAND";
    auto words = tokenize_command_line(runner);
    if (words.empty()) return command;
    std::vector<std::string> result;
    for (const auto& word : words) {
        if (word == variable)
            result.insert(result.end(), command.begin(), command.end());
        else if (word.find(variable) != std::string::npos)
            result.push_back(substitute_string(word, variable, shell_quoted(command)));
        else
            result.push_back(word);
    }
    return result;
}

std::vector<std::string> tokenize_command_line(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < text.size()) {
        while (i < text.size() && blank(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !blank(text[i])) ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}
