// Drives the Kermit engine with what another side might send: well-framed packets of any type,
// sequence and data (so that the fuzzer gets past the checks), raw bytes between them, and time that
// jumps. The first byte chooses receiving or sending and the options that shape the exchange.
#include <cstdint>
#include <span>
#include <vector>

#include "core/status.h"
#include "transfer/kermit_packet.h"
#include "transfer_harness.h"

namespace {
// The sequence number of the last packet in what the engine sent: the byte after its mark and length.
std::uint8_t sequence_of_last(const std::vector<std::uint8_t>& sent, std::uint8_t otherwise) {
    for (std::size_t i = sent.size(); i-- > 0;)
        if (sent[i] == 0x01 && i + 2 < sent.size()) return static_cast<std::uint8_t>((sent[i + 2] - 32) % 64);
    return otherwise;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool sending = data[0] & 1;
    mv_status.kermit_streaming = data[0] & 2;
    mv_status.kermit_long_packets = data[0] & 4;
    mv_status.kermit_resend = data[0] & 8;
    mv_status.kermit_robust_filename = data[0] & 16;
    mv_status.kermit_downloads_convert_text = data[0] & 32;
    begin_fuzz_transfer(MV_PROTOCOL_KERMIT, sending);

    kermit_framing framing;
    framing.long_max = KERMIT_LONG_MAX;
    std::vector<std::uint8_t> input, sent;
    std::uint8_t last_sent = 0;
    std::size_t at = 1;
    while (at + 3 <= size && transfer_running()) {
        const std::uint8_t kind = data[at], length = data[at + 2];
        std::uint8_t seq = data[at + 1];
        at += 3;
        const std::size_t n = std::min<std::size_t>(length, size - at);
        const std::span<const std::uint8_t> body(data + at, n);
        at += n;
        if (kind & 0x80) {
            input.insert(input.end(), body.begin(), body.end());  // raw bytes, damaged or not
        } else {
            // In turn: the packet the engine sent last is answered, or the one it waits for is sent.
            if (kind & 0x20) seq = static_cast<std::uint8_t>(sending ? last_sent : last_sent + 1);
            const std::uint8_t type = "SYNDFZBEAIXRTQ"[(kind & 0x1f) % 14];
            if (type == 'S' || (type == 'Y' && seq % 64 == 0))
                framing.check_type = n > 7 && (body[7] == '2' || body[7] == '3') ? body[7] - '0' : 1;
            kermit_frame(seq % 64, type, body,
                         type == 'S' || (type == 'Y' && seq % 64 == 0) ? 1 : framing.check_type, framing,
                         input);
        }
        if (kind & 0x40) advance_fuzz_clock(6);
        sent.clear();
        pump_fuzz_transfer(input, &sent);
        last_sent = sequence_of_last(sent, last_sent);
    }
    end_fuzz_transfer();
    return 0;
}
