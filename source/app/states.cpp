#include "app/states.h"

#include "core/states.h"
#include "terminal/command_menu.h"
#include "terminal/commands.h"
#include "terminal/console.h"
#include "terminal/scrollback_viewer.h"

namespace {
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
    {MV_STATE_INITIALIZATION, nullptr, nullptr, false},
    {MV_STATE_CONSOLE, console_keyboard_handler, [] { console_refresh(true); }, true},
    {MV_STATE_CONSOLE_MENU, console_menu_keyboard_handler, console_menu_refresh, false},
    {MV_STATE_INFO, console_info_keyboard_handler, console_info_refresh, false},
    {MV_STATE_SCROLLBACK, scrollback_keyboard_handler, scrollback_refresh, false},
};

const state_handlers* find_handlers(program_state state) {
    for (const auto& row : handlers)
        if (row.state == state) return &row;
    return nullptr;
}
}  // namespace

void switch_state(program_state state) {
    mv_program_state = state;
    mv_screen_dirty = true;
}

void keyboard_handler() {}

void refresh_handler() {
    const auto* row = find_handlers(mv_program_state);
    if (row && row->refresh) row->refresh();
}
