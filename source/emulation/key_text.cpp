/*
 * Searches a key table from the front, where the first match wins, and picks Backspace's text from
 * the current setting.
 */
#include "emulation/key_text.h"

#include "core/status.h"

std::optional<std::wstring> find_key_text(std::span<const key_text> keys, int key) {
    for (const auto& row : keys)
        if (row.key == key) return row.text;
    return std::nullopt;
}

std::wstring backspace_text() {
    return mv_status.hard_backspace ? L"\b" : L"\x7f";
}
