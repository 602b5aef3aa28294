#include "terminal/incoming.h"

#include <string_view>

#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "core/translate.h"
#include "emulation/emulation.h"
#include "emulation/screen.h"
#include "terminal/capture.h"
#include "terminal/console.h"
#include "transfer/transfer.h"

bool mv_autostart_suppressed = false;

namespace {
// '?' matches any byte. The beginning of a hexadecimal ZRQINIT header (ZDLE stands in the third
// place), and of a Kermit Send-Init with sequence 0 and the usual PADC, EOL and QCTL.
constexpr std::string_view zmodem_pattern = "**?B0000000000";
constexpr std::string_view kermit_pattern{"\001? S???@-#", 10};

struct detector {
    std::string_view pattern;
    std::size_t matched = 0;
};

struct incoming_state {
    detector zmodem{zmodem_pattern};
    detector kermit{kermit_pattern};
};
incoming_state state;

bool feed(detector& d, bool enabled, std::uint8_t byte) {
    if (mv_autostart_suppressed || !enabled) return false;
    char want = d.pattern[d.matched];
    if (want == '?' || static_cast<std::uint8_t>(want) == byte) {
        if (++d.matched < d.pattern.size()) return false;
        d.matched = 0;
        return true;
    }
    // The byte that broke a match does not begin a new one.
    d.matched = 0;
    return false;
}

void start_download(transfer_protocol protocol) {
    if (mv_transfer_path.empty()) mv_transfer_path = get_option(MV_OPTION_DOWNLOAD_DIR);
    if (mv_transfer_path.empty()) return;
    mv_transfer_stats.protocol = protocol;
    switch_state(MV_STATE_DOWNLOAD);
    start_file_transfer();
}

bool script_is_full() {
    return mv_program_state == MV_STATE_SCRIPT_EXECUTE && mv_status.script_running &&
           !mv_status.script_paused && mv_status.script_output_full;
}

void emulate(std::uint8_t byte) {
    char32_t ch = 0;
    emulation_status status = terminal_emulator(byte, ch);
    while (status != MV_EMUL_STATUS_NOTHING) {
        print_character(ch);
        if (status == MV_EMUL_STATUS_CHAR) break;
        status = terminal_emulator(0xFF, ch);
    }
}

void mark_dirty() {
    mv_screen_dirty = true;
    if (mv_status.split_screen) mark_split_screen_dirty();
}
}  // namespace

bool zmodem_autostart_check(std::uint8_t byte) {
    return feed(state.zmodem, mv_status.zmodem_autostart, byte);
}

bool kermit_autostart_check(std::uint8_t byte) {
    return feed(state.kermit, mv_status.kermit_autostart, byte);
}

void zmodem_autostart_reset() {
    state.zmodem.matched = 0;
}

void kermit_autostart_reset() {
    state.kermit.matched = 0;
}

std::size_t console_process_incoming_data(std::span<std::uint8_t> buffer) {
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (script_is_full()) {
            mark_dirty();
            return buffer.size() - i;
        }
        capture_raw(buffer.subspan(i, 1));
        std::uint8_t byte = translate_8bit_input(buffer[i]);
        if (mv_status.strip_8th_bit) byte &= 0x7F;
        buffer[i] = byte;
        if (mv_program_state == MV_STATE_CONSOLE) {
            bool zmodem = zmodem_autostart_check(byte);
            if (zmodem || kermit_autostart_check(byte)) {
                start_download(zmodem ? MV_PROTOCOL_ZMODEM : MV_PROTOCOL_KERMIT);
                return buffer.size() - i;
            }
        }
        emulate(byte);
    }
    mark_dirty();
    return 0;
}
