// The dispatcher: each received byte goes to the current emulation's byte function.
#include <string>

#include "core/codepage.h"
#include "emulation/ansi.h"
#include "emulation/avatar.h"
#include "emulation/debug_dump.h"
#include "emulation/emulation.h"
#include "emulation/screen.h"
#include "emulation/tty.h"
#include "emulation/vt100.h"
#include "emulation/vt52.h"

emulation_buffer mv_emul_buffer;
std::string mv_emul_repeat;
std::uint64_t mv_emul_bytes_in = 0;

namespace {

struct dispatcher_state {
    // The status last returned; MORE means that the next call continues the output and brings no
    // received byte.
    emulation_status last = MV_EMUL_STATUS_NOTHING;
};
dispatcher_state dispatcher;

emulation_function byte_function(emulation_type emulation) {
    switch (emulation) {
        case MV_EMUL_DEBUG:
            return debug_emulation;
        case MV_EMUL_ANSI:
            return ansi;
        case MV_EMUL_VT52:
            return vt52;
        case MV_EMUL_AVATAR:
            return avatar;
        default:
            return is_vt100_family(emulation) ? vt100 : tty;
    }
}

// The short road for a run of plain text, where the emulation has one.
std::size_t print_run(std::span<const unsigned char> bytes) {
    if (is_vt100_family(mv_status.emulation)) return vt100_print_run(bytes);
    if (mv_status.emulation == MV_EMUL_ANSI) return ansi_print_run(bytes);
    if (mv_status.emulation == MV_EMUL_AVATAR) return avatar_print_run(bytes);
    return 0;
}

// Runs one byte through the current emulation; a REPEAT is replayed here.
emulation_status run_byte(unsigned char byte, char32_t& out) {
    if (mv_emul_buffer.n > 126) {
        emul_buffer_clear();
        dispatcher.last = MV_EMUL_STATUS_NOTHING;
    }
    emulation_status status = byte_function(mv_status.emulation)(byte, out);
    if (status != MV_EMUL_STATUS_REPEAT) return status;
    std::string replay;
    // Takes the list out before replaying it, because the byte function may write to
    // mv_emul_repeat while the loop is still reading.
    replay.swap(mv_emul_repeat);
    // A sequence shown as text inside the list is shown whole; a repeat inside the list is dropped, so
    // the work stays within the list's own bound.
    for (unsigned char b : replay) {
        // Replayed bytes do not pass through terminal_emulator, so its limit on the buffer is
        // applied here too.
        if (mv_emul_buffer.n > 126) emul_buffer_clear();
        char32_t c = 0;
        emulation_status replayed = byte_function(mv_status.emulation)(b, c);
        while (replayed == MV_EMUL_STATUS_CHAR || replayed == MV_EMUL_STATUS_MORE) {
            print_character(c);
            if (replayed == MV_EMUL_STATUS_CHAR) break;
            // Asks for the rest of the output at once, so that the next replayed byte is not taken
            // as "continue".
            replayed = byte_function(mv_status.emulation)(0xFF, c);
        }
    }
    mv_emul_repeat.clear();
    out = 1;
    return MV_EMUL_STATUS_NOTHING;
}

}  // namespace

void emul_buffer_clear() {
    mv_emul_buffer.n = 0;
    mv_emul_buffer.i = 0;
}

void emul_buffer_put(unsigned char byte) {
    if (mv_emul_buffer.n < int(mv_emul_buffer.bytes.size())) mv_emul_buffer.bytes[mv_emul_buffer.n++] = byte;
}

emulation_status terminal_emulator(unsigned char byte, char32_t& out) {
    // emul_buffer_put drops bytes silently once 128 are held, so a sequence without an end is
    // given up here at 127.
    if (mv_emul_buffer.n > 126) {
        emul_buffer_clear();
        dispatcher.last = MV_EMUL_STATUS_NOTHING;
    }
    if (dispatcher.last == MV_EMUL_STATUS_MORE) {
        // Avatar produces its own continued output, so the call goes to its byte function and not
        // to the buffer.
        if (mv_status.emulation == MV_EMUL_AVATAR) return dispatcher.last = run_byte(byte, out);
        if (mv_emul_buffer.i < mv_emul_buffer.n) {
            out = codepage_map_char(mv_emul_buffer.bytes[mv_emul_buffer.i++]);
            // The last held byte still returns MORE, so one more call follows. With two bytes
            // held, two calls give characters and the third finds the buffer empty and returns
            // NOTHING.
            if (mv_emul_buffer.i >= mv_emul_buffer.n) emul_buffer_clear();
            return dispatcher.last = MV_EMUL_STATUS_MORE;
        }
        out = 0;
        emul_buffer_clear();
        return dispatcher.last = MV_EMUL_STATUS_NOTHING;
    }
    // Reached only by received bytes, as the continuing calls have returned above.
    mv_emul_bytes_in++;
    switch (mv_status.emulation) {
        case MV_EMUL_TTY:
        case MV_EMUL_ANSI:
        case MV_EMUL_VT52:
            // CR and LF are carried out before the byte function sees them, so in these emulations
            // they move the cursor even in the middle of a sequence and leave the collected bytes
            // as they are.
            if (byte == '\r') {
                cursor_carriage_return();
                return dispatcher.last = MV_EMUL_STATUS_NOTHING;
            }
            if (byte == '\n') {
                cursor_linefeed(false);
                return dispatcher.last = MV_EMUL_STATUS_NOTHING;
            }
            break;
        default:
            break;
    }
    return dispatcher.last = run_byte(byte, out);
}

// Tries the short road at each position and falls back to one byte through terminal_emulator,
// draining that byte's output before the next is read.
void emulate_bytes(std::span<const unsigned char> bytes) {
    for (std::size_t i = 0; i < bytes.size(); i++) {
        if (dispatcher.last != MV_EMUL_STATUS_MORE) {
            std::size_t run = print_run(bytes.subspan(i));
            if (run > 0) {
                // The short road bypasses terminal_emulator, so its bytes are counted here.
                mv_emul_bytes_in += run;
                // The loop adds the last one: a run of 5 at index 10 sets i to 14, and the next
                // pass starts at 15.
                i += run - 1;
                continue;
            }
        }
        char32_t out = 0;
        emulation_status status = terminal_emulator(bytes[i], out);
        while (status != MV_EMUL_STATUS_NOTHING) {
            print_character(out);
            // CHAR is complete with this character; only MORE asks for another call.
            if (status == MV_EMUL_STATUS_CHAR) break;
            status = terminal_emulator(0xFF, out);
        }
    }
}

void reset_emulation() {
    emul_buffer_clear();
    // A MORE left over here would make the next received byte count as "continue" and be lost.
    dispatcher = {};
    mv_emul_repeat.clear();
    mv_current_color = mv_normal_color;
    ansi_reset();
    vt52_reset();
    avatar_reset();
    vt100_reset();
    debug_reset();
    mv_emulation_right_margin = -1;
    mv_status.scroll_region_top = 0;
    // The region becomes the whole screen, from row 0 to the bottom row.
    mv_status.scroll_region_bottom = screen_bottom();
    mv_status.reverse_video = false;
    mv_status.origin_mode = false;
    mv_status.hard_backspace = default_hard_backspace(mv_status.emulation);
}
