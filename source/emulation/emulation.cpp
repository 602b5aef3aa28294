/*
 * Keeps one table row for each emulation and answers the questions about names, TERM values, code
 * pages and Backspace from it. Lookups by type go through row_of, which uses the enum value as the
 * index, while emulation_from_string searches by name. A new emulation therefore needs its row at
 * the position of its enum value; a row left out at the end still compiles, as an empty one.
 */
#include "emulation/emulation.h"

#include "core/options.h"

#include <array>

namespace {
struct emulation_row {
    emulation_type emulation;
    std::string_view name;
    std::string_view term;
    codepage_type codepage;
    bool hard_backspace;
};

// In emulation_type order.
constexpr std::array<emulation_row, MV_EMUL_COUNT> emulations{{
    {MV_EMUL_TTY, "TTY", "dumb", MV_CODEPAGE_ISO8859_1, true},
    {MV_EMUL_ANSI, "ANSI", "ansi", MV_CODEPAGE_CP437, true},
    {MV_EMUL_VT52, "VT52", "vt52", MV_CODEPAGE_DEC, true},
    {MV_EMUL_VT100, "VT100", "vt100", MV_CODEPAGE_DEC, true},
    {MV_EMUL_VT102, "VT102", "vt102", MV_CODEPAGE_DEC, true},
    {MV_EMUL_VT220, "VT220", "vt220", MV_CODEPAGE_DEC, false},
    {MV_EMUL_AVATAR, "AVATAR", "avatar", MV_CODEPAGE_CP437, true},
    {MV_EMUL_DEBUG, "DEBUG", "", MV_CODEPAGE_CP437, true},
    {MV_EMUL_LINUX, "LINUX", "linux", MV_CODEPAGE_CP437, false},
    {MV_EMUL_LINUX_UTF8, "L_UTF8", "linux", MV_CODEPAGE_DEC, false},
    {MV_EMUL_XTERM, "XTERM", "xterm", MV_CODEPAGE_CP437, false},
    {MV_EMUL_XTERM_UTF8, "X_UTF8", "xterm", MV_CODEPAGE_DEC, false},
}};

const emulation_row& row_of(emulation_type emulation) {
    // A negative value becomes a huge index here, so the one comparison below catches both ends
    // and falls back to VT102.
    auto index = static_cast<std::size_t>(emulation);
    return emulations.at(index < emulations.size() ? index : std::size_t{MV_EMUL_VT102});
}
}  // namespace

// The comparison is case-sensitive, so "ansi" is not found and gives VT102.
emulation_type emulation_from_string(std::string_view name) {
    for (const auto& row : emulations)
        if (row.name == name) return row.emulation;
    return MV_EMUL_VT102;
}

std::string_view emulation_string(emulation_type emulation) {
    return row_of(emulation).name;
}

std::string_view emulation_term(emulation_type emulation) {
    return row_of(emulation).term;
}

codepage_type default_codepage(emulation_type emulation) {
    return row_of(emulation).codepage;
}

bool default_hard_backspace(emulation_type emulation) {
    return row_of(emulation).hard_backspace;
}

std::string emulation_lang(emulation_type emulation) {
    return get_option(is_utf8_emulation(emulation) ? MV_OPTION_UTF8_LANG : MV_OPTION_ISO8859_LANG);
}
