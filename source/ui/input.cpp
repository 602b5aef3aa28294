#include "ui/input.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/keys.h"
#include "core/states.h"
#include "core/status.h"
#include "link/connection.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "ui/curses_bridge.h"
#include "ui/mouse.h"
#include "ui/outside.h"

namespace {
constexpr int SHIFT = MV_KEY_FLAG_SHIFT, ALT = MV_KEY_FLAG_ALT, CTRL = MV_KEY_FLAG_CTRL;

// A key code that curses names in terminfo, and what it means.
struct learned_key {
    int code;
    keystroke meaning;
};

struct input_state {
    std::vector<learned_key> learned;
    // The Linux console sends Shift-F1 and Shift-F2 as F11 and F12, and Shift-F3 on as F13 on.
    bool console_function_keys = false;
    // What the terminal sends for Backspace, as curses reports it with a code of its own.
    int backspace_character = 127;
    mouse_tracker mouse;
};
input_state input;

struct curses_key {
    int code;
    keystroke meaning;
};
// Keys that curses gives one code of its own.
const curses_key curses_keys[] = {
    {KEY_DOWN, {MV_KEY_DOWN, 0}},
    {KEY_UP, {MV_KEY_UP, 0}},
    {KEY_LEFT, {MV_KEY_LEFT, 0}},
    {KEY_RIGHT, {MV_KEY_RIGHT, 0}},
    {KEY_HOME, {MV_KEY_HOME, 0}},
    {KEY_END, {MV_KEY_END, 0}},
    {KEY_FIND, {MV_KEY_HOME, 0}},
    {KEY_SELECT, {MV_KEY_END, 0}},
    {KEY_BACKSPACE, {MV_KEY_BACKSPACE, 0}},
    {KEY_DC, {MV_KEY_DC, 0}},
    {KEY_IC, {MV_KEY_IC, 0}},
    {KEY_NPAGE, {MV_KEY_NPAGE, 0}},
    {KEY_PPAGE, {MV_KEY_PPAGE, 0}},
    {KEY_ENTER, {MV_KEY_ENTER, 0}},
    {KEY_BTAB, {MV_KEY_BTAB, 0}},
    {KEY_SUSPEND, {26, CTRL}},
    {KEY_SDC, {MV_KEY_SDC, 0}},
    {KEY_SIC, {MV_KEY_SIC, 0}},
    {KEY_SF, {MV_KEY_SF, 0}},
    {KEY_SR, {MV_KEY_SR, 0}},
    {KEY_SLEFT, {MV_KEY_SLEFT, 0}},
    {KEY_SRIGHT, {MV_KEY_SRIGHT, 0}},
    {KEY_SHOME, {MV_KEY_HOME, SHIFT}},
    {KEY_SEND, {MV_KEY_END, SHIFT}},
    {KEY_SNEXT, {MV_KEY_NPAGE, SHIFT}},
    {KEY_SPREVIOUS, {MV_KEY_PPAGE, SHIFT}},
    {KEY_A1, {MV_KEY_A1, 0}},
    {KEY_A3, {MV_KEY_A3, 0}},
    {KEY_B2, {MV_KEY_B2, 0}},
    {KEY_C1, {MV_KEY_C1, 0}},
    {KEY_C3, {MV_KEY_C3, 0}},
};

// Terminfo's names of the keys that ncurses learns beyond its own codes. A name with a digit 3 to 8
// after it is the key with modifiers: the digit less one holds Shift (1), Alt (2) and Ctrl (4).
struct named_key {
    const char* name;
    int key;
};
constexpr named_key modified_keys[] = {
    {"kUP", MV_KEY_UP},    {"kDN", MV_KEY_DOWN}, {"kLFT", MV_KEY_LEFT},  {"kRIT", MV_KEY_RIGHT},
    {"kHOM", MV_KEY_HOME}, {"kEND", MV_KEY_END}, {"kNXT", MV_KEY_NPAGE}, {"kPRV", MV_KEY_PPAGE},
    {"kDC", MV_KEY_DC},    {"kIC", MV_KEY_IC},
};
constexpr named_key keypad_keys[] = {
    {"ka2", MV_KEY_A2},          {"kb1", MV_KEY_B1},          {"kb3", MV_KEY_B3},
    {"kc2", MV_KEY_C2},          {"kpZRO", MV_KEY_PAD0},      {"kpDOT", MV_KEY_PAD_STOP},
    {"kpADD", MV_KEY_PAD_PLUS},  {"kpSUB", MV_KEY_PAD_MINUS}, {"kpMUL", MV_KEY_PAD_STAR},
    {"kpDIV", MV_KEY_PAD_SLASH},
};

int modifier_flags(int parameter) {
    int bits = parameter - 1, flags = 0;
    if (bits & 1) flags |= SHIFT;
    if (bits & 2) flags |= ALT;
    if (bits & 4) flags |= CTRL;
    return flags;
}

// The terminal description's text of a capability, or null when it has none.
const char* terminfo_text(const std::string& name) {
    const char* value = tigetstr(name.c_str());
    return value && value != reinterpret_cast<char*>(-1) && *value ? value : nullptr;
}

int code_of(const std::string& name) {
    const char* value = terminfo_text(name);
    if (!value) return 0;
    int code = key_defined(value);
    return code > 0 ? code : 0;
}

// Function key n (1 to 12) with modifiers, as the rest of Mivro numbers them: Shift gives F13 to F24,
// Ctrl F25 to F36 with the Ctrl flag, Alt F37 to F48 with the Alt flag.
keystroke function_key(int n, int modifiers) {
    if (modifiers & CTRL) return {MV_KEY_F(24 + n), modifiers};
    if (modifiers & ALT) return {MV_KEY_F(36 + n), modifiers};
    if (modifiers & SHIFT) return {MV_KEY_F(12 + n), 0};
    return {MV_KEY_F(n), 0};
}

// Curses numbers the modified function keys by terminfo's custom: twelve a modifier set.
keystroke curses_function_key(int number) {
    if (input.console_function_keys) {
        if (number >= 13 && number <= 20) return function_key(number - 10, SHIFT);
        return number <= 12 ? function_key(number, 0) : keystroke{MV_KEY_F(std::min(number, 48)), 0};
    }
    constexpr int modifiers_by_dozen[] = {0, SHIFT, CTRL, CTRL | SHIFT, ALT, ALT | SHIFT};
    int dozen = (number - 1) / 12;
    if (dozen >= static_cast<int>(std::size(modifiers_by_dozen))) return {MV_KEY_F(std::min(number, 48)), 0};
    return function_key((number - 1) % 12 + 1, modifiers_by_dozen[dozen]);
}

keystroke translate_code(int code) {
    if (code >= KEY_F(1) && code <= KEY_F(63)) return curses_function_key(code - KEY_F0);
    for (const auto& row : curses_keys)
        if (row.code == code) return row.meaning;
    for (const auto& row : input.learned)
        if (row.code == code) return row.meaning;
    return {-1, 0};
}

raw_key read_raw(WINDOW* window) {
    wint_t value;
    int result = wget_wch(window, &value);
    if (result == ERR) return {};
    return {static_cast<int>(value), result == KEY_CODE_YES};
}

// The key that a control sequence's final character and number give, or -1.
int csi_key(int number, int final) {
    switch (final) {
        case 'A':
            return MV_KEY_UP;
        case 'B':
            return MV_KEY_DOWN;
        case 'C':
            return MV_KEY_RIGHT;
        case 'D':
            return MV_KEY_LEFT;
        case 'H':
            return MV_KEY_HOME;
        case 'F':
            return MV_KEY_END;
        case 'E':
            return MV_KEY_B2;
        case 'Z':
            return MV_KEY_BTAB;
        case 'P':
            return MV_KEY_F1;
        case 'Q':
            return MV_KEY_F2;
        case 'R':
            return MV_KEY_F3;
        case 'S':
            return MV_KEY_F4;
        case '~':
            break;
        default:
            return -1;
    }
    struct tilde_key {
        int number, key;
    };
    constexpr tilde_key tilde_keys[] = {
        {1, MV_KEY_HOME},  {2, MV_KEY_IC},   {3, MV_KEY_DC},   {4, MV_KEY_END},  {5, MV_KEY_PPAGE},
        {6, MV_KEY_NPAGE}, {7, MV_KEY_HOME}, {8, MV_KEY_END},  {11, MV_KEY_F1},  {12, MV_KEY_F2},
        {13, MV_KEY_F3},   {14, MV_KEY_F4},  {15, MV_KEY_F5},  {17, MV_KEY_F6},  {18, MV_KEY_F7},
        {19, MV_KEY_F8},   {20, MV_KEY_F9},  {21, MV_KEY_F10}, {23, MV_KEY_F11}, {24, MV_KEY_F12},
    };
    for (const auto& row : tilde_keys)
        if (row.number == number) return row.key;
    return -1;
}

keystroke with_modifiers(int key, int modifiers) {
    if (key >= MV_KEY_F1 && key <= MV_KEY_F12) return function_key(key - MV_KEY_F0, modifiers);
    return {key, modifiers};
}

// A control sequence that curses did not know, after ESC "[": "[[A" to "[[E" are the Linux console's
// F1 to F5; otherwise numbers separated by ";" (the second one the modifiers) and a final character.
keystroke read_control_sequence(const std::function<raw_key()>& next) {
    raw_key k = next();
    if (k.value < 0) return {'[', ALT};  // Alt-[ typed alone
    if (!k.code && k.value == '[') {
        k = next();
        if (!k.code && k.value >= 'A' && k.value <= 'E') return {MV_KEY_F(k.value - 'A' + 1), 0};
        return {-1, 0};
    }
    // No key has a number of more than two digits, so a longer one (a paste, a stuck key) stops
    // growing rather than overflow and matches nothing.
    constexpr int number_limit = 1000;
    int numbers[2] = {0, 0}, count = 0;
    for (; k.value >= 0 && !k.code; k = next()) {
        int c = k.value;
        if (c >= '0' && c <= '9') {
            int& number = numbers[std::min(count, 1)];
            number = std::min(number * 10 + (c - '0'), number_limit);
        } else if (c == ';') {
            ++count;
        } else if (c >= 0x40 && c <= 0x7E) {
            int key = numbers[0] == number_limit || numbers[1] == number_limit ? -1 : csi_key(numbers[0], c);
            if (key < 0) return {-1, 0};
            return with_modifiers(key, count ? modifier_flags(numbers[1]) : 0);
        } else if (c < 0x20 || c > 0x7E) {
            break;
        }
    }
    return {-1, 0};
}

// After ESC "O": the cursor keys, F1 to F4 and the application keypad. A terminal whose description
// names "O t" to "O x" as F5 to F10 has them read by curses before this; here, as tmux and xterm send
// them, "O p" to "O y" are the keypad's digits.
keystroke read_ss3_sequence(const std::function<raw_key()>& next) {
    raw_key k = next();
    if (k.value < 0) return {'O', ALT};  // Alt-O typed alone
    int modifiers = 0;
    while (!k.code && ((k.value >= '0' && k.value <= '9') || k.value == ';')) {
        if (k.value >= '2' && k.value <= '8') modifiers = modifier_flags(k.value - '0');
        k = next();
    }
    if (k.code || k.value < 0) return {-1, 0};
    struct ss3_key {
        int final, key;
    };
    constexpr ss3_key ss3_keys[] = {
        {'A', MV_KEY_UP},        {'B', MV_KEY_DOWN},     {'C', MV_KEY_RIGHT},     {'D', MV_KEY_LEFT},
        {'F', MV_KEY_END},       {'H', MV_KEY_HOME},     {'P', MV_KEY_F1},        {'Q', MV_KEY_F2},
        {'R', MV_KEY_F3},        {'S', MV_KEY_F4},       {'l', MV_KEY_F8},        {'M', MV_KEY_PAD_ENTER},
        {'j', MV_KEY_PAD_STAR},  {'k', MV_KEY_PAD_PLUS}, {'m', MV_KEY_PAD_MINUS}, {'n', MV_KEY_PAD_STOP},
        {'o', MV_KEY_PAD_SLASH},
    };
    for (const auto& row : ss3_keys)
        if (row.final == k.value) return with_modifiers(row.key, modifiers);
    if (k.value >= 'p' && k.value <= 'y') return {MV_KEY_PAD0 + (k.value - 'p'), modifiers};
    return {k.value, 0};
}

keystroke translate_character(int ch) {
    if (ch == 127) return {MV_KEY_BACKSPACE, 0};
    if (ch < 32) return {ch, CTRL};
    return {ch, 0};
}

keystroke with_alt(keystroke key) {
    if (key.key >= 0) key.flags |= ALT;
    return key;
}

// A key that follows an ESC at once: a key code, a sequence that curses did not decode, a character.
// Backspace after ESC is the character the terminal sent for it, so that Alt-Backspace reaches the
// remote side as ESC DEL, which shells take to delete a word.
keystroke translate_after_escape(raw_key k, const std::function<raw_key()>& next) {
    if (k.code && k.value == KEY_BACKSPACE) k = {input.backspace_character, false};
    if (k.code) return translate_code(k.value);
    if (k.value == '[') return read_control_sequence(next);
    if (k.value == 'O') return read_ss3_sequence(next);
    if (k.value == 127) return {127, 0};
    return translate_character(k.value);
}

bool begins_sequence(raw_key k) {
    return !k.code && (k.value == '[' || k.value == 'O');
}

}  // namespace

keystroke translate_escape(const std::function<raw_key()>& next) {
    raw_key k = next();
    if (k.value < 0) return {27, 0};
    if (begins_sequence(k)) return translate_after_escape(k, next);
    if (k.code || k.value != 27) return with_alt(translate_after_escape(k, next));
    raw_key after = next();
    if (after.value < 0) return {27, ALT};
    return with_alt(translate_after_escape(after, next));
}

namespace {

void apply_input_mode(WINDOW* window) {
    nodelay(window, !mv_status.keyboard_blocks);
}

void handle_resize() {
    int old_height = HEIGHT;
    screen_read_size();
    if (mv_status.cursor_x > WIDTH - 1) mv_status.cursor_x = WIDTH - 1;
    ui_screen_resized(old_height);
    mv_screen_dirty = true;
}

mouse_reading reading_of(const MEVENT& e) {
    mouse_reading r;
    r.x = e.x;
    r.y = e.y;
    const mmask_t pressed[6] = {
        0, BUTTON1_PRESSED, BUTTON2_PRESSED, BUTTON3_PRESSED, BUTTON4_PRESSED, BUTTON5_PRESSED};
    const mmask_t released[6] = {
        0, BUTTON1_RELEASED, BUTTON2_RELEASED, BUTTON3_RELEASED, BUTTON4_RELEASED, BUTTON5_RELEASED};
    for (int b = 1; b <= 5; ++b) {
        r.pressed[b] = e.bstate & pressed[b];
        r.released[b] = e.bstate & released[b];
    }
    r.moved = e.bstate & REPORT_MOUSE_POSITION;
    return r;
}

// Mouse events go to the remote side in TERMINAL mode while connected, as the host asked for them.
void handle_mouse() {
    MEVENT e;
    if (getmouse(&e) != OK) return;
    if (mv_program_state != MV_STATE_CONSOLE || !(mv_status.online || mv_status.serial_open)) return;
    mouse_event event;
    if (!track_mouse(input.mouse, reading_of(e), event)) return;
    if (!mouse_protocol_reports(mv_xterm_mouse_protocol, event)) return;
    std::string report = encode_mouse_report(event, e.x, e.y, mv_xterm_mouse_encoding);
    if (!report.empty())
        mivro_write(std::span(reinterpret_cast<const std::uint8_t*>(report.data()), report.size()), true);
}

void sleep_for(long microseconds) {
    timespec pause{microseconds / 1000000, (microseconds % 1000000) * 1000};
    nanosleep(&pause, nullptr);
}
}  // namespace

void input_setup() {
    input = {};
    for (const auto& row : modified_keys) {
        for (int digit = 3; digit <= 8; ++digit) {
            int code = code_of(row.name + std::to_string(digit));
            if (code) input.learned.push_back({code, with_modifiers(row.key, modifier_flags(digit))});
        }
    }
    for (const auto& row : keypad_keys)
        if (int code = code_of(row.name)) input.learned.push_back({code, {row.key, 0}});
    const char* f13 = terminfo_text("kf13");
    input.console_function_keys = f13 && std::strcmp(f13, "\033[25~") == 0;
    if (const char* backspace = terminfo_text("kbs"); backspace && !backspace[1])
        input.backspace_character = static_cast<unsigned char>(backspace[0]);
    mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr);
    mouseinterval(0);
}

void input_teardown() {
    mousemask(0, nullptr);
}

keystroke window_get_keystroke(ui_window& window, long sleep_microseconds) {
    WINDOW* w = window.curses;
    apply_input_mode(w);
    errno = 0;
    raw_key first = read_raw(w);
    // A read that waits for a key ends without one only for a signal, or when the terminal is gone.
    if (first.value < 0 && mv_status.keyboard_blocks && errno != EINTR) request_shutdown();
    if (first.value < 0) {
        if (sleep_microseconds > 0 && !mv_status.keyboard_blocks) sleep_for(sleep_microseconds);
        return {};
    }
    mv_status.last_key_time = clock_seconds();
    keystroke key;
    if (first.code && first.value == KEY_RESIZE) {
        handle_resize();
    } else if (first.code && first.value == KEY_MOUSE) {
        handle_mouse();
    } else if (first.code) {
        key = translate_code(first.value);
    } else if (first.value == 27) {
        nodelay(w, TRUE);
        key = translate_escape([w] { return read_raw(w); });
        apply_input_mode(w);
    } else {
        key = translate_character(first.value);
    }
    return key;
}

keystroke get_keystroke(long sleep_microseconds) {
    return window_get_keystroke(screen_main(), sleep_microseconds);
}

void get_any_key() {
    bool was_blocking = mv_status.keyboard_blocks;
    set_blocking_input(true);
    while (get_keystroke(0).key < 0 && !shutdown_requested()) {
    }
    set_blocking_input(was_blocking);
}

void set_blocking_input(bool blocking) {
    mv_status.keyboard_blocks = blocking;
    if (screen_active()) apply_input_mode(screen_main().curses);
}

void cursor_off() {
    curs_set(0);
}

void cursor_on() {
    curs_set(1);
}

void set_cursor_visibility(int level) {
    curs_set(level);
}
