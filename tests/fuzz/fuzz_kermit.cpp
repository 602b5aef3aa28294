// Drives the Kermit engine with what another side might send: well-framed packets of any type,
// sequence and data (so that the fuzzer gets past the checks), raw bytes between them, and time that
// jumps. The first byte chooses receiving or sending; the output buffer must never overflow and the
// engine must never stall with room to spare.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/states.h"
#include "core/status.h"
#include "platform/clock.h"
#include "transfer/kermit_packet.h"
#include "transfer/outside.h"
#include "transfer/transfer.h"

void transfer_notice(std::string_view) {}
void transfer_log(std::string_view) {}
void transfer_play_tune(bool) {}
void transfer_write_now(std::span<const std::uint8_t>) {}
void transfer_show_terminal() {}
std::size_t transfer_show_received(std::span<std::uint8_t>) {
    return 0;
}
void transfer_window_refresh() {}
void switch_state(program_state state) {
    mv_program_state = state;
}

namespace {

const std::filesystem::path& directory() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-kermit-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        std::ofstream(std::filesystem::path(pattern) / "upload.bin") << std::string(5000, 'u');
        return std::filesystem::path(pattern);
    }();
    return path;
}

void pump(std::vector<std::uint8_t>& input) {
    std::vector<std::uint8_t> output(4096, 0);
    std::size_t output_n = 0;
    for (int calls = 0; calls < 64; ++calls) {
        const std::size_t before = output_n;
        std::size_t remaining = 0;
        protocol_process_data(input, remaining, output, output_n);
        if (output_n > output.size() || remaining > input.size()) std::abort();
        input.erase(input.begin(), input.end() - static_cast<long>(remaining));
        if (output_n == before) break;
        if (output_n > output.size() / 2) output_n = 0;  // as if written out
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    clock_freeze(1700000000LL * 1000000);
    const bool sending = data[0] & 1;
    mv_status.kermit_streaming = data[0] & 2;
    mv_status.kermit_long_packets = data[0] & 4;
    mv_status.kermit_resend = data[0] & 8;
    for (const auto& entry : std::filesystem::directory_iterator(directory()))
        if (entry.path().filename() != "upload.bin") std::filesystem::remove_all(entry.path());
    mv_transfer_stats.protocol = MV_PROTOCOL_KERMIT;
    if (sending) {
        set_upload_file_list({*read_file_info((directory() / "upload.bin").string())});
        mv_program_state = MV_STATE_UPLOAD_BATCH;
    } else {
        mv_transfer_path = directory().string();
        mv_program_state = MV_STATE_DOWNLOAD;
    }
    start_file_transfer();

    kermit_framing framing;
    framing.long_max = KERMIT_LONG_MAX;
    std::vector<std::uint8_t> input;
    std::size_t at = 1;
    while (at + 3 <= size && transfer_running()) {
        const std::uint8_t kind = data[at], seq = data[at + 1], length = data[at + 2];
        at += 3;
        const std::size_t n = std::min<std::size_t>(length, size - at);
        const std::span<const std::uint8_t> body(data + at, n);
        at += n;
        if (kind & 0x80) {
            input.insert(input.end(), body.begin(), body.end());  // raw bytes, damaged or not
        } else {
            const std::uint8_t type = "SYNDFZBEAIXRTQ"[kind % 14];
            if (type == 'S' || (type == 'Y' && seq % 64 == 0))
                framing.check_type = n > 7 && body[7] == '3' ? 3 : 1;
            kermit_frame(seq % 64, type, body,
                         type == 'S' || (type == 'Y' && seq % 64 == 0) ? 1 : framing.check_type, framing,
                         input);
        }
        if (kind & 0x40) clock_advance(6 * 1000000);
        pump(input);
    }
    if (transfer_running()) cancel_file_transfer();
    clock_thaw();
    return 0;
}
