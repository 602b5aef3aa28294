// The pieces that the emulations' key encoders share: a table of keys and their texts, and Backspace.
#pragma once

#include <optional>
#include <span>
#include <string>

// One key of an encoder's table and what it sends; an empty text sends nothing.
struct key_text {
    int key;
    const wchar_t* text;
};

// The text of `key` in `keys`; nullopt when the table does not hold it.
std::optional<std::wstring> find_key_text(std::span<const key_text> keys, int key);

// What Backspace sends when the emulation has no rule of its own: BS with hard_backspace on, else DEL.
std::wstring backspace_text();
