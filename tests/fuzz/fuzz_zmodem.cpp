// Drives the Zmodem engine, sending or receiving, with what another side might send: headers of every
// type in the hex and both binary forms and subpackets with every end code, each with its right CRC so
// that the fuzzer reaches the states behind them, raw bytes between them, and time that jumps.
#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/status.h"
#include "transfer/zmodem_frame.h"
#include "transfer_harness.h"

using namespace zmodem;

namespace {
// The side the fuzzer plays: the CRC width of its last header and how far its file data has gone, so
// that a ZDATA can name the position the receiver expects.
struct peer {
    bool crc32 = false;
    std::uint32_t position = 0;
    escape_map map = make_escape_map(0);
};

void add_header(fuzz_reader& in, std::uint8_t kind, peer& side, std::vector<std::uint8_t>& line) {
    std::uint8_t type = in.byte() % (last_frame_type + 1);
    header frame;
    frame.type = type;
    if (kind & 0x10) {
        // ZCRC answers with the check of the part that the receiver holds; others name the position.
        const auto& held = resumable_text();
        auto check = ::crc32(::crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(held.data()),
                             static_cast<uInt>(held.size()));
        frame = position_header(type, type == ZCRC ? static_cast<std::uint32_t>(check) : side.position);
    } else {
        auto args = in.bytes(4);
        for (std::size_t i = 0; i < args.size(); ++i) frame.args[i] = args[i];
    }
    if (type == ZFILE) side.position = 0;
    auto form = static_cast<header_form>((kind >> 2) % 3);
    side.crc32 = form == header_form::binary32;
    append_header(line, frame, form, side.map);
}

void add_subpacket(fuzz_reader& in, std::uint8_t kind, peer& side, std::vector<std::uint8_t>& line) {
    static constexpr std::uint8_t ends[] = {ZCRCE, ZCRCG, ZCRCQ, ZCRCW};
    std::size_t length = in.byte();
    if (kind & 0x20) length *= 16;
    std::vector<std::uint8_t> body;
    if (kind & 0x10) {
        // Offers the file that the receiver holds part of, as one larger than that part.
        std::string offer = std::string("a", 2) + std::to_string(resumable_text().size() + length) + " 0";
        body.assign(offer.begin(), offer.end());
        body.push_back(0);
    } else {
        auto data = in.bytes(length);
        body.assign(data.begin(), data.end());
    }
    bool crc32 = side.crc32 != bool(kind & 0x40);
    append_subpacket(line, body, ends[(kind >> 2) % 4], crc32, side.map);
    side.position += static_cast<std::uint32_t>(body.size());
}
}  // namespace

// The first byte chooses the direction and the options that change the engine's path; then each record
// starts with a byte whose low two bits say what follows: raw bytes, a header (its type, then its four
// argument bytes unless it names the position so far), a subpacket (a length, then the data, or an
// offer of the part-received file), or a jump of the clock.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_reader in{{data, size}};
    std::uint8_t first = in.byte();
    mv_status.zmodem_escape_ctrl = first & 2;
    mv_status.zmodem_zchallenge = first & 4;
    begin_fuzz_transfer(MV_PROTOCOL_ZMODEM, first & 1);
    peer side;
    std::vector<std::uint8_t> line;
    while (!in.data.empty() && transfer_running()) {
        std::uint8_t kind = in.byte();
        switch (kind & 3) {
            case 0: {
                auto raw = in.bytes(in.byte());
                line.insert(line.end(), raw.begin(), raw.end());
                break;
            }
            case 1:
                add_header(in, kind, side, line);
                break;
            case 2:
                add_subpacket(in, kind, side, line);
                break;
            default:
                advance_fuzz_clock(1 + (kind >> 2) % 32);
                break;
        }
        pump_fuzz_transfer(line);
    }
    end_fuzz_transfer();
    return 0;
}
