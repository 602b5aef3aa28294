#include "transfer/kermit_packet.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The CRC's table for one byte, and three more that take the CRC over four bytes at a time: table k
// gives the effect of a byte followed by k more.
constexpr std::array<std::array<std::uint16_t, 256>, 4> make_crc16_tables() {
    std::array<std::array<std::uint16_t, 256>, 4> tables{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i;
        for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0x8408 : value >> 1;
        tables[0][i] = static_cast<std::uint16_t>(value);
    }
    for (std::size_t k = 1; k < 4; ++k)
        for (unsigned i = 0; i < 256; ++i)
            tables[k][i] =
                static_cast<std::uint16_t>((tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF]);
    return tables;
}
constexpr auto crc16_tables = make_crc16_tables();
constexpr const auto& crc16_table = crc16_tables[0];

unsigned byte_sum(std::span<const std::uint8_t> bytes, bool seven_bit) {
    const unsigned mask = seven_bit ? 0x7F : 0xFF;
    unsigned sum = 0;
    for (std::uint8_t byte : bytes) sum += byte & mask;
    return sum;
}

int fold_1(unsigned sum) {
    return static_cast<int>((sum + ((sum & 0xC0) >> 6)) & 0x3F);
}

int check_length(int check_type) {
    return check_type == 2 ? 2 : check_type == 3 ? 3 : 1;
}

struct check_bytes {
    std::array<std::uint8_t, 3> bytes{};
    std::size_t n = 0;
};

check_bytes make_check(std::span<const std::uint8_t> covered, int check_type, bool seven_bit) {
    check_bytes c;
    if (check_type == 3) {
        const unsigned crc = kermit_crc16(covered, seven_bit);
        c.bytes = {tochar((crc >> 12) & 0x0F), tochar((crc >> 6) & 0x3F), tochar(crc & 0x3F)};
        c.n = 3;
    } else if (check_type == 2) {
        const int sum = kermit_checksum_2(covered, seven_bit);
        c.bytes = {tochar((sum >> 6) & 0x3F), tochar(sum & 0x3F), 0};
        c.n = 2;
    } else {
        c.bytes = {tochar(kermit_checksum_1(covered, seven_bit)), 0, 0};
        c.n = 1;
    }
    return c;
}

bool check_matches(std::span<const std::uint8_t> covered, std::span<const std::uint8_t> check, int check_type,
                   bool seven_bit) {
    const check_bytes expected = make_check(covered, check_type, seven_bit);
    if (expected.n != check.size()) return false;
    const unsigned mask = seven_bit ? 0x7F : 0xFF;
    for (std::size_t i = 0; i < check.size(); ++i)
        if ((expected.bytes[i] & mask) != (check[i] & mask)) return false;
    return true;
}

// The check type a received packet carries: a Send-Init always has type 1, a NAK shows its own by its
// length (it has no data).
int received_check_type(std::uint8_t type, int len, const kermit_framing& framing) {
    if (type == 'S') return 1;
    if (type == 'N') return (len - 2 >= 1 && len - 2 <= 3) ? len - 2 : 1;
    return framing.check_type;
}

// The data and check length in a long packet's extended header (its first seven bytes, from the SOH);
// 0 when the header is damaged or asks for more than this side takes.
std::size_t extended_length(std::span<const std::uint8_t> header, bool seven_bit) {
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(header[i] & (seven_bit ? 0x7F : 0xFF)); };
    const int x1 = unchar(at(4)), x2 = unchar(at(5));
    if (x1 < 0 || x1 > 94 || x2 < 0 || x2 > 94) return 0;
    const int extended = x1 * 95 + x2;
    if (extended < 1 || extended > KERMIT_RECEIVE_MAX) return 0;
    if (tochar(kermit_checksum_1(header.subspan(1, 5), seven_bit)) != at(6)) return 0;
    return static_cast<std::size_t>(extended);
}

// The check type that a packet's check matches, or 0. `covered` runs from the length byte to the end of
// the check, whose `field` last bytes are the data and the check.
int matching_check(std::span<const std::uint8_t> covered, std::size_t field, std::uint8_t type, int expected,
                   bool seven_bit) {
    auto checked_with = [&](int type_tried) {
        const std::size_t k = static_cast<std::size_t>(check_length(type_tried));
        if (field < k) return false;
        return check_matches(covered.first(covered.size() - k), covered.last(k), type_tried, seven_bit);
    };
    if (checked_with(expected)) return expected;
    // An error is also taken with a type 1 check, so that the reason a peer gives up is shown even when it
    // does not use the agreed check.
    if (type == 'E' && expected != 1 && checked_with(1)) return 1;
    return 0;
}

// The first SOH in `buffer` from `from` to `to` (which it returns when there is none).
std::size_t find_soh(std::span<const std::uint8_t> buffer, std::size_t from, std::size_t to, bool seven_bit) {
    if (from >= to) return to;
    if (!seven_bit) {
        const void* found = std::memchr(buffer.data() + from, KERMIT_SOH, to - from);
        return found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - buffer.data()) : to;
    }
    while (from < to && (buffer[from] & 0x7F) != KERMIT_SOH) ++from;
    return from;
}

}  // namespace

int kermit_checksum_1(std::span<const std::uint8_t> bytes, bool seven_bit) {
    return fold_1(byte_sum(bytes, seven_bit));
}

int kermit_checksum_2(std::span<const std::uint8_t> bytes, bool seven_bit) {
    return static_cast<int>(byte_sum(bytes, seven_bit) & 0xFFF);
}

std::uint16_t kermit_crc16(std::span<const std::uint8_t> bytes, bool seven_bit) {
    const unsigned mask = seven_bit ? 0x7F : 0xFF;
    unsigned crc = 0;
    std::size_t i = 0;
    if (!seven_bit) {
        for (; i + 4 <= bytes.size(); i += 4) {
            const unsigned low = crc ^ bytes[i] ^ (static_cast<unsigned>(bytes[i + 1]) << 8);
            crc = crc16_tables[3][low & 0xFF] ^ crc16_tables[2][low >> 8] ^ crc16_tables[1][bytes[i + 2]] ^
                  crc16_tables[0][bytes[i + 3]];
        }
    }
    for (; i < bytes.size(); ++i) crc = (crc >> 8) ^ crc16_table[(crc ^ (bytes[i] & mask)) & 0xFF];
    return static_cast<std::uint16_t>(crc);
}

kermit_scan kermit_find_packet(std::span<const std::uint8_t> buffer, const kermit_framing& framing) {
    kermit_scan scan;
    const unsigned mask = framing.seven_bit ? 0x7F : 0xFF;
    const std::size_t soh = find_soh(buffer, 0, buffer.size(), framing.seven_bit);
    if (soh == buffer.size()) {
        scan.consumed = buffer.size();
        return scan;
    }
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer[soh + i] & mask); };
    auto bad = [&] {
        // Drop the SOH alone: a packet may begin inside the damaged one.
        scan.result = kermit_scan_result::bad;
        scan.consumed = soh + 1;
        return scan;
    };
    auto incomplete = [&] {
        scan.result = kermit_scan_result::incomplete;
        scan.consumed = soh;
        return scan;
    };
    const std::size_t have = buffer.size() - soh;
    if (have < 5) return incomplete();
    for (std::size_t i = 1; i < 5; ++i)
        if (at(i) == KERMIT_SOH) return bad();
    const int len = unchar(at(1));
    const int seq = unchar(at(2));
    const std::uint8_t type = at(3);
    if (seq < 0 || seq > 63 || len == 1 || len == 2 || len < 0 || len > KERMIT_NORMAL_MAX) return bad();

    std::size_t data_begin = 4;
    std::size_t field = 0;  // data and check bytes
    if (len == 0) {
        if (framing.long_max == 0 && type != 'S') return bad();
        if (have < 7) return incomplete();
        field = extended_length(buffer.subspan(soh, 7), framing.seven_bit);
        if (field == 0) return bad();
        data_begin = 7;
    } else {
        field = static_cast<std::size_t>(len - 2);
    }
    // No SOH stands inside a packet: one before the end its length names begins the next packet, and
    // this one is damaged (waiting for its end would hold back every packet behind it).
    const std::size_t end = soh + std::min(have, data_begin + field);
    if (find_soh(buffer, soh + 5, end, framing.seven_bit) != end) return bad();
    if (have < data_begin + field) return incomplete();

    const int check_type = matching_check(buffer.subspan(soh + 1, data_begin - 1 + field), field, type,
                                          received_check_type(type, len, framing), framing.seven_bit);
    if (check_type == 0) return bad();
    const std::size_t data_n = field - static_cast<std::size_t>(check_length(check_type));
    scan.result = kermit_scan_result::good;
    scan.consumed = soh + data_begin + field;
    scan.packet.seq = seq;
    scan.packet.type = type;
    scan.packet.data = buffer.subspan(soh + data_begin, data_n);
    return scan;
}

bool kermit_decode_data(std::span<const std::uint8_t> field, const kermit_framing& framing, bool strip_cr,
                        kermit_bytes& out) {
    const unsigned mask = framing.seven_bit ? 0x7F : 0xFF;
    // The bytes that stand for themselves wherever no prefix is pending; every other byte goes
    // through the prefixes below.
    std::array<bool, 256> plain;
    plain.fill(true);
    if (framing.rept) plain[framing.rept] = false;
    if (framing.qbin) plain[framing.qbin] = false;
    plain[framing.their_qctl] = false;
    if (strip_cr) plain['\r'] = false;
    // Each byte of the field gives at most one byte but for a repeat count, so the output keeps room
    // for what is left of the field and grows only for a run.
    std::size_t n = out.size();
    out.resize(n + field.size());
    bool quoted = false, high = false, count_next = false;
    int count = 1;
    const std::uint8_t* in = field.data();
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (count == 1 && !quoted && !high && !count_next) {
            // Plain bytes and control-prefixed ones, the bulk of any field, without the states below.
            std::uint8_t* to = out.data();
            while (i < field.size()) {
                const std::uint8_t first = in[i] & mask;
                if (plain[first]) {
                    to[n++] = first;
                    ++i;
                } else if (first == framing.their_qctl && first != framing.rept && i + 1 < field.size()) {
                    const std::uint8_t value = unquoted(in[i + 1] & mask);
                    if (!(strip_cr && value == '\r')) to[n++] = value;
                    i += 2;
                } else {
                    break;
                }
            }
            if (i == field.size()) break;
        }
        const std::uint8_t byte = in[i] & mask;
        if (count_next) {
            count = unchar(byte);
            if (count < 0 || count > 94) {
                out.resize(n);
                return false;
            }
            count_next = false;
            continue;
        }
        if (!quoted) {
            if (framing.rept && byte == framing.rept && !high && count == 1) {
                count_next = true;
                continue;
            }
            if (byte == framing.their_qctl) {
                quoted = true;
                continue;
            }
            if (framing.qbin && byte == framing.qbin) {
                if (high) {
                    out.resize(n);
                    return false;
                }
                high = true;
                continue;
            }
        }
        std::uint8_t value = quoted ? unquoted(byte) : byte;
        if (high) value |= 0x80;
        if (!(strip_cr && value == '\r')) {
            const std::size_t times = static_cast<std::size_t>(count);
            const std::size_t room = n + times + (field.size() - i - 1);
            if (room > out.size()) out.resize(room);
            if (times == 1)
                out[n] = value;
            else
                std::memset(out.data() + n, value, times);
            n += times;
        }
        count = 1;
        quoted = high = false;
    }
    out.resize(n);
    return !quoted && !high && !count_next;
}

namespace {

// The encoded form of one byte, at most three bytes (8th-bit prefix, control prefix, byte).
struct encoded_byte {
    std::array<std::uint8_t, 3> bytes{};
    std::size_t n = 0;
};

encoded_byte encode_byte(std::uint8_t byte, const kermit_framing& framing) {
    encoded_byte e;
    if (framing.qbin && (byte & 0x80)) {
        e.bytes[e.n++] = framing.qbin;
        byte &= 0x7F;
    }
    const std::uint8_t low = byte & 0x7F;
    if (is_control(byte)) {
        e.bytes[e.n++] = framing.qctl;
        byte = ctl(byte);
    } else if (low == framing.qctl || (framing.qbin && low == framing.qbin) ||
               (framing.rept && low == framing.rept)) {
        e.bytes[e.n++] = framing.qctl;
    }
    e.bytes[e.n++] = byte;
    return e;
}

// Every byte's encoded form under one set of prefixes, worked out again only when they change.
struct byte_encodings {
    std::uint8_t qctl = 0, qbin = 0, rept = 0;
    bool made = false;
    std::array<encoded_byte, 256> of{};
};

const byte_encodings& encodings_for(const kermit_framing& framing) {
    static byte_encodings table;
    if (!table.made || table.qctl != framing.qctl || table.qbin != framing.qbin ||
        table.rept != framing.rept) {
        table.qctl = framing.qctl;
        table.qbin = framing.qbin;
        table.rept = framing.rept;
        for (unsigned byte = 0; byte < 256; ++byte)
            table.of[byte] = encode_byte(static_cast<std::uint8_t>(byte), framing);
        table.made = true;
    }
    return table;
}

}  // namespace

std::size_t kermit_encode_data(std::span<const std::uint8_t> source, const kermit_framing& framing,
                               bool text_mode, std::size_t room, kermit_bytes& out) {
    const byte_encodings& code = encodings_for(framing);
    const std::size_t start = out.size();
    out.resize(start + room);
    std::uint8_t* const field = out.data() + start;
    std::size_t used = 0;
    auto put = [&](const encoded_byte& e) {
        for (std::size_t k = 0; k < e.n; ++k) field[used++] = e.bytes[k];
    };
    std::size_t i = 0;
    while (i < source.size()) {
        const std::uint8_t byte = source[i];
        if (text_mode && byte == '\r') {
            ++i;
            continue;
        }
        if (text_mode && byte == '\n') {
            const encoded_byte &cr = code.of['\r'], &lf = code.of['\n'];
            if (used + cr.n + lf.n > room) break;
            put(cr);
            put(lf);
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < source.size() && source[i + run] == byte && run < 94) ++run;
        const encoded_byte& e = code.of[byte];
        if (framing.rept && run > 2 && 2 + e.n < run * e.n) {
            if (used + 2 + e.n > room) {
                run = 0;  // nothing of the run fits; try single bytes below
            } else {
                field[used++] = framing.rept;
                field[used++] = tochar(static_cast<int>(run));
                put(e);
                i += run;
                continue;
            }
        }
        if (used + e.n > room) break;
        put(e);
        ++i;
    }
    out.resize(start + used);
    return i;
}

std::size_t kermit_data_room(const kermit_framing& framing, bool long_packet, int check_type) {
    const std::size_t check = static_cast<std::size_t>(check_length(check_type));
    if (long_packet && framing.long_max > 0) {
        const std::size_t field = static_cast<std::size_t>(std::min(framing.long_max, KERMIT_LONG_MAX));
        if (field > check + 1) return field - check;
    }
    const int maxl = std::clamp(framing.maxl, 10, KERMIT_NORMAL_MAX);
    return static_cast<std::size_t>(maxl) - 2 - check;
}

std::size_t kermit_frame(int seq, std::uint8_t type, std::span<const std::uint8_t> data, int check_type,
                         const kermit_framing& framing, kermit_bytes& out) {
    out.insert(out.end(), static_cast<std::size_t>(std::clamp(framing.npad, 0, 94)), framing.padc);
    const std::size_t start = out.size();
    const std::size_t check = static_cast<std::size_t>(check_length(check_type));
    const std::size_t normal_max = static_cast<std::size_t>(std::clamp(framing.maxl, 10, KERMIT_NORMAL_MAX));
    if (framing.long_max == 0 && data.size() + check + 2 > normal_max)
        data = data.first(normal_max - check - 2);
    if (data.size() + check > static_cast<std::size_t>(KERMIT_LONG_MAX))
        data = data.first(KERMIT_LONG_MAX - check);
    const std::size_t field = data.size() + check;
    out.push_back(KERMIT_SOH);
    if (field + 2 <= normal_max) {
        out.push_back(tochar(static_cast<int>(field + 2)));
        out.push_back(tochar(seq & 63));
        out.push_back(type);
    } else {
        out.push_back(tochar(0));
        out.push_back(tochar(seq & 63));
        out.push_back(type);
        out.push_back(tochar(static_cast<int>(field / 95)));
        out.push_back(tochar(static_cast<int>(field % 95)));
        const std::span<const std::uint8_t> header(out.data() + start + 1, 5);
        out.push_back(tochar(kermit_checksum_1(header, framing.seven_bit)));
    }
    out.insert(out.end(), data.begin(), data.end());
    const std::span<const std::uint8_t> covered(out.data() + start + 1, out.size() - start - 1);
    const check_bytes c = make_check(covered, check_type, framing.seven_bit);
    out.insert(out.end(), c.bytes.begin(), c.bytes.begin() + c.n);
    out.push_back(framing.eol);
    return out.size() - start;
}
