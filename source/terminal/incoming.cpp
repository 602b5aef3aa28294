#include "terminal/incoming.h"

#include <array>
#include <cstring>
#include <optional>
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
#include "ui/pickers.h"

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

// The sender waits while the user says where its files go; a prompt left empty starts nothing.
void start_download(transfer_protocol protocol) {
    if (mv_transfer_path.empty()) {
        auto directory = pathname_form("Download Directory", get_option(MV_OPTION_DOWNLOAD_DIR), true, false);
        mv_screen_dirty = true;
        if (directory) mv_transfer_path = *directory;
    }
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

namespace {

// What the 8-bit input table and the strip make of received bytes.
struct received_form {
    const translate_8bit_table& table = translate_table_8bit_input;
    std::uint8_t mask = mv_status.strip_8th_bit ? 0x7F : 0xFF;
    std::uint8_t operator()(std::uint8_t raw) const { return table[raw] & mask; }
    bool changes_nothing() const {
        for (int raw = 0; raw < 256; ++raw)
            if ((*this)(std::uint8_t(raw)) != raw) return false;
        return true;
    }
};

std::uint8_t received_byte(std::uint8_t raw) {
    return received_form{}(raw);
}

void translate_received(std::span<std::uint8_t> bytes) {
    received_form form;
    if (form.changes_nothing()) return;  // the usual tables
    for (std::uint8_t& byte : bytes) byte = form(byte);
}

// The first byte from `from` on that begins either pattern as received, or the buffer's size.
std::size_t next_pattern_start(std::span<const std::uint8_t> buffer, std::size_t from) {
    std::size_t end = buffer.size();
    for (char first : {zmodem_pattern[0], kermit_pattern[0]}) {
        const void* at = std::memchr(buffer.data() + from, first, end - from);
        if (at) end = std::size_t(static_cast<const std::uint8_t*>(at) - buffer.data());
    }
    return end;
}

struct autostart_hit {
    std::size_t at;  // the byte that completed the pattern
    transfer_protocol protocol;
};

// The detectors see every byte as received_byte gives it, until one of them completes its pattern.
std::optional<autostart_hit> find_autostart(std::span<const std::uint8_t> buffer) {
    if (mv_program_state != MV_STATE_CONSOLE || mv_autostart_suppressed) return std::nullopt;
    if (!mv_status.zmodem_autostart && !mv_status.kermit_autostart) return std::nullopt;
    received_form form;
    std::array<bool, 256> could_begin{};  // by received byte, before the table
    for (int raw = 0; raw < 256; ++raw) {
        std::uint8_t byte = form(std::uint8_t(raw));
        could_begin[raw] = byte == std::uint8_t(zmodem_pattern[0]) || byte == std::uint8_t(kermit_pattern[0]);
    }
    // With the usual tables only the patterns' own first bytes begin one, and a flood of text is
    // searched for them a block at a time.
    const bool plain = form.changes_nothing();
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        // Most bytes begin neither pattern: idle detectors skip to the next one that could.
        if (state.zmodem.matched == 0 && state.kermit.matched == 0) {
            if (plain)
                i = next_pattern_start(buffer, i);
            else
                while (i < buffer.size() && !could_begin[buffer[i]]) ++i;
            if (i == buffer.size()) break;
        }
        std::uint8_t byte = form(buffer[i]);
        if (zmodem_autostart_check(byte)) return autostart_hit{i, MV_PROTOCOL_ZMODEM};
        if (kermit_autostart_check(byte)) return autostart_hit{i, MV_PROTOCOL_KERMIT};
    }
    return std::nullopt;
}

// While a script reads what arrives, its pipe's room is looked at before each byte.
std::size_t process_for_script(std::span<std::uint8_t> buffer) {
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (script_is_full()) {
            mark_dirty();
            return buffer.size() - i;
        }
        capture_raw(buffer.subspan(i, 1));
        buffer[i] = received_byte(buffer[i]);
        emulate(buffer[i]);
    }
    mark_dirty();
    return 0;
}

}  // namespace

std::size_t console_process_incoming_data(std::span<std::uint8_t> buffer) {
    if (mv_program_state == MV_STATE_SCRIPT_EXECUTE) return process_for_script(buffer);
    // The bytes before a transfer's start go to the emulation in one piece, so that runs of text take
    // its short road.
    std::optional<autostart_hit> download = find_autostart(buffer);
    std::size_t end = download ? download->at : buffer.size();
    std::size_t seen = download ? end + 1 : end;
    capture_raw(buffer.first(seen));
    translate_received(buffer.first(seen));
    emulate_bytes(buffer.first(end));
    if (download) {
        start_download(download->protocol);
        return buffer.size() - end;
    }
    mark_dirty();
    return 0;
}
