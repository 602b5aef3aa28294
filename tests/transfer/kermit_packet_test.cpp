/*
 * Checks the Kermit packet code in two layers: turning bytes into quoted data fields and back, and
 * wrapping fields into framed packets that a scan finds again in a byte stream. The helpers
 * convert between std::string and kermit_bytes, so expected wire bytes can be written as literals.
 * Tests share no state: each sets up its own kermit_framing, which must match on both sides of a
 * round trip.
 */
#include "transfer/kermit_packet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

kermit_bytes bytes(const std::string& text) {
    return kermit_bytes(text.begin(), text.end());
}
std::string text(const kermit_bytes& b) {
    return std::string(b.begin(), b.end());
}

kermit_framing plain() {
    kermit_framing f;
    f.rept = '~';
    return f;
}

// The default room of 1000 lets the whole source go in one call, which the check on the returned
// count confirms.
std::string encoded(const std::string& source, const kermit_framing& f, bool text_mode = false,
                    std::size_t room = 1000) {
    kermit_bytes out;
    const kermit_bytes in = bytes(source);
    EXPECT_EQ(kermit_encode_data(in, f, text_mode, room, out), in.size());
    return text(out);
}

std::string decoded(const std::string& field, const kermit_framing& f, bool strip_cr = false) {
    kermit_bytes out;
    // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot stand in a
    // function that returns a value.
    EXPECT_TRUE(kermit_decode_data(bytes(field), f, strip_cr, out)) << field;
    return text(out);
}

TEST(KermitChecks, MatchTheProtocolsValues) {
    const kermit_bytes check = bytes("123456789");
    EXPECT_EQ(kermit_crc16(check, false), 0x2189);  // CRC-16/KERMIT of the standard check string
    // The NAK of sequence 0 that a receiver sends first reads "# N3" on the wire.
    EXPECT_EQ(tochar(kermit_checksum_1(bytes("# N"), false)), '3');
    // Two 0xff bytes sum to 255 + 255 = 510. With the flag set bit 7 is dropped first, giving 127
    // + 127 = 254.
    EXPECT_EQ(kermit_checksum_2(bytes("\xff\xff"), false), 510);
    EXPECT_EQ(kermit_checksum_2(bytes("\xff\xff"), true), 254);
}

TEST(KermitData, EncodesPrefixesRunsAndLineEnds) {
    kermit_framing eight = plain();
    kermit_framing seven = plain();
    seven.qbin = '&';
    // Left at its defaults, with no repeat prefix, so a run stays as it is.
    kermit_framing no_repeat;
    struct row {
        const char* name;
        std::string source;
        // A reference, so the framings must be declared before the table and outlive it.
        const kermit_framing& framing;
        bool text_mode;
        std::string expected;
    } rows[] = {
        {"a control byte is prefixed and flipped", "\x01", eight, false, "#A"},
        {"DEL is prefixed too", "\x7f", eight, false, "#?"},
        {"a high control byte keeps bit 7 without QBIN", "\x81", eight, false, "#\xc1"},
        {"with QBIN it goes as three bytes", "\x81", seven, false, "&#A"},
        {"the prefix characters themselves are quoted", "#~&", seven, false, "##\x23~#&"},
        {"a run of 100 goes as 94 and 6", std::string(100, 'x'), eight, false, "~~x~&x"},
        {"without repeats bytes go one by one", "xxxx", no_repeat, false, "xxxx"},
        {"text: LF becomes CR LF and CR is left out", "abc\r\n", eight, true, "abc#M#J"},
    };
    // Control bytes are XORed with 0x40: 0x01 becomes 'A', 0x7f becomes '?'. Repeat counts are
    // sent plus 32, so 94 is '~' and 6 is '&', which makes "~~x~&x" out of 100 x's.
    for (const row& r : rows) EXPECT_EQ(encoded(r.source, r.framing, r.text_mode), r.expected) << r.name;
}

TEST(KermitData, DecodesWhatItEncodes) {
    kermit_framing f = plain();
    f.qbin = '&';
    std::string all;
    // Run lengths cycle from 1 to 7 over all 256 values, so control, high and prefix bytes occur
    // both singly and in runs.
    for (int i = 0; i < 256; ++i) all += std::string(i % 7 + 1, static_cast<char>(i));
    EXPECT_EQ(decoded(encoded(all, f), f), all);
    // The second '~' is a count, 126 - 32 = 94, not another prefix.
    EXPECT_EQ(decoded("~~A", f), std::string(94, 'A'));
    EXPECT_EQ(decoded("~%A", f), "AAAAA");
    // The CR goes even though no LF follows it directly.
    EXPECT_EQ(decoded("a#Mb#J", f, true), "ab\n");
}

TEST(KermitData, RefusesMalformedFieldsAndBoundsRuns) {
    kermit_framing f = plain();
    f.qbin = '&';
    // Each field ends too early, doubles the 8-bit prefix, or has a count below the space
    // character. The literal is split after \x1f because the hex escape would otherwise take in
    // the 'A'.
    for (const std::string field : {"#", "&&A", "~",
                                    "~\x1f"
                                    "A",
                                    "&"}) {
        kermit_bytes out;
        EXPECT_FALSE(kermit_decode_data(bytes(field), f, false, out)) << field;
    }
    kermit_bytes out;
    // Stacked repeat prefixes must not multiply: three factors of 94 would already make 830,584
    // bytes, far over the 18,800 allowed below.
    ASSERT_TRUE(kermit_decode_data(bytes(std::string(300, '~') + "~~A"), f, false, out));
    EXPECT_LE(out.size(), 94u * 200);
}

// The returned count is of source bytes, so a caller can carry on from the first byte that was
// left out.
TEST(KermitData, NeverSplitsAUnitAcrossPackets) {
    kermit_framing f = plain();
    kermit_bytes out;
    const kermit_bytes in = bytes(
        "ab\x01"
        "cd");
    EXPECT_EQ(kermit_encode_data(in, f, false, 3, out), 2u);  // "#A" does not fit after "ab"
    EXPECT_EQ(text(out), "ab");
}

kermit_scan scan(const kermit_bytes& wire, const kermit_framing& f) {
    return kermit_find_packet(wire, f);
}

TEST(KermitFrame, RoundTripsEveryCheckTypeAndLength) {
    for (int check : {1, 2, 3}) {
        for (bool seven_bit : {false, true}) {
            kermit_framing f;
            f.check_type = check;
            f.long_max = 1024;
            f.seven_bit = seven_bit;
            // Up to 80 bytes fit a normal packet, whose one length character reaches 94; 500 and
            // 1000 need the extended form that long_max permits.
            for (std::size_t n : {0u, 10u, 80u, 500u, 1000u}) {
                const kermit_bytes data(n, 'q');
                // kermit_frame appends, so the noise stays in front. The scan must skip it and
                // still count it in consumed.
                kermit_bytes wire = bytes("noise");
                kermit_frame(42, 'D', data, check, f, wire);
                const kermit_scan s = scan(wire, f);
                ASSERT_EQ(s.result, kermit_scan_result::good) << check << " " << n;
                EXPECT_EQ(s.packet.seq, 42);
                EXPECT_EQ(s.packet.type, 'D');
                EXPECT_EQ(s.packet.data.size(), n);
                EXPECT_EQ(s.consumed, wire.size() - 1);  // all but the EOL
            }
        }
    }
}

TEST(KermitFrame, AnExtendedPacketCarriesDataPlusCheck) {
    kermit_framing f;
    f.long_max = 1024;
    kermit_bytes wire;
    kermit_frame(1, 'D', kermit_bytes(200, 'z'), 1, f, wire);
    EXPECT_EQ(wire[1], tochar(0));
    // The length is two base-95 digits: 200 data bytes plus 1 check byte is 201 = 2 * 95 + 11.
    EXPECT_EQ(unchar(wire[4]) * 95 + unchar(wire[5]), 201);
}

TEST(KermitFrame, SendInitAndNakCarryTheirOwnCheck) {
    kermit_framing crc;
    crc.check_type = 3;
    kermit_framing type1;
    kermit_bytes s, nak1, nak3;
    kermit_frame(0, 'S', bytes("~"), 1, type1, s);
    kermit_frame(5, 'N', {}, 1, type1, nak1);
    kermit_frame(5, 'N', {}, 3, crc, nak3);
    // Sequence, type and three check bytes make 5. A NAK here has no data, so its length alone
    // tells which check it carries.
    EXPECT_EQ(nak3[1], tochar(5));
    for (const kermit_bytes* wire : {&s, &nak1, &nak3})
        EXPECT_EQ(scan(*wire, crc).result, kermit_scan_result::good);
}

TEST(KermitFrame, DamageAndTruncationAreToldApart) {
    kermit_framing f;
    f.check_type = 3;
    f.long_max = 1024;
    kermit_bytes wire;
    kermit_frame(3, 'D', bytes("hello world"), 3, f, wire);
    // Stops one short of the packet without its EOL, since that much already scans as good.
    for (std::size_t cut = 0; cut + 1 < wire.size(); ++cut) {
        const kermit_bytes part(wire.begin(), wire.begin() + static_cast<long>(cut));
        EXPECT_NE(scan(part, f).result, kermit_scan_result::good) << cut;
    }
    for (std::size_t i = 1; i + 1 < wire.size(); ++i) {
        kermit_bytes damaged = wire;
        damaged[i] ^= 0x04;
        EXPECT_NE(scan(damaged, f).result, kermit_scan_result::good) << i;
    }
    const kermit_bytes junk = bytes("\x01\x20\x20\x20\x20\x20\x20");  // extended, length 0
    EXPECT_EQ(scan(junk, f).result, kermit_scan_result::bad);
    const kermit_bytes huge = bytes("\x01 #D~~\x30");  // an extended length above the maximum
    EXPECT_EQ(scan(huge, f).result, kermit_scan_result::bad);
}

TEST(KermitFrame, APacketWhoseLengthRunsIntoTheNextIsDamaged) {
    // SOH never stands inside a packet: one that comes before the end a length names starts a new
    // packet, and the damaged one must not hold back the good ones behind it.
    kermit_framing f;
    f.check_type = 3;
    f.long_max = 1024;
    kermit_bytes ack, wire;
    kermit_frame(46, 'Y', {}, 3, f, ack);
    for (int i = 0; i < 3; ++i) wire.insert(wire.end(), ack.begin(), ack.end());
    // The length character '%' (5) becomes 'e' (69), while all three packets together take only 24
    // bytes.
    wire[1] ^= 0x40;  // the first one's length now reaches beyond the other two
    const kermit_scan first = scan(wire, f);
    ASSERT_EQ(first.result, kermit_scan_result::bad);
    // Scanning resumes after consumed even on a bad result, so that count must not reach past the
    // next SOH.
    const kermit_bytes rest(wire.begin() + static_cast<long>(first.consumed), wire.end());
    const kermit_scan next = scan(rest, f);
    ASSERT_EQ(next.result, kermit_scan_result::good);
    EXPECT_EQ(next.packet.seq, 46);
    EXPECT_EQ(next.packet.type, 'Y');
}

TEST(KermitFrame, ANormalPacketStaysWithinTheirLength) {
    kermit_framing f;
    f.maxl = 40;
    kermit_bytes wire;
    kermit_frame(1, 'E', kermit_bytes(200, 'm'), 1, f, wire);
    EXPECT_EQ(unchar(wire[1]), 40);
    // Of the 40, sequence and type take 2 and the check 3, leaving 35.
    EXPECT_EQ(kermit_data_room(f, false, 3), 35u);
}

}  // namespace
