/*
 * Checks emulations against tables of input and expected screens. Each case runs twice on a newly
 * started screen, once through emulate_bytes and once through terminal_emulator byte by byte, so
 * the two roads must agree. The feeds act on shared state, so start_screen comes first.
 */
#include "expect_screens.h"

#include <gtest/gtest.h>

#include "emulation/emulation.h"
#include "emulation/screen.h"
#include "outside.h"
#include "screen_support.h"

void feed(const std::string& bytes) {
    emulate_bytes({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

void feed_bytewise(const std::string& bytes) {
    for (unsigned char byte : bytes) {
        char32_t out = 0;
        emulation_status status = terminal_emulator(byte, out);
        // One byte can yield several characters: CHAR marks the last, and any other status but
        // NOTHING means more are waiting, fetched by calls with 0xFF.
        while (status != MV_EMUL_STATUS_NOTHING) {
            print_character(out);
            if (status == MV_EMUL_STATUS_CHAR) break;
            status = terminal_emulator(0xFF, out);
        }
    }
}

void expect_screens(emulation_type emulation, const std::vector<screen_case>& cases, int columns, int rows) {
    for (const screen_case& c : cases) {
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(c.name + (bytewise ? " (a byte at a time)" : ""));
            start_screen(emulation, columns, rows);
            if (bytewise)
                feed_bytewise(c.input);
            else
                feed(c.input);
            EXPECT_EQ(screen_text(), c.rows);
            if (c.cursor_row >= 0) {
                EXPECT_EQ(mv_status.cursor_y, c.cursor_row);
            }
            if (c.cursor_column >= 0) {
                EXPECT_EQ(mv_status.cursor_x, c.cursor_column);
            }
            EXPECT_EQ(recorded.replies, c.replies);
        }
    }
}
