// The calls that phonebook/ makes upward, defined in app/.
#pragma once

#include "core/states.h"

// True when this build has a screen for `state`.
bool phonebook_state_served(program_state state);
// Switches to `state` and runs the main loop until that state is left, as a form that opens another
// screen waits for it.
void phonebook_run_state(program_state state);
