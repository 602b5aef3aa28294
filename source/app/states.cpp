#include "app/states.h"

#include <array>
#include <cstdint>
#include <string>

#include "core/codepage.h"
#include "core/keys.h"
#include "core/options.h"
#include "core/session_log.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/music.h"
#include "emulation/vt100.h"
#include "host/host.h"
#include "phonebook/dialer.h"
#include "phonebook/modem_dialog.h"
#include "phonebook/phonebook_screen.h"
#include "platform/clock.h"
#include "terminal/codepage_menu.h"
#include "terminal/command_menu.h"
#include "terminal/commands.h"
#include "terminal/console.h"
#include "terminal/emulation_menu.h"
#include "terminal/function_key_editor.h"
#include "terminal/scripts.h"
#include "terminal/scrollback_viewer.h"
#include "terminal/transfer_window.h"
#include "terminal/translate_editor.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace {
// While QuickLearn records, TERMINAL mode's keys go to the remote side all but its own.
void terminal_keyboard_handler(int key, int flags) {
    if (mv_status.quicklearn)
        console_quicklearn_keyboard_handler(key, flags);
    else
        console_keyboard_handler(key, flags);
}

using keyboard_function = void (*)(int key, int flags);
using refresh_function = void (*)();

struct state_handlers {
    program_state state;
    keyboard_function keyboard;
    refresh_function refresh;
    bool throttled;  // redrawn at most about eight times a second
};

// One row a state; a state without a row has no handlers.
constexpr state_handlers handlers[] = {
    {MV_STATE_SCREENSAVER, screensaver_keyboard_handler, screensaver_refresh, false},
    {MV_STATE_CODEPAGE, codepage_menu_keyboard_handler, codepage_menu_refresh, false},
    {MV_STATE_EMULATION_MENU, emulation_menu_keyboard_handler, emulation_menu_refresh, false},
    {MV_STATE_DOWNLOAD_MENU, protocol_menu_keyboard_handler, protocol_menu_refresh, false},
    {MV_STATE_UPLOAD_MENU, protocol_menu_keyboard_handler, protocol_menu_refresh, false},
    {MV_STATE_DOWNLOAD_PATHDIALOG, protocol_file_prompt_keyboard_handler, protocol_file_prompt_refresh,
     false},
    {MV_STATE_UPLOAD_PATHDIALOG, protocol_file_prompt_keyboard_handler, protocol_file_prompt_refresh, false},
    {MV_STATE_UPLOAD_BATCH_DIALOG, protocol_file_prompt_keyboard_handler, protocol_file_prompt_refresh,
     false},
    {MV_STATE_DOWNLOAD, protocol_transfer_keyboard_handler, protocol_transfer_refresh, false},
    {MV_STATE_UPLOAD, protocol_transfer_keyboard_handler, protocol_transfer_refresh, false},
    {MV_STATE_UPLOAD_BATCH, protocol_transfer_keyboard_handler, protocol_transfer_refresh, false},
    {MV_STATE_PHONEBOOK, phonebook_keyboard_handler, phonebook_refresh, false},
    {MV_STATE_DIALER, dialer_keyboard_handler, phonebook_refresh, false},
    {MV_STATE_MODEM_CONFIG, modem_config_keyboard_handler, modem_config_refresh, false},
    {MV_STATE_CONSOLE, terminal_keyboard_handler, [] { console_refresh(true); }, true},
    {MV_STATE_CONSOLE_MENU, console_menu_keyboard_handler, console_menu_refresh, false},
    {MV_STATE_INFO, console_info_keyboard_handler, console_info_refresh, false},
    {MV_STATE_SCROLLBACK, scrollback_keyboard_handler, scrollback_refresh, false},
    {MV_STATE_HOST, host_keyboard_handler, host_refresh, true},
    {MV_STATE_FUNCTION_KEYS, function_key_editor_keyboard_handler, function_key_editor_refresh, false},
    {MV_STATE_TRANSLATE_MENU, translate_table_menu_keyboard_handler, translate_table_menu_refresh, false},
    {MV_STATE_TRANSLATE_EDITOR_8BIT, translate_8bit_editor_keyboard_handler, translate_8bit_editor_refresh,
     false},
    {MV_STATE_TRANSLATE_EDITOR_UNICODE, translate_unicode_editor_keyboard_handler,
     translate_unicode_editor_refresh, false},
    {MV_STATE_SCRIPT_EXECUTE, script_keyboard_handler, script_refresh, true},
};

const state_handlers* find_handlers(program_state state) {
    for (const auto& row : handlers)
        if (row.state == state) return &row;
    return nullptr;
}

// What entering a state does to the keyboard, the cursor and the state to return to.
enum class input_mode { polling, blocking, unchanged };
enum class cursor_mode { shown, hidden, by_emulation, unchanged };

struct state_entry {
    program_state state;
    input_mode input;
    cursor_mode cursor;
    bool records_return;  // mv_saved_state becomes the state being left
    bool redraws;         // mv_screen_dirty is set
};

constexpr state_entry entries[] = {
    {MV_STATE_CONSOLE, input_mode::polling, cursor_mode::by_emulation, false, true},
    {MV_STATE_DIALER, input_mode::polling, cursor_mode::hidden, true, true},
    {MV_STATE_CONSOLE_MENU, input_mode::polling, cursor_mode::hidden, true, true},
    {MV_STATE_INFO, input_mode::polling, cursor_mode::hidden, true, true},
    {MV_STATE_DOWNLOAD, input_mode::polling, cursor_mode::hidden, true, true},
    {MV_STATE_UPLOAD, input_mode::polling, cursor_mode::hidden, true, true},
    {MV_STATE_UPLOAD_BATCH, input_mode::polling, cursor_mode::hidden, true, true},
    {MV_STATE_SCRIPT_EXECUTE, input_mode::polling, cursor_mode::hidden, true, true},
    {MV_STATE_SCROLLBACK, input_mode::polling, cursor_mode::hidden, true, true},
    {MV_STATE_SCREENSAVER, input_mode::blocking, cursor_mode::hidden, true, true},
    {MV_STATE_FUNCTION_KEYS, input_mode::blocking, cursor_mode::hidden, true, true},
    {MV_STATE_MODEM_CONFIG, input_mode::blocking, cursor_mode::hidden, false, true},
    {MV_STATE_PHONEBOOK, input_mode::blocking, cursor_mode::hidden, false, true},
    {MV_STATE_TRANSLATE_EDITOR_8BIT, input_mode::blocking, cursor_mode::hidden, false, true},
    {MV_STATE_TRANSLATE_EDITOR_UNICODE, input_mode::blocking, cursor_mode::hidden, false, true},
    {MV_STATE_HOST, input_mode::polling, cursor_mode::shown, false, true},
    {MV_STATE_EXIT, input_mode::unchanged, cursor_mode::shown, false, false},
};
// Every other state (the protocol menus and prompts, the emulation, translate and code page menus).
constexpr state_entry other_state = {MV_STATE_INITIALIZATION, input_mode::blocking, cursor_mode::shown, false,
                                     true};

const state_entry& find_entry(program_state state) {
    for (const auto& row : entries)
        if (row.state == state) return row;
    return other_state;
}

// States that must not be locked: they run a connection or a transfer that someone is watching.
constexpr program_state never_locked[] = {
    MV_STATE_SCREENSAVER,    MV_STATE_DIALER, MV_STATE_DOWNLOAD,       MV_STATE_UPLOAD, MV_STATE_UPLOAD_BATCH,
    MV_STATE_SCRIPT_EXECUTE, MV_STATE_HOST,   MV_STATE_INITIALIZATION, MV_STATE_EXIT,
};

constexpr std::int64_t throttle_ms = 125;
// Bytes that arrive this soon after a keystroke are taken as its answer (an echo, a menu).
constexpr std::int64_t answer_ms = 500;
constexpr std::size_t password_limit = 64;

struct states_state {
    std::int64_t last_draw_ms = -1;  // the first throttled refresh draws at once
    std::int64_t last_key_ms = -1;
    bool draw_now = false;      // a keystroke, or its answer, waits to be shown
    bool key_read = false;      // the last keyboard_handler read a key (more may be waiting)
    bool keys_waiting = false;  // the last wait saw keys not yet read
    std::string typed;          // the screensaver's password attempt
    program_state locked_state = MV_STATE_INITIALIZATION;
    program_state locked_saved_state = MV_STATE_INITIALIZATION;
};
states_state state;

void apply_cursor(cursor_mode mode) {
    switch (mode) {
        case cursor_mode::shown:
            cursor_on();
            break;
        case cursor_mode::hidden:
            cursor_off();
            break;
        case cursor_mode::by_emulation:
            if (vt100_host_may_hide_cursor() && !mv_status.visible_cursor)
                cursor_off();
            else
                cursor_on();
            break;
        case cursor_mode::unchanged:
            break;
    }
}
// The main loop's own wait watches the keyboard, so its read never waits: a state whose input blocks
// waits there, where a timer or a request to end is seen as well.
keystroke read_key_now() {
    if (!mv_status.keyboard_blocks) return get_keystroke(0);
    set_blocking_input(false);
    keystroke key = get_keystroke(0);
    set_blocking_input(true);
    return key;
}
}  // namespace

void follow_host_cursor() {
    const state_entry& entry = find_entry(mv_program_state);
    if (entry.cursor == cursor_mode::by_emulation) apply_cursor(entry.cursor);
}

void switch_state(program_state new_state) {
    if (new_state == MV_STATE_SCREENSAVER && mv_program_state == MV_STATE_SCREENSAVER) return;
    if (new_state == MV_STATE_SCREENSAVER) {
        state.typed.clear();
        state.locked_state = mv_program_state;
        state.locked_saved_state = mv_saved_state;
    }
    if (new_state <= MV_STATE_EXIT) {
        const state_entry& entry = find_entry(new_state);
        if (entry.input != input_mode::unchanged) set_blocking_input(entry.input == input_mode::blocking);
        apply_cursor(entry.cursor);
        if (entry.records_return) mv_saved_state = mv_program_state;
        if (entry.redraws) mv_screen_dirty = true;
        if (new_state == MV_STATE_CONSOLE) {
            screen_clear();
            if (mv_status.split_screen) mark_split_screen_dirty();
        }
        if (new_state == MV_STATE_SCROLLBACK) scrollback_enter();
    }
    mv_program_state = new_state;
}

bool state_has_handlers(program_state state) {
    return find_handlers(state) != nullptr;
}

void dispatch_key(int key, int flags) {
    stop_music();  // a key ends the tune that plays and those queued behind it, on every screen
    const auto* row = find_handlers(mv_program_state);
    if (!row || !row->keyboard) return;
    state.last_key_ms = clock_milliseconds();
    state.draw_now = true;
    row->keyboard(key, flags);
}

void keyboard_handler() {
    state.key_read = false;
    if (screensaver_due()) {
        start_screensaver();
        return;
    }
    keystroke key = read_key_now();
    if (key.key < 0) return;
    state.key_read = true;
    mv_status.last_key_time = clock_seconds();
    dispatch_key(key.key, key.flags);
}

bool key_was_read() {
    return state.key_read;
}

void note_keys_waiting(bool waiting) {
    state.keys_waiting = waiting;
}

void note_input_arrived() {
    if (state.last_key_ms >= 0 && clock_milliseconds() - state.last_key_ms <= answer_ms)
        state.draw_now = true;
}

bool throttle_allows_draw() {
    std::int64_t now = clock_milliseconds();
    // Keys still to come (a paste) are taken first: the screen is drawn once they are all in.
    bool typing_on = state.key_read || state.keys_waiting;
    bool draw = state.last_draw_ms < 0 || now - state.last_draw_ms >= throttle_ms ||
                (state.draw_now && !typing_on) || mv_screen_dirty;
    if (draw) {
        state.last_draw_ms = now;
        state.draw_now = false;
    }
    return draw;
}

void refresh_handler() {
    const auto* row = find_handlers(mv_program_state);
    if (!row || !row->refresh) return;
    if (row->throttled && !throttle_allows_draw()) return;
    // A dialog that was drawn over TERMINAL mode (a notice at start-up) may have hidden the cursor.
    if (mv_screen_dirty) follow_host_cursor();
    row->refresh();
}

bool screensaver_due() {
    if (mv_status.screensaver_timeout <= 0 || get_option(MV_OPTION_SCREENSAVER_PASSWORD).empty())
        return false;
    for (program_state busy : never_locked)
        if (mv_program_state == busy) return false;
    return clock_seconds() - mv_status.last_key_time > mv_status.screensaver_timeout;
}

void start_screensaver() {
    if (mv_program_state == MV_STATE_SCREENSAVER) return;
    session_log("SCREENSAVER activating...\n");
    switch_state(MV_STATE_SCREENSAVER);
}

// Unlocking puts back the state to return to as well, so that a screen which returns somewhere when
// left (the function key editor, a scrollback) still returns there, not to the screensaver.
void screensaver_keyboard_handler(int key, int flags) {
    if (is_enter_key(key)) {
        if (state.typed.empty()) return;
        if (state.typed == get_option(MV_OPTION_SCREENSAVER_PASSWORD)) {
            switch_state(state.locked_state);
            mv_saved_state = state.locked_saved_state;
            session_log("SCREENSAVER ending, returning to original state %u...\n",
                        static_cast<unsigned>(state.locked_state));
        } else {
            session_log("SCREENSAVER invalid password entered.\n");
        }
        state.typed.clear();
        return;
    }
    if (is_special_key(key)) return;
    // The password is kept as UTF-8 text, so a typed character is compared in the same form.
    state.typed += utf8_encode(std::wstring(1, static_cast<wchar_t>(key)));
    if (state.typed.size() >= password_limit) state.typed.clear();
}

void screensaver_refresh() {
    screen_clear();
    screen_put_str_color_yx(HEIGHT - 1, 0, "Enter password to unlock: ", MV_COLOR_TERMINAL_HEADER_LINES);
    screen_flush();
}
