/*
 * Checks the Kermit negotiation and attribute code by feeding it literal packet data and comparing
 * the results. Send-init strings are parsed into the peer's parameters, negotiated against this
 * side's own, and in one case turned back into an answer. Attribute packets and resume replies are
 * written and read back, or read from hand-made strings. Numbers in these strings are printable
 * characters holding value plus 32, so '*' is 10 and '~' is 94.
 */
#include "transfer/kermit_params.h"

#include <gtest/gtest.h>

#include <string>

namespace {

kermit_bytes bytes(const std::string& text) {
    return kermit_bytes(text.begin(), text.end());
}
std::string text(const kermit_bytes& b) {
    return std::string(b.begin(), b.end());
}

// A refused string fails the test without stopping it; the default parameters returned then spare
// the caller from reading an empty optional.
kermit_parameters theirs(const std::string& send_init) {
    auto p = kermit_parse_send_init(bytes(send_init));
    EXPECT_TRUE(p) << send_init;
    return p.value_or(kermit_parameters{});
}

TEST(KermitParams, OffersTheDefaultSendInitAndResendOnlyWhenAsked) {
    EXPECT_EQ(text(kermit_send_init_data(kermit_local_parameters(false, true, true, false))),
              "p% @-#Y3~.>*j0___H");
    // Only the capability character differs: '.' is 46 - 32 = 14 and '>' is 62 - 32 = 30, so
    // resend adds the bit worth 16.
    EXPECT_EQ(text(kermit_send_init_data(kermit_local_parameters(false, true, true, true))),
              "p% @-#Y3~>>*j0___H");
}

TEST(KermitParams, AMinimalSendInitGivesTheProtocolsDefaults) {
    const kermit_agreement a =
        kermit_negotiate(kermit_local_parameters(false, true, true, true), theirs("~"), false);
    // The peer's '~' allows 94, but this side's own 'p' asks for 112 - 32 = 80, and the lower
    // value holds.
    EXPECT_EQ(a.framing.maxl, 80);
    EXPECT_EQ(a.framing.check_type, 1);
    EXPECT_EQ(a.framing.qbin, 0);
    EXPECT_EQ(a.framing.rept, 0);
    EXPECT_EQ(a.framing.long_max, 0);
    EXPECT_EQ(a.window, 1);
    EXPECT_FALSE(a.attributes || a.streaming || a.resend);
}

TEST(KermitParams, AgreesOnThe8thBitPrefix) {
    struct row {
        std::string qbin;
        bool seven_bit;
        // 'Y' only agrees to prefixing, so it takes effect when the line needs it; '&' demands it
        // on a clean line too. 'N' refuses even on a seven-bit line, and '#' is already the
        // control prefix, so neither gives a prefix.
        std::uint8_t expected;
    } rows[] = {{"Y", false, 0}, {"Y", true, '&'}, {"&", false, '&'}, {"N", true, 0}, {"#", true, 0}};
    for (const row& r : rows) {
        const kermit_agreement a = kermit_negotiate(kermit_local_parameters(r.seven_bit, true, true, true),
                                                    theirs("~* @-#" + r.qbin + "3~"), r.seven_bit);
        EXPECT_EQ(a.framing.qbin, r.expected) << r.qbin << r.seven_bit;
    }
    // Their 8th-bit prefix '~' takes the repeat prefix that both offered.
    const kermit_agreement a =
        kermit_negotiate(kermit_local_parameters(false, true, true, true), theirs("~* @-#~3~"), false);
    EXPECT_EQ(a.framing.qbin, '~');
    EXPECT_EQ(a.framing.rept, 0);
}

TEST(KermitParams, SettlesCheckTypeWindowsStreamingAndLengths) {
    const kermit_parameters ours = kermit_local_parameters(false, true, false, true);
    // The extended length is two digits in base 95: "%9" is 5 * 95 + 25 = 500, and "~~" is 94 * 95
    // + 94 = 9024, cut to 1024. In the last row '(' gives capabilities 8, which lacks the window
    // bit 4.
    struct row {
        const char* name;
        std::string send_init;
        int check_type, window, long_max;
        bool streaming;
    } rows[] = {
        {"windows and long packets", "~* @-#Y3~>(%90___", 3, 8, 500, false},
        {"an unknown check type falls back", "~* @-#YB~>(%90___", 1, 8, 500, false},
        {"a huge extended length is bounded", "~* @-#Y3~>(~~0___", 3, 8, 1024, false},
        {"an extended length of 0 is 500", "~* @-#Y3~>(  0___", 3, 8, 500, false},
        {"a window above the maximum is bounded", "~* @-#Y3~>~  0___", 3, 30, 500, false},
        {"no windows offered", "~* @-#Y3~( ", 3, 1, 0, false},
    };
    for (const row& r : rows) {
        const kermit_agreement a = kermit_negotiate(ours, theirs(r.send_init), false);
        EXPECT_EQ(a.framing.check_type, r.check_type) << r.name;
        EXPECT_EQ(a.window, r.window) << r.name;
        EXPECT_EQ(a.framing.long_max, r.long_max) << r.name;
        EXPECT_EQ(a.streaming, r.streaming) << r.name;
    }
    // Streaming on both sides turns windows off, and the answer says so.
    const kermit_parameters streamer = kermit_local_parameters(false, true, true, true);
    const kermit_agreement a = kermit_negotiate(streamer, theirs("~* @-#Y3~>(%90___H"), false);
    EXPECT_TRUE(a.streaming);
    EXPECT_EQ(a.window, 1);
    const kermit_bytes answer = kermit_send_init_data(kermit_answer_parameters(streamer, a));
    // Character 9 holds the capabilities, where 4 is the window bit; character 7 is the check
    // type.
    EXPECT_EQ(unchar(answer[9]) & 0x04, 0);
    EXPECT_EQ(answer[7], '3');
}

TEST(KermitParams, RefusesAnOverlongMaxl) {
    // 0x7f decodes to 127 - 32 = 95, one more than the largest length a single character may
    // carry.
    EXPECT_FALSE(kermit_parse_send_init(bytes("\x7f")));
}

TEST(KermitAttributes, RoundTripsWhatTheSenderWrites) {
    bool trailing = false;
    const std::time_t when = 1700000000;
    for (bool resend : {false, true}) {
        const auto a =
            kermit_parse_attributes(kermit_attribute_data(123456, when, 0644, true, resend, 90), trailing);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->size, 123456u);
        EXPECT_TRUE(a->text);
        EXPECT_EQ(a->modified, when);
        EXPECT_EQ(a->resend, resend);
        EXPECT_EQ(a->access, K_ACCESS_WARN);
    }
    // The last argument caps the packet's data, so with only 10 bytes of room the writer has to
    // leave attributes out.
    EXPECT_LE(kermit_attribute_data(123456, when, 0644, false, true, 10).size(), 10u);
}

TEST(KermitAttributes, ReadsDatesAccessAndRefusesMalformedPackets) {
    bool trailing = false;
    // Each attribute is a tag, a length and that many bytes: '(' is 8 for the first date and ','
    // is 12 for the second. The later date wins, with its two-digit year read as 2024.
    auto a = kermit_parse_attributes(bytes("#(20240102)!S#,240102 03:04"), trailing);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->access, K_ACCESS_SUPERSEDE);
    std::tm tm{};
    const std::time_t t = *a->modified;
    // The packet's date is taken as local time, so reading it back with localtime_r gives the same
    // hour in any time zone.
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_year, 124);
    EXPECT_EQ(tm.tm_hour, 3);
    EXPECT_EQ(tm.tm_min, 4);
    // '#' announces three bytes and only two follow: refused, but not as trailing data.
    EXPECT_FALSE(kermit_parse_attributes(bytes("1#12"), trailing));
    EXPECT_FALSE(trailing);
    // The attribute "5" is complete, and the lone 'x' after it is too short to be another, which
    // sets the flag.
    EXPECT_FALSE(kermit_parse_attributes(bytes("1!5x"), trailing));
    EXPECT_TRUE(trailing);
}

TEST(KermitAttributes, ResumeReplyRoundTrips) {
    EXPECT_EQ(text(kermit_resume_reply(1234)), "1$1234");
    EXPECT_EQ(kermit_parse_resume_reply(bytes("1$1234")), 1234u);
    EXPECT_FALSE(kermit_parse_resume_reply(bytes("Y")));
    // '~' announces 94 digits where two follow, while '$' above is 36 - 32 = 4 for "1234".
    EXPECT_FALSE(kermit_parse_resume_reply(bytes("1~12")));
}

}  // namespace
