// Drives the Xmodem and Ymodem engine, sending or receiving, with what another side might send: blocks
// of any header, number and data with right checks (or the other flavour's check, on purpose), single
// control bytes, raw bytes between them, and time that jumps.
#include <cstdint>
#include <span>
#include <vector>

#include "core/status.h"
#include "transfer/crc16.h"
#include "transfer_harness.h"

namespace {
constexpr transfer_protocol protocols[] = {
    MV_PROTOCOL_XMODEM,      MV_PROTOCOL_XMODEM_CRC, MV_PROTOCOL_XMODEM_RELAXED, MV_PROTOCOL_XMODEM_1K,
    MV_PROTOCOL_XMODEM_1K_G, MV_PROTOCOL_YMODEM,     MV_PROTOCOL_YMODEM_G};
constexpr std::uint8_t SOH = 0x01, STX = 0x02;
constexpr std::uint8_t single_bytes[] = {0x06, 0x15, 'C', 'G', 0x04, 0x18};

bool crc_flavour(transfer_protocol protocol) {
    return protocol != MV_PROTOCOL_XMODEM && protocol != MV_PROTOCOL_XMODEM_RELAXED;
}

// One block as a sender frames it: header, number and its complement, data padded with SUB, check.
void append_block(std::vector<std::uint8_t>& out, bool one_k, std::uint8_t number,
                  std::span<const std::uint8_t> body, bool crc) {
    std::size_t size = one_k ? 1024 : 128;
    std::vector<std::uint8_t> data(body.begin(),
                                   body.begin() + static_cast<std::ptrdiff_t>(std::min(size, body.size())));
    data.resize(size, 0x1A);
    out.push_back(one_k ? STX : SOH);
    out.push_back(number);
    out.push_back(static_cast<std::uint8_t>(255 - number));
    out.insert(out.end(), data.begin(), data.end());
    if (crc) {
        std::uint16_t check = crc16_xmodem(0, data);
        out.push_back(static_cast<std::uint8_t>(check >> 8));
        out.push_back(static_cast<std::uint8_t>(check));
    } else {
        std::uint8_t sum = 0;
        for (auto b : data) sum = static_cast<std::uint8_t>(sum + b);
        out.push_back(sum);
    }
}
}  // namespace

// The first byte chooses the flavour and the direction. Then each record starts with a byte whose low
// two bits say what follows: raw bytes (a length, then that many), a block (its number either the next
// in turn or the byte that follows; a length and the data), a jump of the clock, or a run of one
// control byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_reader in{{data, size}};
    std::uint8_t first = in.byte();
    transfer_protocol protocol = protocols[first % 7];
    bool sending = first & 0x80;
    bool ymodem = protocol == MV_PROTOCOL_YMODEM || protocol == MV_PROTOCOL_YMODEM_G;
    begin_fuzz_transfer(protocol, sending);
    std::uint8_t next_number = ymodem ? 0 : 1;
    std::vector<std::uint8_t> line;
    while (!in.data.empty() && transfer_running()) {
        std::uint8_t kind = in.byte();
        switch (kind & 3) {
            case 0: {
                auto raw = in.bytes(in.byte());
                line.insert(line.end(), raw.begin(), raw.end());
                break;
            }
            case 1: {
                std::uint8_t number = kind & 0x20 ? next_number++ : in.byte();
                bool crc = crc_flavour(protocol) != bool(kind & 0x40);
                std::size_t length = in.byte();
                if (kind & 0x08) length *= 8;
                append_block(line, kind & 0x10, number, in.bytes(length), crc || (ymodem && number == 0));
                break;
            }
            case 2:
                advance_fuzz_clock(1 + (kind >> 2) % 32);
                break;
            default:
                line.insert(line.end(), 1 + (kind >> 5), single_bytes[(kind >> 2) % 6]);
                break;
        }
        pump_fuzz_transfer(line);
    }
    end_fuzz_transfer();
    return 0;
}
