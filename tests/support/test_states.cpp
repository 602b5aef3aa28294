// The change of state for test programs without the state table: the state alone, with the redraw it
// asks for.
#include "core/states.h"

void switch_state(program_state state) {
    mv_program_state = state;
    mv_screen_dirty = true;
}
