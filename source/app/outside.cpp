// The calls that core/ declares in its outside.h.
#include "core/outside.h"

#include <cstdio>

#include "core/states.h"

void core_notice(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void switch_state(program_state state) {
    mv_program_state = state;
    mv_screen_dirty = true;
}
