// The calls that ui/ declares in its outside.h.
#include "ui/outside.h"

#include "app/states.h"
#include "core/states.h"

void ui_screen_resized(int old_height) {}

void ui_redraw_behind() {
    mv_screen_dirty = true;
    refresh_handler();
}
