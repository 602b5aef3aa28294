// The keys of ANSI and Avatar.
#include "core/keys.h"
#include "emulation/ansi.h"
#include "emulation/key_text.h"

// Backspace is tried first, then the table, then the ranges of keypad digits and function keys;
// nullopt is left for a key that none of them claims.
std::optional<std::wstring> ansi_keystroke(int key) {
    static constexpr key_text keys[] = {
        {MV_KEY_UP, L"\033[A"},     {MV_KEY_DOWN, L"\033[B"},   {MV_KEY_RIGHT, L"\033[C"},
        {MV_KEY_LEFT, L"\033[D"},   {MV_KEY_HOME, L""},         {MV_KEY_END, L""},
        {MV_KEY_DC, L"\033[3~"},    {MV_KEY_SDC, L"\033[3;2~"}, {MV_KEY_IC, L"\033[2~"},
        {MV_KEY_SIC, L"\033[2;2~"}, {MV_KEY_PPAGE, L"\033[5~"}, {MV_KEY_NPAGE, L"\033[6~"},
        {MV_KEY_ENTER, L"\r"},      {MV_KEY_PAD_ENTER, L"\r"},  {MV_KEY_PAD_SLASH, L"/"},
        {MV_KEY_PAD_STAR, L"*"},    {MV_KEY_PAD_MINUS, L"-"},   {MV_KEY_PAD_PLUS, L"+"},
        {MV_KEY_PAD_STOP, L"."},    {MV_KEY_A1, L"7"},          {MV_KEY_A2, L"8"},
        {MV_KEY_A3, L"9"},          {MV_KEY_B1, L"4"},          {MV_KEY_B2, L"5"},
        {MV_KEY_B3, L"6"},          {MV_KEY_C1, L"1"},          {MV_KEY_C2, L"2"},
        {MV_KEY_C3, L"3"},
    };
    // This text comes from a call, so it cannot be a row of the constexpr table.
    if (key == MV_KEY_BACKSPACE) return backspace_text();
    if (auto text = find_key_text(keys, key)) return text;
    // The keypad codes must be consecutive: the distance from MV_KEY_PAD0 is added to L'0', so
    // MV_KEY_PAD0 + 7 gives "7".
    if (key >= MV_KEY_PAD0 && key <= MV_KEY_PAD9)
        return std::wstring(1, static_cast<wchar_t>(L'0' + key - MV_KEY_PAD0));
    if (key >= MV_KEY_F1 && key <= MV_KEY_F36) return L"";
    return std::nullopt;
}
