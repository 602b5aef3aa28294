// The byte layer of Zmodem: headers in their hex and binary forms, ZDLE escaping, the two CRCs and the
// data subpackets. Both directions of the engine build and read every frame through here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zmodem {

constexpr std::uint8_t ZPAD = '*';
constexpr std::uint8_t ZDLE = 0x18;
constexpr std::uint8_t ZBIN = 'A';
constexpr std::uint8_t ZHEX = 'B';
constexpr std::uint8_t ZBIN32 = 'C';
constexpr std::uint8_t XON = 0x11;
constexpr std::uint8_t XOFF = 0x13;
constexpr std::uint8_t ZRUB0 = 'l';
constexpr std::uint8_t ZRUB1 = 'm';

// Subpacket end codes.
constexpr std::uint8_t ZCRCE = 'h';  // end of frame, no answer wanted
constexpr std::uint8_t ZCRCG = 'i';  // frame goes on, no answer
constexpr std::uint8_t ZCRCQ = 'j';  // frame goes on, ZACK wanted
constexpr std::uint8_t ZCRCW = 'k';  // end of frame, ZACK wanted

enum frame_type : std::uint8_t {
    ZRQINIT = 0,
    ZRINIT = 1,
    ZSINIT = 2,
    ZACK = 3,
    ZFILE = 4,
    ZSKIP = 5,
    ZNAK = 6,
    ZABORT = 7,
    ZFIN = 8,
    ZRPOS = 9,
    ZDATA = 10,
    ZEOF = 11,
    ZFERR = 12,
    ZCRC = 13,
    ZCHALLENGE = 14,
    ZCOMPL = 15,
    ZCAN = 16,
    ZFREECNT = 17,
    ZCOMMAND = 18,
};
constexpr std::uint8_t last_frame_type = ZCOMMAND;

// Capability flags of ZRINIT (its ZF0 byte) and the escape flags of ZSINIT.
constexpr std::uint8_t TX_CAN_FULL_DUPLEX = 0x01;
constexpr std::uint8_t TX_CAN_OVERLAP_IO = 0x02;
constexpr std::uint8_t TX_CAN_BREAK = 0x04;
constexpr std::uint8_t TX_CAN_DECRYPT = 0x08;
constexpr std::uint8_t TX_CAN_LZW = 0x10;
constexpr std::uint8_t TX_CAN_CRC32 = 0x20;
constexpr std::uint8_t TX_ESCAPE_CTRL = 0x40;
constexpr std::uint8_t TX_ESCAPE_8BIT = 0x80;

// The largest subpacket taken from a peer; larger ones are treated as damaged.
constexpr std::size_t max_subpacket = 8192;

// A header: its type and four argument bytes in wire order. Positions stand least significant byte
// first (ZP0 to ZP3); flags put ZF0 last, so the capability byte of ZRINIT is args[3].
struct header {
    std::uint8_t type = 0;
    std::array<std::uint8_t, 4> args{};
    bool crc32 = false;  // came or goes with a 32-bit CRC

    std::uint32_t position() const {
        return args[0] | (args[1] << 8) | (args[2] << 16) | (std::uint32_t{args[3]} << 24);
    }
    std::uint8_t zf0() const { return args[3]; }
};
header position_header(std::uint8_t type, std::uint32_t position);
header flags_header(std::uint8_t type, std::uint8_t zf0);

// How bytes of binary headers and subpackets go out: each entry is the byte itself (sent as it is) or
// the byte to send after a ZDLE.
struct escape_map {
    std::array<std::uint8_t, 256> entry{};
};
// Built from the escape flags in force (TX_ESCAPE_CTRL, TX_ESCAPE_8BIT).
escape_map make_escape_map(std::uint8_t flags);

enum class header_form { hex, binary16, binary32 };
void append_header(std::vector<std::uint8_t>& out, const header& frame, header_form form,
                   const escape_map& map);
// A subpacket: the data escaped, ZDLE and the end code, the CRC (over data and end code), and an XON
// after ZCRCW.
void append_subpacket(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data,
                      std::uint8_t end_code, bool crc32, const escape_map& map);

enum class parse_result { garbled, incomplete, crc_error, good };
// Looks for one header at the start of `buffer`; `consumed` is how many leading bytes the caller drops
// (garbage before the header, the header itself, or the start of a garbled one).
parse_result parse_header(std::span<const std::uint8_t> buffer, std::size_t& consumed, header& frame);

// Reads one subpacket as its bytes come, across any number of calls.
struct subpacket_decoder {
    std::vector<std::uint8_t> data;
    bool crc32 = false;
    bool escaped = false;
    std::uint8_t end_code = 0;  // 0 while the data goes on
    std::array<std::uint8_t, 4> trailer{};
    int trailer_n = 0;
};
void start_subpacket(subpacket_decoder& decoder, bool crc32);
enum class subpacket_result { incomplete, good, bad };
// Takes bytes from `input` until a subpacket ends (good, or bad for a wrong CRC or an over-long one) or
// the input runs out (incomplete; every byte taken). Bare XON and XOFF are flow control and skipped.
subpacket_result decode_subpacket(subpacket_decoder& decoder, std::span<const std::uint8_t> input,
                                  std::size_t& consumed);

}  // namespace zmodem
