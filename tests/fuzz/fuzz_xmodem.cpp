// Drives the Xmodem and Ymodem engine, sending or receiving, with what another side might send: blocks
// of any header, number and data with right checks (or the other flavour's check, on purpose), single
// control bytes, raw bytes between them, and time that jumps.
//
// Receiving from an honest sender (one whose blocks carry its file's true bytes for their number, and
// whose block 0 gives the true size), what the engine calls complete must be what was sent: a file
// from Xmodem is the sender's file up to where it said EOT, one from Ymodem the whole of an offered
// file. The sender's file is one stream of bytes without padding in it, the same for every name, and
// the engine marks a Ymodem file it finished with the time that block 0 announced.
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/status.h"
#include "fuzz_scratch.h"
#include "platform/files.h"
#include "transfer/crc16.h"
#include "transfer_harness.h"

namespace {
constexpr transfer_protocol protocols[] = {
    MV_PROTOCOL_XMODEM,      MV_PROTOCOL_XMODEM_CRC, MV_PROTOCOL_XMODEM_RELAXED, MV_PROTOCOL_XMODEM_1K,
    MV_PROTOCOL_XMODEM_1K_G, MV_PROTOCOL_YMODEM,     MV_PROTOCOL_YMODEM_G};
constexpr std::uint8_t SOH = 0x01, STX = 0x02, SUB = 0x1A;
constexpr std::uint8_t single_bytes[] = {0x06, 0x15, 'C', 'G', 0x04, 0x18};

bool crc_flavour(transfer_protocol protocol) {
    return protocol != MV_PROTOCOL_XMODEM && protocol != MV_PROTOCOL_XMODEM_RELAXED;
}

// One block as a sender frames it: header, number and its complement, data padded with `pad`, check.
void append_block(std::vector<std::uint8_t>& out, bool one_k, std::uint8_t number,
                  std::span<const std::uint8_t> body, bool crc, std::uint8_t pad = SUB) {
    std::size_t size = one_k ? 1024 : 128;
    std::vector<std::uint8_t> data(body.begin(),
                                   body.begin() + static_cast<std::ptrdiff_t>(std::min(size, body.size())));
    data.resize(size, pad);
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

// The honest sender's file at `offset`: a pattern that never holds the padding byte.
std::uint8_t file_byte(std::size_t offset) {
    auto byte = static_cast<std::uint8_t>(offset * 13 + offset / 251);
    return byte == SUB ? SUB + 1 : byte;
}

std::vector<std::uint8_t> file_bytes(std::size_t from, std::size_t to) {
    return honest_bytes(file_byte, from, to);
}

// The honest sender: its block size, the block in hand (from 1; 0 before the first), and for Ymodem
// the sizes it offered under each name.
struct honest_sender {
    bool one_k = false;
    std::size_t block = 0;
    std::map<std::string, std::set<std::size_t>> offered;
    std::string header;     // Ymodem: the block 0 of the file in hand, sent again until its EOT
    bool in_file = false;   // Ymodem: a file has been offered and its EOT not yet sent
    bool streams = false;   // a /G flavour: no block waits for an answer
    bool started = false;   // the receiver has asked for the first block
    bool acked = false;     // the block sent last has been acknowledged
    bool eot_sent = false;  // the file's end has been said, and holds once it is acknowledged

    // What the receiver answered in the pass just made.
    void hear(const std::vector<std::uint8_t>& answers) {
        for (std::uint8_t byte : answers) {
            started = started || byte == 0x15 || byte == 'C' || byte == 'G';
            acked = acked || byte == 0x06;
            if (byte == 0x06 && eot_sent) in_file = eot_sent = false;
        }
    }
};

// A block record of the honest sender: the next block or the one in hand again, or (Ymodem) a block 0
// that offers a file or ends the batch.
void add_honest_block(fuzz_reader& in, std::uint8_t kind, bool crc, bool ymodem, honest_sender& sender,
                      std::vector<std::uint8_t>& line) {
    if (ymodem && (kind & 0x40)) {
        if (!sender.started) return;
        // A new file (or the batch's end) only once the last one has had its EOT.
        if (!sender.in_file) {
            sender.header.clear();
            if (!(kind & 0x10)) {
                std::string name = kind & 0x80 ? "y" : "z";
                std::size_t size = in.byte() * (kind & 0x08 ? 64u : 1u);
                sender.offered[name].insert(size);
                sender.header = name + '\0' + std::to_string(size) + " 11145401322";
                sender.header.push_back('\0');
                sender.in_file = true;
            }
            sender.block = 0;
        }
        std::vector<std::uint8_t> data(sender.header.begin(), sender.header.end());
        append_block(line, false, 0, data, true, 0);
        sender.acked = false;
        return;
    }
    // The next block once the one in hand has been taken (at once under /G), else the same again.
    bool go_on = sender.block == 0 && !ymodem ? sender.started : sender.streams || sender.acked;
    if (!go_on && sender.block == 0) return;
    if ((kind & 0x20 || sender.block == 0) && go_on) ++sender.block;
    sender.acked = sender.eot_sent = false;
    // A block carries the file's bytes for its number, also past the end, where any padding may go: a
    // receiver that takes the blocks in their order writes the true file whatever it thinks it holds.
    std::size_t unit = sender.one_k ? 1024 : 128;
    std::size_t from = (sender.block - 1) * unit;
    auto data = file_bytes(from, from + unit);
    append_block(line, sender.one_k, static_cast<std::uint8_t>(sender.block), data, crc);
}

void check_received(bool ymodem, const honest_sender& sender) {
    auto sent = [](const std::string& contents) {
        auto expected = file_bytes(0, contents.size());
        return std::string(expected.begin(), expected.end()) == contents;
    };
    if (!ymodem) {
        // A lone file is complete when the transfer ended well.
        if (mv_transfer_stats.state == MV_TRANSFER_STATE_END &&
            !sent(read_file(transfer_scratch().download / "chosen").value_or("?")))
            fuzz_fail("an Xmodem file called complete is not the one sent");
        return;
    }
    check_finished_files(sender.offered, file_byte, "a Ymodem file called complete is not the one sent");
}
}  // namespace

// The first byte chooses the flavour, the direction and an honest sender. Then each record starts with
// a byte whose low two bits say what follows: raw bytes (a length, then that many; never from an honest
// sender), a block (its number either the next in turn or the byte that follows; a length and the
// data; an honest sender's are described above), a jump of the clock, or a run of one control byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_reader in{{data, size}};
    std::uint8_t first = in.byte();
    transfer_protocol protocol = protocols[first % 7];
    bool sending = first & 0x80;
    bool honest = !sending && (first & 0x40);
    bool ymodem = protocol == MV_PROTOCOL_YMODEM || protocol == MV_PROTOCOL_YMODEM_G;
    begin_fuzz_transfer(protocol, sending);
    honest_sender sender;
    sender.one_k = protocol == MV_PROTOCOL_XMODEM_1K || protocol == MV_PROTOCOL_XMODEM_1K_G || ymodem;
    sender.streams = protocol == MV_PROTOCOL_XMODEM_1K_G || protocol == MV_PROTOCOL_YMODEM_G;
    std::uint8_t next_number = ymodem ? 0 : 1;
    std::vector<std::uint8_t> line;
    while (!in.data.empty() && transfer_running()) {
        std::uint8_t kind = in.byte();
        switch (kind & 3) {
            case 0: {
                auto raw = in.bytes(in.byte());
                if (!honest) line.insert(line.end(), raw.begin(), raw.end());
                break;
            }
            case 1: {
                if (honest) {
                    add_honest_block(in, kind, crc_flavour(protocol), ymodem, sender, line);
                    break;
                }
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
                if (single_bytes[(kind >> 2) % 6] == 0x04) sender.eot_sent = sender.in_file;
                break;
        }
        std::vector<std::uint8_t> answers;
        pump_fuzz_transfer(line, &answers);
        sender.hear(answers);
    }
    if (honest) check_received(ymodem, sender);
    end_fuzz_transfer();
    return 0;
}
