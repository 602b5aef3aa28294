// Key codes and modifier flags. The values are Mivro's own; ui/ turns the curses library's into these.
// A key value below MV_KEY_MIN is a character (a Unicode code point).
#pragma once

enum : int {
    MV_KEY_FLAG_ALT = 1,
    MV_KEY_FLAG_CTRL = 2,
    MV_KEY_FLAG_SHIFT = 4,
    MV_KEY_FLAG_UNICODE = 8,  // the value is a character even inside the key-code range
};

enum : int {
    MV_KEY_MIN = 0x1DE00000,
    MV_KEY_DOWN = MV_KEY_MIN,
    MV_KEY_UP,
    MV_KEY_LEFT,
    MV_KEY_RIGHT,
    MV_KEY_HOME,
    MV_KEY_END,
    MV_KEY_BACKSPACE,
    MV_KEY_DC,
    MV_KEY_IC,
    MV_KEY_NPAGE,
    MV_KEY_PPAGE,
    MV_KEY_ENTER,
    MV_KEY_BTAB,
    MV_KEY_SUSPEND,
    MV_KEY_MOUSE,
    MV_KEY_RESIZE,
    MV_KEY_SDC,
    MV_KEY_SIC,
    MV_KEY_SF,
    MV_KEY_SR,
    MV_KEY_SLEFT,
    MV_KEY_SRIGHT,
    MV_KEY_A1,
    MV_KEY_A2,
    MV_KEY_A3,
    MV_KEY_B1,
    MV_KEY_B2,
    MV_KEY_B3,
    MV_KEY_C1,
    MV_KEY_C2,
    MV_KEY_C3,
    MV_KEY_F0 = MV_KEY_MIN + 0x100,  // MV_KEY_F(n) is function key n, 1 to 48
};
constexpr int MV_KEY_F(int n) {
    return MV_KEY_F0 + n;
}
enum : int {
    MV_KEY_F1 = MV_KEY_F0 + 1,
    MV_KEY_F2,
    MV_KEY_F3,
    MV_KEY_F4,
    MV_KEY_F5,
    MV_KEY_F6,
    MV_KEY_F7,
    MV_KEY_F8,
    MV_KEY_F9,
    MV_KEY_F10,
    MV_KEY_F11,
    MV_KEY_F12,
    MV_KEY_F13 = MV_KEY_F0 + 13,
    MV_KEY_F24 = MV_KEY_F0 + 24,
    MV_KEY_F25 = MV_KEY_F0 + 25,
    MV_KEY_F36 = MV_KEY_F0 + 36,
    MV_KEY_F37 = MV_KEY_F0 + 37,
    MV_KEY_F48 = MV_KEY_F0 + 48,
};

// The numeric keypad with NumLock on.
enum : int {
    MV_KEY_PAD0 = 0x1DEAD000,  // MV_KEY_PAD0 + n is digit n
    MV_KEY_PAD9 = 0x1DEAD009,
    MV_KEY_PAD_ENTER = 0x1DEAD010,
    MV_KEY_PAD_SLASH = 0x1DEAD011,
    MV_KEY_PAD_PLUS = 0x1DEAD012,
    MV_KEY_PAD_MINUS = 0x1DEAD013,
    MV_KEY_PAD_STAR = 0x1DEAD014,
    MV_KEY_PAD_STOP = 0x1DEAD015,
    MV_KEY_MAX = MV_KEY_PAD_STOP,
};

// True for key codes, false for characters.
constexpr bool is_special_key(int key) {
    return key >= MV_KEY_MIN && key <= MV_KEY_MAX;
}

// Enter from either Enter key: the character CR, curses' Enter and the keypad's Enter. Every screen
// that takes Enter asks this, so that the keypad's Enter (ESC O M under tmux and xterm) works there.
constexpr bool is_enter_key(int key) {
    return key == 13 || key == MV_KEY_ENTER || key == MV_KEY_PAD_ENTER;
}
