/*
 * Replaces bytes and characters through lookup tables and keeps those tables in text files.
 * Reading goes from read_sections, which picks out the mapping lines, through parse_byte or
 * parse_code_point into fresh tables that reach the caller's only when the file was read. Writing
 * goes the other way: entries_8bit and entries_unicode list just the overrides, and
 * write_table_file puts them under the headers. The use functions tie both directions to the
 * global tables and to the file names in m. initialize_translate_tables clears those names and
 * tables, so another choice of file has to come after it.
 */
#include "core/translate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/codepage.h"
#include "core/common.h"
#include "core/outside.h"
#include "platform/files.h"

translate_8bit_table translate_table_8bit_input = identity_8bit_table();
translate_8bit_table translate_table_8bit_output = identity_8bit_table();
translate_unicode_table translate_table_unicode_input;
translate_unicode_table translate_table_unicode_output;
bool translate_tables_saved = false;

namespace {
// The names as the caller gave them, not resolved paths; file_path resolves them again at each
// use.
struct module_state {
    std::string filename_8bit;
    std::string filename_unicode;
};
module_state m;

// EBCDIC bytes to the PC's: where a character of EBCDIC's Latin-1 page also exists in CP437 it keeps
// its meaning, and the other positions take the bytes left over, so the table is a permutation.
constexpr translate_8bit_table ebcdic_table = {
    0x00, 0x01, 0x02, 0x03, 0xEC, 0x09, 0xCA, 0x1C, 0xE2, 0xD2, 0xD3, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0xEF, 0xC5, 0x08, 0xCB, 0x18, 0x19, 0xDC, 0xD8, 0x1A, 0x1D, 0x1E, 0x1F,
    0xB7, 0xB8, 0xB9, 0xBB, 0xC4, 0x0A, 0x17, 0x1B, 0xCC, 0xCD, 0xCF, 0xD0, 0xD1, 0x05, 0x06, 0x07,
    0xD9, 0xDA, 0x16, 0xDD, 0xDE, 0xDF, 0xE0, 0x04, 0xE3, 0xE5, 0xE9, 0xEB, 0xB0, 0xB1, 0x9E, 0x7F,
    0x20, 0xFF, 0x83, 0x84, 0x85, 0xA0, 0xF2, 0x86, 0x87, 0xA4, 0x5B, 0x2E, 0x3C, 0x28, 0x2B, 0x21,
    0x26, 0x82, 0x88, 0x89, 0x8A, 0xA1, 0x8C, 0x8B, 0x8D, 0xE1, 0x5D, 0x24, 0x2A, 0x29, 0x3B, 0x5E,
    0x2D, 0x2F, 0xB2, 0x8E, 0xB4, 0xB5, 0xB6, 0x8F, 0x80, 0xA5, 0xB3, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,
    0xBA, 0x90, 0xBC, 0xBD, 0xBE, 0xF3, 0xC0, 0xC1, 0xC2, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,
    0xC3, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xAE, 0xAF, 0xC6, 0xC7, 0xC8, 0xF1,
    0xF8, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0xA6, 0xA7, 0x91, 0xCE, 0x92, 0xA9,
    0xE6, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xAD, 0xA8, 0xD4, 0xD5, 0xD6, 0xD7,
    0x9B, 0x9C, 0x9D, 0xFA, 0x9F, 0x15, 0x14, 0xAC, 0xAB, 0xFC, 0xAA, 0x7C, 0xE4, 0xFE, 0xBF, 0xE7,
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xE8, 0x93, 0x94, 0x95, 0xA2, 0xED,
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xEE, 0x96, 0x81, 0x97, 0xA3, 0x98,
    0x5C, 0xF6, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xFD, 0xF5, 0x99, 0xF7, 0xF0, 0xF9,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xDB, 0xFB, 0x9A, 0xF4, 0xEA, 0xC9,
};

// Each header line starts with "#", so read_sections skips it, and the sample mappings in the
// headers are never taken for real ones.
constexpr std::string_view header_common =
    "# Mivro ASCII translate tables file\n"
    "# ---------------------------------\n"
    "#\n"
    "# The default is an identity mapping.  Entries in this\n"
    "# file record overrides from that default.\n"
    "#\n";
constexpr std::string_view header_8bit =
    "# This is the list of 8-bit overrides.  Entries use\n"
    "# base 10 (0-255).  For example, to make all incoming\n"
    "# '$' bytes turn into 'o', add a line that has:\n"
    "#     36 = 111\n";
constexpr std::string_view header_unicode =
    "# This is the list of Unicode overrides.  Entries use\n"
    "# 16-bit base 16 (0x0000-0xFFFF).  For example, to make\n"
    "# all incoming '$' bytes turn into 'o', add a line that\n"
    "# has:\n"
    "#     \\u0024 = \\u006F\n";
constexpr std::string_view header_end =
    "# ...in the [input] section.\n"
    "#\n";

// A name from "/" is used as it stands; any other is looked up through get_prefs_filename.
std::filesystem::path file_path(std::string_view name) {
    if (name.starts_with('/')) return std::filesystem::path(name);
    return get_prefs_filename(name);
}

// A decimal number reduced to a byte; nullopt unless the text is digits alone.
std::optional<std::uint8_t> parse_byte(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Reducing at each digit keeps the value below 256, so a long number cannot overflow, and
        // the result is still the whole number modulo 256: "300" goes 3, 30, 44.
        value = (value * 10 + static_cast<unsigned>(c - '0')) % 256;
    }
    return static_cast<std::uint8_t>(value);
}

// "\u" and hexadecimal digits, a code point of Unicode; nullopt for any other form.
std::optional<wchar_t> parse_code_point(std::string_view text) {
    if (text.size() <= 2 || !text.starts_with("\\u") || text.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text.substr(2)) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // Six digits can reach 0xFFFFFF, which is past the last code point.
    if (value > 0x10FFFF) return std::nullopt;
    return static_cast<wchar_t>(value);
}

// Calls `mapping(in_output_section, left, right)` for each mapping line of a table file: lines after
// "[input]", those after "[output]" being the OUTPUT section's. Lines before "[input]" count for nothing.
template <typename Mapping>
bool read_sections(std::string_view name, Mapping mapping) {
    auto lines = read_lines(file_path(name));
    if (!lines) return false;
    enum { none, input, output } section = none;
    for (const auto& raw : *lines) {
        std::string_view line = trim_blanks(raw);
        // The test for an empty line comes first because raw.front() needs at least one character.
        // It looks at the untrimmed line, so only a "#" in the first column marks a comment here.
        if (line.empty() || raw.front() == '#') continue;
        if (section == none) {
            if (line == "[input]") section = input;
            continue;
        }
        // The section never goes back to input: a later "[input]" line has no "=" and is passed
        // over below.
        if (line == "[output]") {
            section = output;
            continue;
        }
        auto equals = line.find('=');
        if (equals == line.npos) continue;
        // Splits at the first "=", so "36 = 111" gives "36" and "111". An empty right side is
        // dropped here; an empty left side reaches the mapping, where the parsers refuse it.
        auto left = trim_blanks(line.substr(0, equals)), right = trim_blanks(line.substr(equals + 1));
        if (!right.empty()) mapping(section == output, left, right);
    }
    // Set once the lines were read, even when none of them held a mapping.
    translate_tables_saved = true;
    return true;
}

// Builds the whole text in memory before the file is touched. Both sections are written even when
// they have no entries, because read_sections ignores everything until it meets "[input]".
bool write_table_file(std::string_view name, std::string_view kind_header, const std::string& input,
                      const std::string& output) {
    std::string text;
    text += header_common;
    text += kind_header;
    text += header_end;
    text += "\n[input]\n" + input + "\n[output]\n" + output;
    if (!replace_file(file_path(name), text)) {
        char message[128];
        // The name is a string_view and need not end in a null byte, hence the explicit length. A
        // long name is cut to fit the 127 characters that the buffer can hold.
        std::snprintf(message, sizeof message, "Error opening file \"%.*s\" for writing: %s",
                      static_cast<int>(name.size()), name.data(), std::strerror(errno));
        core_error(message);
        return false;
    }
    translate_tables_saved = true;
    return true;
}

// Lists only the bytes that change, such as "36 = 111". The reader starts from the identity table,
// so the entries left out come back by themselves.
std::string entries_8bit(const translate_8bit_table& table) {
    std::string text;
    for (int i = 0; i < 256; ++i)
        if (table[i] != i) text += std::to_string(i) + " = " + std::to_string(table[i]) + "\n";
    return text;
}

std::string entries_unicode(const translate_unicode_table& table) {
    std::string text;
    char line[40];
    for (const auto& pair : table)
        if (pair.in_char != pair.out_char) {
            // At least four digits are written, and a code point above 0xFFFF takes five or six,
            // which parse_code_point also accepts. The longest such line is 20 characters, well
            // within the buffer.
            std::snprintf(line, sizeof line, "\\u%04x = \\u%04x\n", static_cast<unsigned>(pair.in_char),
                          static_cast<unsigned>(pair.out_char));
            text += line;
        }
    return text;
}

}  // namespace

// Searches from the front for every character, so the cost grows with the table, and the order of
// the pairs decides between duplicates.
wchar_t translate_unicode_lookup(const translate_unicode_table& table, wchar_t ch) {
    for (const auto& pair : table)
        if (pair.in_char == ch) return pair.out_char;
    return ch;
}

translate_8bit_table identity_8bit_table() {
    translate_8bit_table table;
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
    return table;
}

translate_8bit_table ebcdic_input_table() {
    return ebcdic_table;
}

std::uint8_t translate_8bit_input(std::uint8_t byte) {
    return translate_table_8bit_input[byte];
}

std::uint8_t translate_8bit_output(std::uint8_t byte) {
    return translate_table_8bit_output[byte];
}

wchar_t translate_unicode_input(wchar_t ch) {
    return translate_unicode_lookup(translate_table_unicode_input, ch);
}

wchar_t translate_unicode_output(wchar_t ch) {
    return translate_unicode_lookup(translate_table_unicode_output, ch);
}

std::uint8_t translate_unicode_to_8bit(wchar_t ch, codepage_type codepage) {
    // ASCII returns before the table lookup, so an override for "$" in the Unicode OUTPUT table
    // has no effect on the byte chosen here. The test for a negative value matters where wchar_t
    // is signed.
    if (ch >= 0 && ch < 0x80) return static_cast<std::uint8_t>(ch);
    if (codepage == MV_CODEPAGE_DEC) return '?';
    bool found = false;
    std::uint8_t byte = codepage_unmap_char(translate_unicode_output(ch), codepage, found);
    return found ? byte : '?';
}

bool load_translate_8bit_file(std::string_view name, translate_8bit_table& input,
                              translate_8bit_table& output) {
    // Filled apart from the caller's tables, so that a failed read leaves those untouched.
    // Starting from identity also means that nothing of a previously loaded file remains.
    translate_8bit_table new_input = identity_8bit_table(), new_output = identity_8bit_table();
    bool read = read_sections(name, [&](bool in_output, std::string_view left, std::string_view right) {
        auto from = parse_byte(left), to = parse_byte(right);
        // Both sides must parse or the line is ignored. A repeated left side overwrites the
        // earlier one: after "36 = 111" and "36 = 112", byte 36 becomes 112.
        if (from && to) (in_output ? new_output : new_input)[*from] = *to;
    });
    if (!read) return false;
    input = new_input;
    output = new_output;
    return true;
}

bool load_translate_unicode_file(std::string_view name, translate_unicode_table& input,
                                 translate_unicode_table& output) {
    translate_unicode_table new_input, new_output;
    bool read = read_sections(name, [&](bool in_output, std::string_view left, std::string_view right) {
        auto from = parse_code_point(left), to = parse_code_point(right);
        // Pairs are appended in file order, and the lookup takes the first match, so here the
        // earlier of two duplicate lines wins, unlike in the 8-bit files.
        if (from && to) (in_output ? new_output : new_input).push_back({*from, *to});
    });
    if (!read) return false;
    input = std::move(new_input);
    output = std::move(new_output);
    return true;
}

bool write_translate_8bit_file(std::string_view name, const translate_8bit_table& input,
                               const translate_8bit_table& output) {
    return write_table_file(name, header_8bit, entries_8bit(input), entries_8bit(output));
}

bool write_translate_unicode_file(std::string_view name, const translate_unicode_table& input,
                                  const translate_unicode_table& output) {
    return write_table_file(name, header_unicode, entries_unicode(input), entries_unicode(output));
}

// A file that exists but cannot be read is left alone: the pair goes back to its default, and
// replacing the file would lose what it holds.
void use_translate_table_8bit(std::string_view name) {
    if (name.empty()) return;
    // Stored before the read is tried, so the name stays current even when the file cannot be read
    // or created.
    m.filename_8bit = name;
    // Tested before loading, because a failed load alone does not tell a missing file from an
    // unreadable one, and only the missing one may be created.
    bool exists = file_exists(file_path(name));
    if (exists && load_translate_8bit_file(name, translate_table_8bit_input, translate_table_8bit_output))
        return;
    translate_table_8bit_input = translate_table_8bit_output = identity_8bit_table();
    // Both tables are identity by now, so the new file holds the headers and two empty sections.
    if (!exists) write_translate_8bit_file(name, translate_table_8bit_input, translate_table_8bit_output);
}

void use_translate_table_unicode(std::string_view name) {
    if (name.empty()) return;
    m.filename_unicode = name;
    bool exists = file_exists(file_path(name));
    if (exists &&
        load_translate_unicode_file(name, translate_table_unicode_input, translate_table_unicode_output))
        return;
    // An empty table is the Unicode default: the lookup finds no pair and returns the character
    // itself.
    translate_table_unicode_input.clear();
    translate_table_unicode_output.clear();
    if (!exists)
        write_translate_unicode_file(name, translate_table_unicode_input, translate_table_unicode_output);
}

const std::string& translate_8bit_filename() {
    return m.filename_8bit;
}

const std::string& translate_unicode_filename() {
    return m.filename_unicode;
}

void initialize_translate_tables() {
    // Resets the tables and names first, so that nothing chosen earlier outlasts a second call.
    translate_table_8bit_input = translate_table_8bit_output = identity_8bit_table();
    translate_table_unicode_input.clear();
    translate_table_unicode_output.clear();
    m = {};
    use_translate_table_8bit("default.xl8");
    use_translate_table_unicode("default.xlu");
    // An existing file is kept with whatever edits it holds. Writing it does not make it current;
    // the default pair chosen above stays in use.
    if (!file_exists(file_path("ebcdic.xl8"))) {
        translate_8bit_table output{};
        // Inverts the table: entry 5 holds 0x09, so output[9] becomes 5. This relies on the table
        // being a permutation; a repeated value would overwrite one slot and leave another at 0.
        for (int i = 0; i < 256; ++i) output[ebcdic_table[i]] = static_cast<std::uint8_t>(i);
        write_translate_8bit_file("ebcdic.xl8", ebcdic_table, output);
    }
}
