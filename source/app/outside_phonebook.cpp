// The calls that phonebook/ declares in its outside.h.
#include "phonebook/outside.h"

#include "app/main_loop.h"
#include "app/states.h"
#include "platform/signals.h"

bool phonebook_state_served(program_state state) {
    return state_has_handlers(state);
}

void phonebook_run_state(program_state state) {
    switch_state(state);
    while (mv_program_state == state && !shutdown_requested()) {
        refresh_handler();
        data_handler();
        keyboard_handler();
    }
}
