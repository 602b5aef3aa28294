// Code pages and UTF-8: a received byte becomes the character the screen stores, a character becomes
// the byte or bytes to send.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/status.h"

// The name of a code page as files and screens show it ("CP437", "ISO 8859-1", "KOI8_R", ...).
const char* codepage_string(codepage_type codepage);
// The code page of that exact name (case and blanks count); any other text gives MV_CODEPAGE_DEC.
codepage_type codepage_from_string(std::string_view name);

// The character a byte shows as in a code page. Bytes 0x00-0x1F (and 0x7F outside ISO 8859-1) give the
// PC's display glyphs; a position the page leaves undefined gives a blank. DEC reads the CP437 map.
wchar_t codepage_char(codepage_type codepage, std::uint8_t byte);
// The same in the current code page, mv_status.codepage.
wchar_t codepage_map_char(std::uint8_t byte);
// The byte that shows as `ch` in a code page, with `found` set; 0 with `found` false when there is none.
// A real byte is preferred to a glyph position, so U+00A7 in ISO 8859-1 gives 0xA7, not 0x15.
std::uint8_t codepage_unmap_char(wchar_t ch, codepage_type codepage, bool& found);

// True when the Set Codepage screen offers the code page under the emulation: the 8-bit emulations
// take every page but DEC, the others DEC alone.
bool codepage_allowed(emulation_type emulation, codepage_type codepage);

// Writes the UTF-8 form of a code point (1 to 4 bytes) and returns the count. A surrogate or a value
// above U+10FFFF is written as U+FFFD, so that what goes out is always well-formed.
int utf8_encode(wchar_t ch, std::span<char, 4> out);
// The UTF-8 form of a whole text.
std::string utf8_encode(std::wstring_view text);

// The decoder's states: accept and reject; every other value is inside a sequence.
constexpr std::uint32_t UTF8_ACCEPT = 0;
constexpr std::uint32_t UTF8_REJECT = 1;

// One step of the decoder: takes a byte, updates the state and the code point gathered so far, and
// returns the new state. On UTF8_ACCEPT the code point is complete. UTF8_REJECT (an overlong form, a
// surrogate, a value above U+10FFFF, a stray or missing continuation byte) stays until the caller
// resets the state to UTF8_ACCEPT. Most callers want utf8_decoder_feed, which does that for them.
std::uint32_t utf8_decode(std::uint32_t& state, std::uint32_t& code_point, std::uint8_t byte);

// A decoder for one input stream.
struct utf8_decoder {
    std::uint32_t state = UTF8_ACCEPT;
    std::uint32_t code_point = 0;
};

// What one byte completes: nothing inside a sequence, one character, or U+FFFD for a malformed
// sequence followed by the character of the byte that broke it (the good byte after a bad one is kept).
struct utf8_output {
    int count = 0;
    wchar_t chars[2] = {0, 0};
};
utf8_output utf8_decoder_feed(utf8_decoder& decoder, std::uint8_t byte);

// A whole UTF-8 text decoded, U+FFFD for each malformed sequence and for one left unfinished at the end.
std::wstring utf8_decode(std::string_view bytes);
