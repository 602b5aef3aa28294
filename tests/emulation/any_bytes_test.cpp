// Every emulation fed whatever a host might send, whole and a byte at a time, on a screen that changes
// size now and then: the cursor stays on the screen and nothing outgrows its line or its buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emulation/emulation.h"
#include "emulation/screen.h"
#include "expect_screens.h"
#include "screen_support.h"

namespace {
// Mostly the bytes that start and fill sequences, so that deep states are reached.
const std::vector<std::string> eight_bit_pieces = {
    "\033[", ";", "0", "1", "2",  "5",  "9",      "9999999999", "\x16", "\x19", "\x01", "\x08", "m",
    "H",     "J", "K", "M", "\r", "\n", "\033[M", "\033[MF",    "\x0e", "\x1b", "s",    "u",    "A",
};
const std::vector<std::string> vt100_pieces = {
    "\033[",    "\033]",    "\033P",      "\033(",       "\033#8",
    "\033[?",   ";",        "9999999999", "\033[?1049h", "\xe4\xb8\xad",
    "\xcc\x81", "\r\n",     "\033[1;3r",  "\033[?6h",    "\033[4h",
    "\033[?3h", "\033[?3l", "\033c",      "m",           "H",
    "J",        "L",        "M",          "P",           "@",
    "b",        "r",        "\x9b",       "\033[?2l",    "\033<",
    "\033Y",    "\033#6",
};

// Stops at the first piece that leaves the screen insane; a row that fails leaves the others to run.
void feed_any_bytes(emulation_type emulation, const std::vector<std::string>& pieces) {
    start_screen(emulation, 40, 10);
    mv_status.ansi_music = true;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245 + 12345; };
    for (int i = 0; i < 20000; i++) {
        unsigned r = next() >> 8;
        // A quarter of the pieces are any byte at all.
        std::string bytes = r % 4 == 0 ? std::string(1, char(r >> 4)) : pieces[(r >> 4) % pieces.size()];
        if (r & 0x100000)
            feed(bytes);
        else
            feed_bytewise(bytes);
        if (i % 2000 == 0) set_screen_size(int(next() % 30) + 1, int(next() % 60) + 1, 1);
        ASSERT_GE(mv_status.cursor_y, 0) << i;
        ASSERT_LE(mv_status.cursor_y, screen_bottom()) << i;
        ASSERT_GE(mv_status.cursor_x, 0) << i;
        ASSERT_LT(mv_status.cursor_x, screen_width()) << i;
        ASSERT_LE(current_line().length, MV_MAX_LINE_LENGTH) << i;
        ASSERT_LE(mv_emul_buffer.n, 127) << i;
    }
}
}  // namespace

TEST(Emulations, AnyBytesLeaveTheCursorInsideTheScreen) {
    struct row {
        emulation_type emulation;
        const std::vector<std::string>& pieces;
    } rows[] = {
        {MV_EMUL_ANSI, eight_bit_pieces},   {MV_EMUL_AVATAR, eight_bit_pieces},
        {MV_EMUL_VT52, eight_bit_pieces},   {MV_EMUL_VT100, vt100_pieces},
        {MV_EMUL_VT102, vt100_pieces},      {MV_EMUL_VT220, vt100_pieces},
        {MV_EMUL_LINUX, vt100_pieces},      {MV_EMUL_XTERM, vt100_pieces},
        {MV_EMUL_XTERM_UTF8, vt100_pieces}, {MV_EMUL_TTY, eight_bit_pieces},
    };
    for (const auto& [emulation, pieces] : rows) {
        SCOPED_TRACE(emulation);
        feed_any_bytes(emulation, pieces);
    }
}
