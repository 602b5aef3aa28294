// What the special keys of the VT100 family's terminals send, by the modes the host has set.
#include <string>

#include "core/keys.h"
#include "emulation/key_text.h"
#include "emulation/vt100_state.h"

namespace {

using text = std::optional<std::wstring>;

// ESC is a std::wstring and not a bare literal so that + can join it with literals and single
// characters. Each chain below starts with it, because two literals cannot be added.
const std::wstring ESC = L"\033";

// The final letter stays the same and only the lead-in follows the mode: for L'A' the host gets
// ESC O A, ESC A or ESC [ A. vt100_keystroke() sends Home and End through here too, so there they
// change with the cursor key mode.
text cursor_key(wchar_t letter) {
    switch (mv_cursor_keys_mode) {
        case cursor_keys::application:
            return ESC + L"O" + letter;
        case cursor_keys::vt52:
            return ESC + letter;
        default:
            return ESC + L"[" + letter;
    }
}

// The keypad: its own characters, or the application keypad's sequences.
text keypad_key(int key) {
    // Each branch below either sets both own and code or returns, so neither is read unset at the
    // end; a new branch must do the same. The ranges rely on the key codes of a group being
    // consecutive.
    wchar_t own, code;
    if (key >= MV_KEY_PAD0 && key <= MV_KEY_PAD9) {
        own = wchar_t(L'0' + key - MV_KEY_PAD0);
        code = wchar_t(L'p' + key - MV_KEY_PAD0);
    } else if (key >= MV_KEY_C1 && key <= MV_KEY_C3) {
        // The three rows of named keys give the same text as the numbered pad keys: MV_KEY_C1 + 1
        // yields L'2' or L'r', just as MV_KEY_PAD0 + 2 does.
        own = wchar_t(L'1' + key - MV_KEY_C1);
        code = wchar_t(L'q' + key - MV_KEY_C1);
    } else if (key >= MV_KEY_B1 && key <= MV_KEY_B3) {
        own = wchar_t(L'4' + key - MV_KEY_B1);
        code = wchar_t(L't' + key - MV_KEY_B1);
    } else if (key >= MV_KEY_A1 && key <= MV_KEY_A3) {
        own = wchar_t(L'7' + key - MV_KEY_A1);
        code = wchar_t(L'w' + key - MV_KEY_A1);
    } else if (key == MV_KEY_PAD_STOP) {
        own = L'.';
        code = L'n';
    } else if (key == MV_KEY_PAD_MINUS) {
        own = L'-';
        code = L'm';
    } else if (key == MV_KEY_PAD_SLASH) {
        // Slash, star and plus send themselves in both keypad modes, so they return before the
        // mode is looked at.
        return L"/";
    } else if (key == MV_KEY_PAD_STAR) {
        return L"*";
    } else if (key == MV_KEY_PAD_PLUS) {
        return L"+";
    } else {
        // common_key() ends in this function, so this nullopt is what lets the three terminals go
        // on to their own keys.
        return std::nullopt;
    }
    // Numeric mode is tested first, so the VT52 form matters only for the application keypad. Pad
    // 5 sends 5 in numeric mode, otherwise ESC ? u with the VT52 keyboard and ESC O u without it.
    if (vt.keypad_numeric) return std::wstring(1, own);
    return ESC + (vt.keyboard_vt52 ? L"?" : L"O") + code;
}

// The keys all three terminals send alike; nullopt for the others.
text common_key(int key) {
    switch (key) {
        case MV_KEY_UP:
            return cursor_key(L'A');
        case MV_KEY_DOWN:
            return cursor_key(L'B');
        case MV_KEY_RIGHT:
            return cursor_key(L'C');
        case MV_KEY_LEFT:
            return cursor_key(L'D');
        case MV_KEY_ENTER:
        case MV_KEY_PAD_ENTER:
            return L"\r";
        case MV_KEY_IC:
            return ESC + L"[2~";
        case MV_KEY_PPAGE:
            return ESC + L"[5~";
        case MV_KEY_NPAGE:
            return ESC + L"[6~";
        case MV_KEY_F11:
            return ESC + L"[23~";
        case MV_KEY_F12:
            return ESC + L"[24~";
        default:
            return keypad_key(key);
    }
}

// F1 to F4 and the shifted and controlled forms that VT52 mode sends.
text vt52_function(int key) {
    // Without the VT52 keyboard this takes no key, so the callers can ask it first and still reach
    // their own forms of the same keys.
    if (!vt.keyboard_vt52) return std::nullopt;
    // The offset from the first key of the group picks the letter P to S: F3 gives ESC R, F15
    // gives ESC 2 R and F27 gives ESC 5 R.
    if (key >= MV_KEY_F1 && key <= MV_KEY_F0 + 4) return ESC + wchar_t(L'P' + key - MV_KEY_F1);
    if (key >= MV_KEY_F13 && key <= MV_KEY_F0 + 16) return ESC + L"2" + wchar_t(L'P' + key - MV_KEY_F13);
    if (key >= MV_KEY_F25 && key <= MV_KEY_F0 + 28) return ESC + L"5" + wchar_t(L'P' + key - MV_KEY_F25);
    return std::nullopt;
}

// F17 to F24 and F29 to F36 of VT220 and xterm.
text modified_function(int key) {
    // Both groups of eight keys share this list, and only the number after the semicolon tells
    // them apart: F18 gives ESC [17;2~ and F30 gives ESC [17;5~. The codes skip 16 and 22, so they
    // are looked up and not computed. The key ranges must stay as long as the list.
    static const wchar_t* const codes[] = {L"15", L"17", L"18", L"19", L"20", L"21", L"23", L"24"};
    if (key >= MV_KEY_F0 + 17 && key <= MV_KEY_F24)
        return ESC + L"[" + codes[key - MV_KEY_F0 - 17 + 0] + L";2~";
    if (key >= MV_KEY_F0 + 29 && key <= MV_KEY_F36) return ESC + L"[" + codes[key - MV_KEY_F0 - 29] + L";5~";
    return std::nullopt;
}

}  // namespace

// The first answer wins. vt52_function() has to come first, since F1 to F4, F13 to F16 and F25 to
// F28 also have forms further down that would otherwise be sent in VT52 mode. A key that nothing
// takes ends as nullopt.
std::optional<std::wstring> vt100_keystroke(int key) {
    if (auto t = vt52_function(key)) return t;
    if (auto t = common_key(key)) return t;
    if (key >= MV_KEY_F1 && key <= MV_KEY_F0 + 4) return ESC + L"O" + wchar_t(L'P' + key - MV_KEY_F1);
    if (key >= MV_KEY_F0 + 5 && key <= MV_KEY_F10) {
        // The letters are not consecutive, so they are looked up: F5 gives t, F8 gives l and F10
        // gives x. The string holds one letter for each key of the range.
        static const wchar_t letters[] = L"tuvlwx";
        return ESC + L"O" + letters[key - MV_KEY_F0 - 5];
    }
    if (key >= MV_KEY_F13 && key <= MV_KEY_F0 + 16) return ESC + L"O2" + wchar_t(L'P' + key - MV_KEY_F13);
    if (key >= MV_KEY_F25 && key <= MV_KEY_F0 + 28) return ESC + L"O5" + wchar_t(L'P' + key - MV_KEY_F25);
    if (auto t = modified_function(key)) return t;
    switch (key) {
        case MV_KEY_HOME:
            return cursor_key(L'H');
        case MV_KEY_END:
            return cursor_key(L'F');
        case MV_KEY_BACKSPACE:
            // DEL goes out when hard_backspace is off, and on the VT220 whatever that setting
            // says; otherwise it is \b. The constructor makes a string of one such character.
            return std::wstring(
                1, !mv_status.hard_backspace || mv_status.emulation == MV_EMUL_VT220 ? L'\x7f' : L'\b');
        case MV_KEY_DC:
            return L"\x7f";
        case MV_KEY_SDC:
            return ESC + L"[3;2~";
        case MV_KEY_SIC:
            return ESC + L"[2;2~";
        default:
            return std::nullopt;
    }
}

std::optional<std::wstring> linux_keystroke(int key) {
    if (auto t = vt52_function(key)) return t;
    if (auto t = common_key(key)) return t;
    // F1 to F5 take the letters A to E after a doubled bracket, so F5 gives ESC [[E.
    if (key >= MV_KEY_F1 && key <= MV_KEY_F0 + 5) return ESC + L"[[" + wchar_t(L'A' + key - MV_KEY_F1);
    // There is one entry for each key from F6 to F22, so F13 is at index 7 and gives 25. The two
    // null entries stand at F11 and F12, which common_key() has already answered; they keep the
    // later codes in their places.
    static const wchar_t* const codes[] = {L"17", L"18", L"19", L"20", L"21", nullptr, nullptr, L"25", L"26",
                                           L"28", L"29", L"31", L"32", L"33", L"34",   L"35",   L"36"};
    if (key >= MV_KEY_F0 + 6 && key <= MV_KEY_F0 + 22) {
        const wchar_t* code = codes[key - MV_KEY_F0 - 6];
        if (code) return ESC + L"[" + code + L"~";
    }
    if (key >= MV_KEY_F0 + 23 && key <= MV_KEY_F36) return L"";
    switch (key) {
        case MV_KEY_HOME:
            return ESC + L"[1~";
        case MV_KEY_END:
            return ESC + L"[4~";
        case MV_KEY_BACKSPACE:
            return backspace_text();
        case MV_KEY_DC:
        case MV_KEY_SDC:
            return ESC + L"[3~";
        case MV_KEY_SIC:
            return ESC + L"[2~";
        default:
            return std::nullopt;
    }
}

std::optional<std::wstring> xterm_keystroke(int key) {
    if (auto t = vt52_function(key)) return t;
    if (auto t = common_key(key)) return t;
    if (key >= MV_KEY_F1 && key <= MV_KEY_F0 + 4) return ESC + L"O" + wchar_t(L'P' + key - MV_KEY_F1);
    // F5 stands apart because its code, 15, is not followed by 16: the list below starts at 17 for
    // F6.
    if (key == MV_KEY_F0 + 5) return ESC + L"[15~";
    if (key >= MV_KEY_F0 + 6 && key <= MV_KEY_F10) {
        static const wchar_t* const codes[] = {L"17", L"18", L"19", L"20", L"21"};
        return ESC + L"[" + codes[key - MV_KEY_F0 - 6] + L"~";
    }
    if (key >= MV_KEY_F13 && key <= MV_KEY_F0 + 16) return ESC + L"[1;2" + wchar_t(L'P' + key - MV_KEY_F13);
    if (key >= MV_KEY_F25 && key <= MV_KEY_F0 + 28) return ESC + L"[1;5" + wchar_t(L'P' + key - MV_KEY_F25);
    if (auto t = modified_function(key)) return t;
    switch (key) {
        case MV_KEY_HOME:
            // Home and End are fixed here and do not go through cursor_key(), so application mode
            // changes the arrows but not these two.
            return ESC + L"[H";
        case MV_KEY_END:
            return ESC + L"[F";
        case MV_KEY_BACKSPACE:
            return backspace_text();
        case MV_KEY_DC:
        case MV_KEY_SDC:
            return ESC + L"[3~";
        case MV_KEY_SIC:
            return ESC + L"[2~";
        case MV_KEY_SR:
            // The shifted arrows keep the letter that common_key() gives the plain arrow, with
            // xterm's modifier 2 for Shift in front of it.
            return ESC + L"[1;2A";
        case MV_KEY_SF:
            return ESC + L"[1;2B";
        case MV_KEY_SLEFT:
            return ESC + L"[1;2D";
        case MV_KEY_SRIGHT:
            return ESC + L"[1;2C";
        default:
            return std::nullopt;
    }
}
