#include "transfer/zmodem_frame.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <optional>

#include "transfer/crc16.h"

namespace zmodem {
namespace {
constexpr char hex_digits[] = "0123456789abcdef";

bool is_flow_control(std::uint8_t byte) {
    return (byte & 0x7F) == XON || (byte & 0x7F) == XOFF;
}

void append_escaped(std::vector<std::uint8_t>& out, std::uint8_t byte, const escape_map& map) {
    std::uint8_t entry = map.entry[byte];
    if (entry != byte) out.push_back(ZDLE);
    out.push_back(entry);
}

void append_hex(std::vector<std::uint8_t>& out, std::uint8_t byte) {
    out.push_back(hex_digits[byte >> 4]);
    out.push_back(hex_digits[byte & 15]);
}

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(::crc32(0, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

int hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte that an escape stands for; -1 when it is no valid escape.
int unescape(std::uint8_t byte) {
    if (byte == ZRUB0) return 0x7F;
    if (byte == ZRUB1) return 0xFF;
    if ((byte & 0x60) == 0x40) return byte ^ 0x40;
    return -1;
}

// Reads `count` escaped bytes of a binary header from `buffer` at `at`.
parse_result read_binary_bytes(std::span<const std::uint8_t> buffer, std::size_t& at, std::uint8_t* bytes,
                               int count) {
    for (int i = 0; i < count;) {
        if (at >= buffer.size()) return parse_result::incomplete;
        std::uint8_t byte = buffer[at++];
        if (byte == ZDLE) {
            while (at < buffer.size() && buffer[at] == ZDLE) ++at;
            if (at >= buffer.size()) return parse_result::incomplete;
            int value = unescape(buffer[at++]);
            if (value < 0) return parse_result::garbled;
            bytes[i++] = static_cast<std::uint8_t>(value);
        } else if (!is_flow_control(byte)) {
            bytes[i++] = byte;
        }
    }
    return parse_result::good;
}

// Seven bytes as fourteen digits, then CR and LF. Each byte is judged as it comes, so that a header
// that lost a digit on the line is garbled as soon as its line end shows: after a ZACK nothing more
// comes until the peer's own timeout.
parse_result read_hex_bytes(std::span<const std::uint8_t> buffer, std::size_t& at, std::uint8_t* bytes) {
    for (int i = 0; i < 14; ++i, ++at) {
        if (at >= buffer.size()) return parse_result::incomplete;
        int digit = hex_value(buffer[at]);
        if (digit < 0) return parse_result::garbled;
        bytes[i / 2] = static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : bytes[i / 2] | digit);
    }
    // A lost CR leaves the LF, with or without its parity bit, to end the line alone.
    if (at < buffer.size() && (buffer[at] & 0x7F) == '\n') {
        ++at;
        return parse_result::good;
    }
    if (buffer.size() - at < 2) return parse_result::incomplete;
    at += 2;
    return parse_result::good;
}
}  // namespace

header position_header(std::uint8_t type, std::uint32_t position) {
    header frame;
    frame.type = type;
    for (int i = 0; i < 4; ++i) frame.args[i] = static_cast<std::uint8_t>(position >> (8 * i));
    return frame;
}

header flags_header(std::uint8_t type, std::uint8_t zf0) {
    header frame;
    frame.type = type;
    frame.args[3] = zf0;
    return frame;
}

escape_map make_escape_map(std::uint8_t flags) {
    escape_map map;
    for (int byte = 0; byte < 256; ++byte) {
        // ZDLE and a byte with bit 6 flipped stands for a byte whose bits 5 and 6 are clear: the
        // controls and 0x80 to 0x9F, all of which the high half ever needs escaped. Bytes from 0xA0 on
        // cannot be carried so (a receiver would drop them), so they go as they are, with or without
        // TX_ESCAPE_8BIT; 0xFF has ZRUB1.
        bool escape = byte == XON || byte == XOFF || byte == ZDLE || byte == (XON | 0x80) ||
                      byte == (XOFF | 0x80) || (byte >= 0x80 && byte <= 0x9F) ||
                      (byte < 0x20 && (flags & TX_ESCAPE_CTRL));
        std::uint8_t entry = static_cast<std::uint8_t>(byte);
        if (byte == 0x7F)
            entry = ZRUB0;
        else if (byte == 0xFF)
            entry = ZRUB1;
        else if (escape)
            entry = static_cast<std::uint8_t>(byte ^ 0x40);
        map.entry[byte] = entry;
    }
    return map;
}

void append_header(std::vector<std::uint8_t>& out, const header& frame, header_form form,
                   const escape_map& map) {
    std::uint8_t bytes[5] = {frame.type, frame.args[0], frame.args[1], frame.args[2], frame.args[3]};
    if (form == header_form::hex) {
        out.insert(out.end(), {ZPAD, ZPAD, ZDLE, ZHEX});
        for (auto byte : bytes) append_hex(out, byte);
        std::uint16_t crc = crc16_xmodem(0, bytes);
        append_hex(out, static_cast<std::uint8_t>(crc >> 8));
        append_hex(out, static_cast<std::uint8_t>(crc));
        out.push_back('\r');
        out.push_back(0x8A);
        if (frame.type != ZACK && frame.type != ZFIN) out.push_back(XON);
        return;
    }
    bool wide = form == header_form::binary32;
    out.insert(out.end(), {ZPAD, ZDLE, wide ? ZBIN32 : ZBIN});
    for (auto byte : bytes) append_escaped(out, byte, map);
    if (wide) {
        std::uint32_t crc = crc32_of(bytes);
        for (int i = 0; i < 4; ++i) append_escaped(out, static_cast<std::uint8_t>(crc >> (8 * i)), map);
    } else {
        std::uint16_t crc = crc16_xmodem(0, bytes);
        append_escaped(out, static_cast<std::uint8_t>(crc >> 8), map);
        append_escaped(out, static_cast<std::uint8_t>(crc), map);
    }
}

void append_subpacket(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data,
                      std::uint8_t end_code, bool crc32, const escape_map& map) {
    // Room for the worst case (every byte escaped), written through and cut to what was used.
    std::size_t start = out.size();
    out.resize(start + 2 * data.size());
    std::uint8_t* at = out.data() + start;
    for (std::uint8_t byte : data) {
        std::uint8_t entry = map.entry[byte];
        if (entry != byte) *at++ = ZDLE;
        *at++ = entry;
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    out.push_back(ZDLE);
    out.push_back(end_code);
    if (crc32) {
        uLong crc = ::crc32(::crc32(0, Z_NULL, 0), data.data(), static_cast<uInt>(data.size()));
        crc = ::crc32(crc, &end_code, 1);
        for (int i = 0; i < 4; ++i) append_escaped(out, static_cast<std::uint8_t>(crc >> (8 * i)), map);
    } else {
        std::uint16_t crc = crc16_xmodem(crc16_xmodem(0, data), {&end_code, 1});
        append_escaped(out, static_cast<std::uint8_t>(crc >> 8), map);
        append_escaped(out, static_cast<std::uint8_t>(crc), map);
    }
    if (end_code == ZCRCW) out.push_back(XON);
}

parse_result parse_header(std::span<const std::uint8_t> buffer, std::size_t& consumed, header& frame) {
    frame = {};
    std::size_t start = 0;
    while (start < buffer.size() && buffer[start] != ZPAD) ++start;
    consumed = start;
    if (start == buffer.size()) return parse_result::incomplete;

    std::size_t at = start;
    while (at < buffer.size() && buffer[at] == ZPAD) ++at;
    if (at + 2 > buffer.size()) return parse_result::incomplete;
    std::uint8_t form = buffer[at + 1];
    if (buffer[at] != ZDLE || (form != ZBIN && form != ZHEX && form != ZBIN32)) {
        consumed = start + 1;
        return parse_result::garbled;
    }
    at += 2;

    std::uint8_t bytes[9];
    parse_result read = form == ZHEX     ? read_hex_bytes(buffer, at, bytes)
                        : form == ZBIN32 ? read_binary_bytes(buffer, at, bytes, 9)
                                         : read_binary_bytes(buffer, at, bytes, 7);
    if (read == parse_result::incomplete) return read;
    if (read == parse_result::garbled || bytes[0] > last_frame_type) {
        consumed = start + 1;
        return parse_result::garbled;
    }
    consumed = at;
    frame.type = bytes[0];
    for (int i = 0; i < 4; ++i) frame.args[i] = bytes[1 + i];
    frame.crc32 = form == ZBIN32;
    std::span<const std::uint8_t> five(bytes, 5);
    bool crc_good;
    if (form == ZBIN32) {
        std::uint32_t got = bytes[5] | (bytes[6] << 8) | (bytes[7] << 16) | (std::uint32_t{bytes[8]} << 24);
        crc_good = got == crc32_of(five);
    } else {
        crc_good = crc16_xmodem(0, five) == (bytes[5] << 8 | bytes[6]);
    }
    return crc_good ? parse_result::good : parse_result::crc_error;
}

void start_subpacket(subpacket_decoder& decoder, bool crc32) {
    decoder.data.clear();
    decoder.crc32 = crc32;
    decoder.escaped = false;
    decoder.end_code = 0;
    decoder.trailer_n = 0;
}

namespace {
bool subpacket_crc_good(const subpacket_decoder& decoder) {
    std::span<const std::uint8_t> end(&decoder.end_code, 1);
    const auto& t = decoder.trailer;
    if (decoder.crc32) {
        uLong crc =
            ::crc32(::crc32(0, Z_NULL, 0), decoder.data.data(), static_cast<uInt>(decoder.data.size()));
        crc = ::crc32(crc, end.data(), 1);
        return static_cast<std::uint32_t>(crc) ==
               (t[0] | (t[1] << 8) | (t[2] << 16) | (std::uint32_t{t[3]} << 24));
    }
    return crc16_xmodem(crc16_xmodem(0, decoder.data), end) == (t[0] << 8 | t[1]);
}

// The first byte from `at` on that needs decoding, or `end`. Random data holds one every few dozen
// bytes, so the search looks at eight at a time: a word has a zero byte where it matched.
const std::uint8_t* next_to_decode(const std::uint8_t* at, const std::uint8_t* end) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    // The lowest marked byte is the first zero byte; a borrow can only mark bytes above it.
    auto zero_bytes = [](std::uint64_t word) { return (word - ones) & ~word & (ones * 0x80); };
    for (; end - at >= 8; at += 8) {
        // The first byte lowest, whatever the machine's byte order, so that borrows run upward.
        std::uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word |= std::uint64_t{at[i]} << (8 * i);
        // ZDLE, and XON or XOFF with or without the high bit (the bits 0x80 and 0x02 masked off).
        std::uint64_t found =
            zero_bytes(word ^ (ones * ZDLE)) | zero_bytes((word & (ones * 0x7D)) ^ (ones * XON));
        if (found != 0) return at + std::countr_zero(found) / 8;
    }
    while (at < end && *at != ZDLE && !is_flow_control(*at)) ++at;
    return at;
}

bool is_end_code(std::uint8_t byte) {
    return byte == ZCRCE || byte == ZCRCG || byte == ZCRCQ || byte == ZCRCW;
}

// Adds the data bytes from `consumed` on that need no decoding, all at once; true when they make the
// subpacket longer than any can be (the first byte too many is then taken as well).
bool take_plain_run(subpacket_decoder& decoder, std::span<const std::uint8_t> input, std::size_t& consumed) {
    std::size_t end = static_cast<std::size_t>(
        next_to_decode(input.data() + consumed, input.data() + input.size()) - input.data());
    std::size_t n = std::min(end - consumed, max_subpacket - decoder.data.size());
    decoder.data.insert(decoder.data.end(), input.begin() + consumed, input.begin() + consumed + n);
    consumed += n;
    if (consumed == end) return false;
    ++consumed;
    return true;
}

// Adds one decoded byte to the data or to the trailer; a result once the subpacket is over.
std::optional<subpacket_result> take_byte(subpacket_decoder& decoder, std::uint8_t byte) {
    if (decoder.end_code == 0) {
        if (decoder.data.size() >= max_subpacket) return subpacket_result::bad;
        decoder.data.push_back(byte);
        return std::nullopt;
    }
    decoder.trailer[decoder.trailer_n++] = byte;
    if (decoder.trailer_n < (decoder.crc32 ? 4 : 2)) return std::nullopt;
    return subpacket_crc_good(decoder) ? subpacket_result::good : subpacket_result::bad;
}
}  // namespace

subpacket_result decode_subpacket(subpacket_decoder& decoder, std::span<const std::uint8_t> input,
                                  std::size_t& consumed) {
    for (consumed = 0; consumed < input.size();) {
        if (!decoder.escaped && decoder.end_code == 0 && take_plain_run(decoder, input, consumed))
            return subpacket_result::bad;
        if (consumed == input.size()) break;
        std::uint8_t byte = input[consumed++];
        if (!decoder.escaped) {
            if (byte == ZDLE) {
                decoder.escaped = true;
                continue;
            }
            if (is_flow_control(byte)) continue;
        } else {
            decoder.escaped = false;
            if (is_end_code(byte)) {
                if (decoder.end_code != 0) return subpacket_result::bad;
                decoder.end_code = byte;
                continue;
            }
            int value = unescape(byte);
            if (value < 0) continue;  // no valid escape: the byte is dropped
            byte = static_cast<std::uint8_t>(value);
        }
        if (auto result = take_byte(decoder, byte)) return *result;
    }
    return subpacket_result::incomplete;
}

}  // namespace zmodem
