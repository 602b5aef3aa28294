// The calls that ui/ declares in its outside.h.
#include "ui/outside.h"

#include "app/states.h"
#include "core/states.h"
#include "emulation/screen.h"
#include "link/child.h"
#include "ui/screen.h"

// The screen buffer takes the new size, and the child connection's programs hear of it.
void ui_screen_resized(int old_height) {
    set_screen_size(HEIGHT, WIDTH, STATUS_HEIGHT);
    child_resize(HEIGHT - STATUS_HEIGHT, WIDTH);
    mv_screen_dirty = true;
}

void ui_redraw_behind() {
    mv_screen_dirty = true;
    refresh_handler();
}
