// The calls that terminal/ declares in its outside.h.
#include "terminal/outside.h"

#include "app/main_loop.h"
#include "app/states.h"
#include "core/states.h"
#include "host/host.h"
#include "ui/outside.h"
#include "ui/screen.h"

void terminal_start_host(int type, const std::string& port) {
    switch_state(MV_STATE_HOST);
    host_start(static_cast<host_type>(type), port);
}

void terminal_end_closed_connection() {
    end_closed_connection();
}

void terminal_area_resized() {
    ui_screen_resized(HEIGHT);
}

void terminal_type_ahead(int key, int flags) {
    dispatch_key(key, flags);
}
