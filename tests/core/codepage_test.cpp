/*
 * Pins the UTF-8 coder and the 8-bit code page maps, partly by literal rows and partly by sweeps
 * over whole ranges. The rows fix single results; the sweeps check that decoding undoes encoding,
 * that names read back, and that unmapping undoes mapping. What cannot round trip, such as
 * surrogates and undefined positions, is skipped in the sweeps and pinned by rows or lists of its
 * own.
 */
#include "core/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text.push_back(static_cast<char>(v));
    return text;
}

// The buffer is neither filled nor terminated, so only as many bytes as utf8_encode returns may be
// read.
std::string encode(wchar_t ch) {
    char out[4];
    return std::string(out, static_cast<std::size_t>(utf8_encode(ch, out)));
}
}  // namespace

TEST(Utf8, EncodesEveryLength) {
    struct row {
        wchar_t ch;
        std::string expected;
    };
    // Rows sit on both sides of each length limit: 0x7FF is the last two-byte value, 0x800 the
    // first three-byte one. The values from 0x10000 up need a wchar_t wider than 16 bits to
    // compile.
    const row rows[] = {
        {L'\x7F', bytes({0x7F})},
        {0x80, bytes({0xC2, 0x80})},
        {0x7FF, bytes({0xDF, 0xBF})},
        {0x800, bytes({0xE0, 0xA0, 0x80})},
        {0xFFFF, bytes({0xEF, 0xBF, 0xBF})},
        {0x10000, bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x1F600, bytes({0xF0, 0x9F, 0x98, 0x80})},
        {0x10FFFF, bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {0xD800, bytes({0xEF, 0xBF, 0xBD})},    // a lone surrogate goes out as U+FFFD
        {0x110000, bytes({0xEF, 0xBF, 0xBD})},  // so does a value beyond Unicode
    };
    for (const auto& r : rows) EXPECT_EQ(encode(r.ch), r.expected) << std::hex << int(r.ch);
}

TEST(Utf8, DecoderStepsAcceptAndReject) {
    // Both variables carry over from call to call. E2 leaves 2, 82 adds 02 and AC adds 2C, six
    // bits at a time: 2 << 12 | 2 << 6 | 0x2C = 0x20AC.
    std::uint32_t state = UTF8_ACCEPT, cp = 0;
    EXPECT_EQ(utf8_decode(state, cp, 0xE2), 3u);
    EXPECT_EQ(utf8_decode(state, cp, 0x82), 2u);
    EXPECT_EQ(utf8_decode(state, cp, 0xAC), UTF8_ACCEPT);
    EXPECT_EQ(cp, 0x20ACu);

    state = UTF8_ACCEPT;
    // C0 could only begin an overlong form, so it is refused before a second byte is seen.
    EXPECT_EQ(utf8_decode(state, cp, 0xC0), UTF8_REJECT);
    EXPECT_EQ(utf8_decode(state, cp, 'A'), UTF8_REJECT) << "a rejecting state stays until reset";
}

TEST(Utf8, DecodesWellFormedTextAndReplacesEachMalformedSequence) {
    struct row {
        const char* what;
        std::string input;
        std::wstring expected;
    };
    // One U+FFFD stands for a cut sequence that was good so far, and one for each byte that fits
    // nowhere. E2 82 'A' gives one, because E2 82 is a valid beginning; E0 80 80 gives three,
    // because E0 must be followed by A0 to BF.
    const std::vector<row> rows = {
        {"ASCII", "abc", L"abc"},
        {"two, three and four bytes", bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}),
         L"\u00E9\u20AC\U0001F600"},
        {"the highest code point", bytes({0xF4, 0x8F, 0xBF, 0xBF}), L"\U0010FFFF"},
        {"overlong two-byte form", bytes({0xC0, 0x80, 'x'}), L"\uFFFD\uFFFDx"},
        {"overlong three-byte form", bytes({0xE0, 0x80, 0x80}), L"\uFFFD\uFFFD\uFFFD"},
        {"overlong four-byte form", bytes({0xF0, 0x8F, 0xBF, 0xBF}), L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"surrogate", bytes({0xED, 0xA0, 0x80}), L"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead bytes that never start a sequence", bytes({0xF5, 0xFF, 'a'}), L"\uFFFD\uFFFDa"},
        {"stray continuation byte", bytes({0x80, 'a'}), L"\uFFFDa"},
        {"a good byte after a cut sequence is kept", bytes({0xE2, 0x82, 'A', 'B'}), L"\uFFFDAB"},
        {"a lead byte after a cut sequence starts anew", bytes({0xC3, 0xC3, 0xA9}), L"\uFFFD\u00E9"},
        {"an unfinished sequence at the end", bytes({'a', 0xE2, 0x82}), L"a\uFFFD"},
    };
    for (const auto& r : rows) EXPECT_EQ(utf8_decode(r.input), r.expected) << r.what;
}

TEST(Utf8, EveryCodePointRoundTrips) {
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates encode as U+FFFD and could not read back as themselves.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::wstring one(1, static_cast<wchar_t>(cp));
        ASSERT_EQ(utf8_decode(utf8_encode(one)), one) << std::hex << cp;
    }
}

TEST(Codepage, NamesReadBackOnlyExactly) {
    // Relies on the pages being numbered from 0 without gaps; two pages with one name would fail
    // here.
    for (int i = 0; i < MV_CODEPAGE_COUNT; ++i) {
        auto codepage = static_cast<codepage_type>(i);
        EXPECT_EQ(codepage_from_string(codepage_string(codepage)), codepage) << i;
    }
    EXPECT_STREQ(codepage_string(MV_CODEPAGE_ISO8859_1), "ISO 8859-1");
    // An unknown name falls back to DEC, so the result alone does not tell it from the real DEC
    // name.
    for (const char* text : {"iso 8859-1", "ISO-8859-1", "", "cp437"})
        EXPECT_EQ(codepage_from_string(text), MV_CODEPAGE_DEC) << text;
}

TEST(Codepage, MapsFollowThePublishedPages) {
    struct row {
        codepage_type codepage;
        int byte;
        wchar_t expected;
    };
    // Similar pages are told apart by bytes where they differ: D5 is the euro sign in CP858 and a
    // dotless i in CP850. Bytes below 0x20 show glyphs, as 0x1B does even on ISO 8859-1, while
    // 0x7F and 0x85 stay controls there.
    const row rows[] = {
        {MV_CODEPAGE_CP437, 0x00, 0x2007},     {MV_CODEPAGE_CP437, 0x01, 0x263A},
        {MV_CODEPAGE_CP437, 0x10, 0x25B6},     {MV_CODEPAGE_CP437, 0x7F, 0x2302},
        {MV_CODEPAGE_CP437, 0x82, 0x00E9},     {MV_CODEPAGE_CP437, 0xB0, 0x2591},
        {MV_CODEPAGE_ISO8859_1, 0x7F, 0x007F}, {MV_CODEPAGE_ISO8859_1, 0x85, 0x0085},
        {MV_CODEPAGE_ISO8859_1, 0x1B, 0x2190}, {MV_CODEPAGE_DEC, 0xB0, 0x2591},
        {MV_CODEPAGE_CP720, 0x82, 0x00E9},     {MV_CODEPAGE_CP858, 0xD5, 0x20AC},
        {MV_CODEPAGE_CP850, 0xD5, 0x0131},     {MV_CODEPAGE_CP866, 0x80, 0x0410},
        {MV_CODEPAGE_CP1251, 0xFF, 0x044F},    {MV_CODEPAGE_CP1252, 0x80, 0x20AC},
        {MV_CODEPAGE_KOI8_R, 0xC1, 0x0430},    {MV_CODEPAGE_KOI8_U, 0xA4, 0x0454},
        {MV_CODEPAGE_KOI8_R, 0xA4, 0x2553},    {MV_CODEPAGE_CP737, 0x80, 0x0391},
    };
    for (const auto& r : rows)
        EXPECT_EQ(codepage_char(r.codepage, static_cast<std::uint8_t>(r.byte)), r.expected)
            << codepage_string(r.codepage) << " " << std::hex << r.byte;
}

TEST(Codepage, UndefinedPositionsShowAsBlanks) {
    // Each list must ascend, since the sweep below collects blanks in that order and the vectors
    // are compared whole. A page without an entry must have no blanks.
    const std::vector<std::pair<codepage_type, std::vector<int>>> undefined = {
        {MV_CODEPAGE_CP720, {0x80, 0x81, 0x84, 0x86, 0x8D, 0x8E, 0x8F, 0x90}},
        {MV_CODEPAGE_CP857, {0xD5, 0xE7, 0xF2}},
        {MV_CODEPAGE_CP1250, {0x81, 0x83, 0x88, 0x90, 0x98}},
        {MV_CODEPAGE_CP1251, {0x98}},
        {MV_CODEPAGE_CP1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
    };
    for (int i = 0; i < MV_CODEPAGE_COUNT; ++i) {
        auto codepage = static_cast<codepage_type>(i);
        std::vector<int> blanks;
        for (int byte = 0x80; byte < 0x100; ++byte)
            if (codepage_char(codepage, static_cast<std::uint8_t>(byte)) == L' ') blanks.push_back(byte);
        std::vector<int> expected;
        for (const auto& [page, list] : undefined)
            if (page == codepage) expected = list;
        EXPECT_EQ(blanks, expected) << codepage_string(codepage);
    }
}

TEST(Codepage, EveryByteRoundTripsPreferringRealBytesToGlyphs) {
    for (int i = 0; i < MV_CODEPAGE_COUNT; ++i) {
        auto codepage = static_cast<codepage_type>(i);
        // Holds only if no two bytes from 0x20 up share a character, apart from the blanks.
        for (int byte = 0x20; byte < 0x100; ++byte) {
            wchar_t ch = codepage_char(codepage, static_cast<std::uint8_t>(byte));
            if (ch == L' ') continue;  // the undefined positions all show as the blank of 0x20
            bool found = false;
            EXPECT_EQ(codepage_unmap_char(ch, codepage, found), byte)
                << codepage_string(codepage) << " " << byte;
            EXPECT_TRUE(found);
        }
    }
    bool found = false;
    EXPECT_EQ(codepage_unmap_char(0x00A7, MV_CODEPAGE_ISO8859_1, found), 0xA7);
    EXPECT_EQ(codepage_unmap_char(0x263A, MV_CODEPAGE_CP437, found), 0x01) << "a glyph alone still maps";
    // A miss returns 0, which is also a byte value, so the caller needs found; the call has to
    // clear the true left by the hits above.
    EXPECT_EQ(codepage_unmap_char(0x4E00, MV_CODEPAGE_CP437, found), 0);
    EXPECT_FALSE(found);
}

TEST(Codepage, EmulationsTakeTheirKindOfPage) {
    EXPECT_TRUE(codepage_allowed(MV_EMUL_ANSI, MV_CODEPAGE_CP850));
    EXPECT_FALSE(codepage_allowed(MV_EMUL_ANSI, MV_CODEPAGE_DEC));
    EXPECT_TRUE(codepage_allowed(MV_EMUL_VT100, MV_CODEPAGE_DEC));
    EXPECT_FALSE(codepage_allowed(MV_EMUL_XTERM_UTF8, MV_CODEPAGE_CP437));
    EXPECT_TRUE(codepage_allowed(MV_EMUL_XTERM, MV_CODEPAGE_KOI8_R));
    EXPECT_FALSE(codepage_allowed(static_cast<emulation_type>(12), MV_CODEPAGE_CP437));
}
