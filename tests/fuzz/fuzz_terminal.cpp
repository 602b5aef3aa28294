// Plays the remote side of a TERMINAL mode session: its bytes pass the input table, the autostart
// detectors and the emulation, and a Zmodem or Kermit download they start by themselves runs to its
// end on what follows. The cursor stays inside the screen, and nothing lands outside the download
// directory.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/emulation.h"
#include "emulation/screen.h"
#include "fuzz_scratch.h"
#include "platform/clock.h"
#include "terminal/incoming.h"
#include "terminal/transfer_window.h"
#include "transfer/transfer.h"

namespace {
namespace fs = std::filesystem;

struct terminal_setup {
    fs::path root, download;
};

const terminal_setup& setup() {
    static const terminal_setup made = [] {
        std::setlocale(LC_ALL, "C.UTF-8");
        terminal_setup s;
        s.root = make_fuzz_directory("fuzz-terminal");
        s.download = s.root / "download";
        fs::create_directory(s.download);
        return s;
    }();
    static const int cleaned = std::atexit([] { fs::remove_all(setup().root); });
    (void)cleaned;
    return made;
}

bool in_transfer() {
    return mv_program_state == MV_STATE_DOWNLOAD;
}

void check_screen() {
    if (mv_status.cursor_x < 0 || mv_status.cursor_x >= screen_width() || mv_status.cursor_y < 0 ||
        mv_status.cursor_y > screen_bottom())
        fuzz_fail("cursor outside the screen");
}

void check_directory(const terminal_setup& s) {
    for (const auto& entry : fs::directory_iterator(s.root))
        if (entry.path() != s.download)
            fuzz_fail("written outside the download directory: " + entry.path().string());
    for (const auto& entry : fs::directory_iterator(s.download))
        if (!entry.is_regular_file() || entry.is_symlink())
            fuzz_fail("not a plain file: " + entry.path().string());
}

// What the main loop does with the bytes kept from the remote side, in the state it is in; what is
// not taken waits for the next pass.
void take(std::vector<std::uint8_t>& pending, const terminal_setup& s) {
    std::vector<std::uint8_t> output(4096);
    for (int passes = 0; passes < 16 && !pending.empty(); ++passes) {
        std::size_t left = 0;
        if (mv_program_state == MV_STATE_CONSOLE) {
            mv_transfer_path = s.download.string();  // where the user would say the files go
            left = console_process_incoming_data(pending);
        } else if (in_transfer()) {
            std::size_t output_n = 0;
            left = pending.size();
            protocol_process_data(pending, left, output, output_n);
        } else {
            fuzz_fail("left TERMINAL mode for state " + std::to_string(mv_program_state));
        }
        if (left > pending.size()) fuzz_fail("more bytes left than given");
        pending.erase(pending.begin(), pending.end() - static_cast<std::ptrdiff_t>(left));
        check_screen();
    }
}

// The transfer window goes back to TERMINAL mode a few seconds after a transfer has ended.
void settle() {
    for (int i = 0; i < 4 && in_transfer() && !transfer_running(); ++i) {
        clock_advance(2 * 1000000LL);
        mv_screen_dirty = false;
        protocol_transfer_refresh();
    }
}
}  // namespace

// The first byte chooses the emulation and whether the detectors are on; then each record is a length
// byte (0 lets the clock jump five seconds) and that many bytes from the remote side.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto& s = setup();
    for (const auto& entry : fs::directory_iterator(s.download)) fs::remove_all(entry.path());
    clock_freeze(1700000000LL * 1000000);
    mv_status = {};
    mv_status.sound = false;
    mv_status.emulation = static_cast<emulation_type>(data[0] % MV_EMUL_COUNT);
    mv_status.zmodem_autostart = mv_status.kermit_autostart = !(data[0] & 0x80);
    mv_program_state = MV_STATE_CONSOLE;
    set_screen_size(25, 80, 1);
    clear_screen_buffer();
    reset_emulation();
    std::vector<std::uint8_t> pending;
    std::size_t at = 1;
    while (at < size) {
        std::size_t length = data[at++];
        if (length == 0) clock_advance(5 * 1000000LL);
        length = std::min(length, size - at);
        pending.insert(pending.end(), data + at, data + at + length);
        at += length;
        take(pending, s);
        settle();
    }
    if (transfer_running()) cancel_file_transfer();
    settle();
    if (mv_program_state != MV_STATE_CONSOLE) fuzz_fail("TERMINAL mode did not come back after a transfer");
    clock_thaw();
    check_directory(s);
    return 0;
}
