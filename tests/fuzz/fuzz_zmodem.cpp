// Drives the Zmodem engine, sending or receiving, with what another side might send: headers of every
// type in the hex and both binary forms and subpackets with every end code, each with its right CRC so
// that the fuzzer reaches the states behind them, raw bytes between them, and time that jumps.
//
// Receiving from an honest sender (one that sends its file's true bytes at the positions it names, and
// its true size at the end), every file the engine calls complete must be that file: so the sender's
// file is one stream of bytes, the same for every name, and the engine marks a complete file with the
// modification time that the offer announced.
#include <zlib.h>

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/status.h"
#include "transfer/zmodem_frame.h"
#include "transfer_harness.h"

using namespace zmodem;

namespace {
namespace fs = std::filesystem;

// The sender's file at `offset`: the part the receiver already holds of "a", then a pattern.
std::uint8_t file_byte(std::size_t offset) {
    return offset < resumable_text().size() ? static_cast<std::uint8_t>(resumable_text()[offset])
                                            : static_cast<std::uint8_t>(offset * 13 + offset / 251);
}

std::vector<std::uint8_t> file_bytes(std::size_t from, std::size_t to) {
    return honest_bytes(file_byte, from, to);
}

// The side the fuzzer plays: the CRC width of its last header and how far its file data has gone, so
// that a ZDATA can name the position the receiver expects; as an honest sender, also what it offered.
struct peer {
    bool honest = false;
    bool crc32 = false;
    std::uint32_t position = 0;
    escape_map map = make_escape_map(0);
    std::string name = "a";
    std::uint32_t size = 0;
    std::map<std::string, std::set<std::size_t>> offered;  // the sizes offered under each name
};

std::uint32_t honest_position(fuzz_reader& in, std::uint8_t type, std::uint8_t kind, peer& side) {
    if (type == ZEOF) return side.size;
    if (type == ZCRC) {
        // The check of as much of the file as the receiver holds under that name.
        std::error_code error;
        auto held = fs::file_size(transfer_scratch().download / side.name, error);
        auto bytes = file_bytes(0, error ? 0 : static_cast<std::size_t>(held));
        return static_cast<std::uint32_t>(
            ::crc32(::crc32(0, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
    }
    if (type == ZDATA && !(kind & 0x10)) {
        auto wanted = in.bytes(2);
        std::uint32_t at = wanted.size() == 2 ? (wanted[0] | wanted[1] << 8) : 0;
        side.position = std::min(at, side.size);
    }
    return side.position;
}

void add_header(fuzz_reader& in, std::uint8_t kind, peer& side, std::vector<std::uint8_t>& line) {
    std::uint8_t type = in.byte() % (last_frame_type + 1);
    header frame;
    frame.type = type;
    if (side.honest) {
        frame = position_header(type, honest_position(in, type, kind, side));
    } else if (kind & 0x10) {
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
        // Offers the file that the receiver holds part of, as one larger than that part (or, honestly,
        // under another name too).
        side.name = side.honest && (kind & 0x80) ? "b" : "a";
        side.size = static_cast<std::uint32_t>(resumable_text().size() + length);
        side.offered[side.name].insert(side.size);
        std::string offer =
            side.name + '\0' + std::to_string(side.size) + " " + (side.honest ? "11145401322" : "0");
        body.assign(offer.begin(), offer.end());
        body.push_back(0);
        append_subpacket(line, body, ends[(kind >> 2) % 4], side.crc32, side.map);
        side.position = 0;
        return;
    } else if (side.honest) {
        body = file_bytes(side.position, std::min<std::size_t>(side.position + length, side.size));
    } else {
        auto data = in.bytes(length);
        body.assign(data.begin(), data.end());
    }
    // An honest sender's subpackets carry the CRC of their header; the others may carry the wrong one.
    bool crc32 = side.crc32 != (!side.honest && (kind & 0x40));
    append_subpacket(line, body, ends[(kind >> 2) % 4], crc32, side.map);
    side.position += static_cast<std::uint32_t>(body.size());
}
}  // namespace

// The first byte chooses the direction, an honest sender, and the options that change the engine's
// path; then each record starts with a byte whose low two bits say what follows: raw bytes (never from
// an honest sender), a header (its type, then its four argument bytes unless it names the position so
// far), a subpacket (a length, then the data, or an offer of the part-received file), or a jump of the
// clock.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_reader in{{data, size}};
    std::uint8_t first = in.byte();
    mv_status.zmodem_escape_ctrl = first & 2;
    mv_status.zmodem_zchallenge = first & 4;
    bool sending = first & 1;
    begin_fuzz_transfer(MV_PROTOCOL_ZMODEM, sending);
    peer side;
    side.honest = !sending && (first & 8);
    std::vector<std::uint8_t> line;
    while (!in.data.empty() && transfer_running()) {
        std::uint8_t kind = in.byte();
        switch (kind & 3) {
            case 0: {
                auto raw = in.bytes(in.byte());
                if (!side.honest) line.insert(line.end(), raw.begin(), raw.end());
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
    if (side.honest)
        check_finished_files(side.offered, file_byte, "a file called complete is not the one sent");
    return 0;
}
