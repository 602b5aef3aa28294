// Feeds any bytes to every emulation, with window resizes in between, and checks that the cursor and
// the scroll region stay inside the buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "core/status.h"
#include "emulation/emulation.h"
#include "emulation/screen.h"

namespace {
void fail(const char* what) {
    std::fprintf(stderr, "%s: cursor %d,%d region %d-%d screen %dx%d\n", what, mv_status.cursor_y,
                 mv_status.cursor_x, mv_status.scroll_region_top, mv_status.scroll_region_bottom,
                 screen_bottom() + 1, screen_width());
    std::abort();
}

void check_invariants() {
    int rows = screen_bottom() + 1;
    if (mv_status.cursor_x < 0 || mv_status.cursor_x >= screen_width() || mv_status.cursor_y < 0 ||
        mv_status.cursor_y >= rows)
        fail("cursor outside the screen");
    if (mv_status.scroll_region_top < 0 || mv_status.scroll_region_bottom >= rows ||
        mv_status.scroll_region_top > mv_status.scroll_region_bottom)
        fail("scroll region outside the screen");
    (void)current_line();
}
}  // namespace

// The first byte picks the emulation; the second the scrollback limit. Then 0xFE followed by two bytes
// resizes the window to those rows and columns; everything else is received data.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    mv_status = {};
    mv_status.emulation = static_cast<emulation_type>(data[0] % MV_EMUL_COUNT);
    mv_status.scrollback_max_lines = data[1] % 64;
    set_screen_size(25, 80, 1);
    clear_screen_buffer();
    reset_emulation();
    std::span<const std::uint8_t> rest(data + 2, size - 2);
    while (!rest.empty()) {
        std::size_t run = 0;
        while (run < rest.size() && rest[run] != 0xFE) ++run;
        emulate_bytes(rest.first(run));
        check_invariants();
        rest = rest.subspan(run);
        if (rest.size() >= 3) {
            set_screen_size(1 + rest[1] % 250, 1 + rest[2] % 250, rest[1] & 1);
            check_invariants();
            rest = rest.subspan(3);
        } else if (!rest.empty()) {
            rest = rest.subspan(1);
        }
    }
    return 0;
}
