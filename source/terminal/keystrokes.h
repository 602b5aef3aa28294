// Keystrokes to bytes: what the remote side receives for one key that TERMINAL mode passes on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "terminal/keybindings.h"

// What a keystroke's bytes depend on beyond mv_status and the key bindings.
struct keystroke_context {
    bool new_line_mode = false;  // the VT100 family's LNM: a typed CR is followed by LF
    bool telnet_ascii = false;   // a telnet connection without binary transmission
};

// The writes one keystroke makes, in order; each is one direct write to the connection. Empty when the
// key sends nothing.
std::vector<std::string> keystroke_writes(int key, int flags, const keystroke_context& context);

// Sends one keystroke to the remote side at once, one direct write for each piece, echoing a typed
// character in half duplex and showing the bytes sent in the DEBUG view. Dropped while nothing is
// connected.
void post_keystroke(int key, int flags);

// The binding slot that a key uses (MV_BIND_*); nullopt for keys that have none.
std::optional<int> key_binding_slot(int key, int flags);
// The binding text of a key in one keyboard; empty when the key has no slot there or the slot is empty.
// Alt-F1 to Alt-F12 take the alt_f bindings. Enter gives "\r\n" over a telnet connection in ASCII mode
// and "\r" otherwise, whatever the keyboard holds; Shift-Tab in the default keyboard gives ESC [ Z.
std::wstring key_binding_lookup(int key, int flags, const key_bindings& keyboard, bool is_default,
                                const keystroke_context& context);
// A binding's text with its caret controls ("^M", "^["), literal carets ("^^"), "$USERNAME" and
// "$PASSWORD" expanded. The whole macro is kept, however long.
std::wstring expand_keyboard_macro(std::wstring_view binding);
// The sequence of the TTY and DEBUG emulations; nullopt for keys they do not know.
std::optional<std::wstring> tty_keystroke(int key);
// The last resort for a special key that its emulation gives an empty sequence.
std::wstring initial_keystroke(int key, const keystroke_context& context);
// The bytes of one character in the current emulation and code page ('?' when the page lacks it).
std::string encode_keystroke_char(wchar_t ch);
