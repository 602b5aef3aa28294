// The keys of the VT52.
#include "core/keys.h"
#include "emulation/key_text.h"
#include "emulation/vt52.h"

bool mv_vt52_keypad_application = false;

std::optional<std::wstring> vt52_keystroke(int key) {
    static constexpr key_text keys[] = {
        {MV_KEY_UP, L"\033A"},   {MV_KEY_DOWN, L"\033B"},   {MV_KEY_RIGHT, L"\033C"},
        {MV_KEY_LEFT, L"\033D"}, {MV_KEY_HOME, L"\033H"},   {MV_KEY_DC, L"\x7f"},
        {MV_KEY_SDC, L"\x7f"},   {MV_KEY_IC, L""},          {MV_KEY_SIC, L""},
        {MV_KEY_PPAGE, L""},     {MV_KEY_NPAGE, L""},       {MV_KEY_END, L""},
        {MV_KEY_ENTER, L"\r"},   {MV_KEY_PAD_ENTER, L"\r"}, {MV_KEY_PAD_SLASH, L"/"},
        {MV_KEY_PAD_STAR, L"*"}, {MV_KEY_PAD_MINUS, L"-"},  {MV_KEY_PAD_PLUS, L"+"},
    };
    if (key == MV_KEY_BACKSPACE) return backspace_text();
    if (auto text = find_key_text(keys, key)) return text;
    // F1 to F4 are the keyboard's PF keys, with Shift and with Ctrl too.
    for (int base : {MV_KEY_F(1), MV_KEY_F(13), MV_KEY_F(25)})
        if (key >= base && key < base + 4)
            return std::wstring{L'\033', static_cast<wchar_t>(L'P' + key - base)};
    if (key >= MV_KEY_F1 && key <= MV_KEY_F36) return L"";

    // The keypad: its digit (or "." as 10) in numeric mode, ESC ? and a letter in application mode.
    constexpr int without_numlock[] = {MV_KEY_C1, MV_KEY_C2, MV_KEY_C3, MV_KEY_B1, MV_KEY_B2,
                                       MV_KEY_B3, MV_KEY_A1, MV_KEY_A2, MV_KEY_A3};
    int pad = -1;
    if (key >= MV_KEY_PAD0 && key <= MV_KEY_PAD9) pad = key - MV_KEY_PAD0;
    if (key == MV_KEY_PAD_STOP) pad = 10;
    for (int i = 0; i < 9; ++i)
        if (key == without_numlock[i]) pad = i + 1;
    if (pad < 0) return std::nullopt;
    if (mv_vt52_keypad_application)
        return std::wstring{L'\033', L'?', pad == 10 ? L'n' : static_cast<wchar_t>(L'p' + pad)};
    return std::wstring(1, pad == 10 ? L'.' : static_cast<wchar_t>(L'0' + pad));
}
