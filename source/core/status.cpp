/*
 * Holds the program-wide globals; reset_status restores the record and the current state, not the
 * redraw flag.
 */
#include "core/status.h"

#include "core/states.h"

status_record mv_status;
program_state mv_program_state = MV_STATE_INITIALIZATION;
program_state mv_saved_state = MV_STATE_INITIALIZATION;
bool mv_screen_dirty = true;

void reset_status() {
    mv_program_state = MV_STATE_INITIALIZATION;
    mv_status = {};
}
