// Kermit packets on the wire: framing, the three block checks, and the control, 8th-bit and repeat
// prefixing of the data field. Nothing here keeps state between calls (but a table of how each byte is
// encoded under the prefixes last used); the engine passes in what the two sides agreed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using kermit_bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t KERMIT_SOH = 0x01;
// The longest data-plus-check field of an extended packet that this side sends, and announces in its
// Send-Init.
constexpr int KERMIT_LONG_MAX = 1024;
// The longest a receiving side announces in its answer: a sender spends much of its time on each
// packet, so longer ones let it go faster.
constexpr int KERMIT_RECEIVE_LONG_MAX = 4000;
// The longest extended field accepted: some senders count a few header bytes into the length that
// they keep within, so a little more than announced is taken.
constexpr int KERMIT_RECEIVE_MAX = KERMIT_RECEIVE_LONG_MAX + 32;
// The longest normal packet (LEN) that the one-byte length field can carry.
constexpr int KERMIT_NORMAL_MAX = 94;
// The most bytes one packet this side sends can take, padding excluded: SOH, LEN, SEQ, TYPE, LENX1,
// LENX2, HCHECK, data and check, EOL.
constexpr int KERMIT_FRAME_MAX = 7 + KERMIT_LONG_MAX + 1;

constexpr std::uint8_t tochar(int value) {
    return static_cast<std::uint8_t>(value + 32);
}
constexpr int unchar(std::uint8_t byte) {
    return static_cast<int>(byte) - 32;
}
constexpr std::uint8_t ctl(std::uint8_t byte) {
    return byte ^ 0x40;
}
// A control character in the low seven bits (0 to 31, or DEL): what goes behind the control prefix.
constexpr bool is_control(std::uint8_t byte) {
    const std::uint8_t low = byte & 0x7F;
    return low < 32 || low == 127;
}
// What the control prefix and `byte` stand for: the control that `ctl` makes of it, or the byte itself
// when that is no control (a prefixed printable character).
constexpr std::uint8_t unquoted(std::uint8_t byte) {
    return is_control(ctl(byte)) ? ctl(byte) : byte;
}

// What shapes every packet after the parameter exchange. A prefix of 0 is off.
struct kermit_framing {
    int check_type = 1;             // 1, 2 or 3
    std::uint8_t qctl = '#';        // the control prefix this side sends
    std::uint8_t their_qctl = '#';  // the control prefix the other side sends
    std::uint8_t qbin = 0;          // 8th-bit prefix, both directions
    std::uint8_t rept = 0;          // repeat prefix, both directions
    int maxl = 80;                  // longest normal packet the other side takes
    int long_max = 0;               // longest extended data-plus-check field they take; 0: none
    std::uint8_t eol = '\r';        // what the other side wants after each packet
    int npad = 0;                   // padding bytes they want before each packet
    std::uint8_t padc = 0;
    bool seven_bit = false;  // the line drops bit 7: checks are taken over 7-bit bytes
};

// Block checks over the bytes from LEN through the last data byte.
int kermit_checksum_1(std::span<const std::uint8_t> bytes, bool seven_bit);
int kermit_checksum_2(std::span<const std::uint8_t> bytes, bool seven_bit);
std::uint16_t kermit_crc16(std::span<const std::uint8_t> bytes, bool seven_bit);

// One packet as it was cut from the line; `data` is the data field still encoded.
struct kermit_packet {
    int seq = 0;
    std::uint8_t type = 0;
    std::span<const std::uint8_t> data;
};

enum class kermit_scan_result {
    none,        // no SOH in the buffer: all of it may go
    incomplete,  // a packet has begun; keep the bytes from its SOH on
    bad,         // a damaged packet: drop `consumed` bytes
    good,        // a packet was found: drop `consumed` bytes once it has been used
};

struct kermit_scan {
    kermit_scan_result result = kermit_scan_result::none;
    std::size_t consumed = 0;
    kermit_packet packet;
};

// Looks for the first packet in `buffer`. The check type is taken as the framing's, except that a
// Send-Init is checked with type 1 and a NAK by the type its length implies. An error packet is also
// taken with a type-1 check, since the other side may send one before the exchange has ended.
kermit_scan kermit_find_packet(std::span<const std::uint8_t> buffer, const kermit_framing& framing);

// Unquotes a data field and appends the bytes to `out`. `strip_cr` drops carriage returns (a text
// file stored with the system's line ends). False for a malformed field; `out` may then hold a part.
bool kermit_decode_data(std::span<const std::uint8_t> field, const kermit_framing& framing, bool strip_cr,
                        kermit_bytes& out);

// Encodes bytes of `source` into `out` while the encoded field stays within `room` bytes; in
// `text_mode` a line end becomes CR LF and carriage returns of the file are left out. Returns how many
// source bytes were taken; a repeat run, a prefixed byte and a CR LF are never split.
std::size_t kermit_encode_data(std::span<const std::uint8_t> source, const kermit_framing& framing,
                               bool text_mode, std::size_t room, kermit_bytes& out);

// The room for an encoded data field in one packet of the given kind: an extended packet when
// `long_packet` and the other side takes them, else a normal one.
std::size_t kermit_data_room(const kermit_framing& framing, bool long_packet, int check_type);

// Appends one framed packet (padding, SOH, header, data, check, EOL) to `out`. `check_type` is the
// check to use (type 1 for Send-Init, NAK and the ACK of the Send-Init). A data field too long for a
// normal packet goes as an extended one. Returns the bytes appended, padding excluded.
std::size_t kermit_frame(int seq, std::uint8_t type, std::span<const std::uint8_t> data, int check_type,
                         const kermit_framing& framing, kermit_bytes& out);
