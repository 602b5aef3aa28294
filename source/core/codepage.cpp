#include "core/codepage.h"

#include "core/codepage_tables.h"

namespace {
constexpr const char* codepage_names[MV_CODEPAGE_COUNT] = {
    "CP437", "ISO 8859-1", "DEC",   "CP720", "CP737",  "CP775",  "CP850",  "CP852",  "CP857",  "CP858",
    "CP860", "CP862",      "CP863", "CP866", "CP1250", "CP1251", "CP1252", "KOI8_R", "KOI8_U",
};

const codepage_map& map_of(codepage_type codepage) {
    if (codepage == MV_CODEPAGE_DEC || codepage < 0 || codepage >= MV_CODEPAGE_COUNT) return codepage_maps[0];
    // The maps leave DEC out, so the pages after it sit one place lower.
    return codepage_maps[codepage < MV_CODEPAGE_DEC ? codepage : codepage - 1];
}

bool is_glyph_position(int byte) {
    return byte < 0x20 || byte == 0x7F;
}

bool is_eight_bit(emulation_type emulation) {
    switch (emulation) {
        case MV_EMUL_TTY:
        case MV_EMUL_ANSI:
        case MV_EMUL_AVATAR:
        case MV_EMUL_DEBUG:
        case MV_EMUL_LINUX:
        case MV_EMUL_XTERM:
            return true;
        default:
            return false;
    }
}
}  // namespace

const char* codepage_string(codepage_type codepage) {
    if (codepage < 0 || codepage >= MV_CODEPAGE_COUNT) return "DEC";
    return codepage_names[codepage];
}

codepage_type codepage_from_string(std::string_view name) {
    for (int i = 0; i < MV_CODEPAGE_COUNT; ++i)
        if (name == codepage_names[i]) return static_cast<codepage_type>(i);
    return MV_CODEPAGE_DEC;
}

wchar_t codepage_char(codepage_type codepage, std::uint8_t byte) {
    return map_of(codepage)[byte];
}

wchar_t codepage_map_char(std::uint8_t byte) {
    return codepage_char(mv_status.codepage, byte);
}

std::uint8_t codepage_unmap_char(wchar_t ch, codepage_type codepage, bool& found) {
    const auto& map = map_of(codepage);
    found = true;
    for (int byte = 0; byte < 256; ++byte)
        if (!is_glyph_position(byte) && map[byte] == ch) return static_cast<std::uint8_t>(byte);
    for (int byte = 0; byte < 256; ++byte)
        if (is_glyph_position(byte) && map[byte] == ch) return static_cast<std::uint8_t>(byte);
    found = false;
    return 0;
}

bool codepage_allowed(emulation_type emulation, codepage_type codepage) {
    if (emulation < 0 || emulation >= MV_EMUL_COUNT) return false;
    return is_eight_bit(emulation) == (codepage != MV_CODEPAGE_DEC);
}

int utf8_encode(wchar_t ch, std::span<char, 4> out) {
    auto cp = static_cast<std::uint32_t>(ch);
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    auto put = [&](int i, std::uint32_t value) { out[i] = static_cast<char>(value); };
    if (cp < 0x80) {
        put(0, cp);
        return 1;
    }
    if (cp < 0x800) {
        put(0, 0xC0 | cp >> 6);
        put(1, 0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        put(0, 0xE0 | cp >> 12);
        put(1, 0x80 | (cp >> 6 & 0x3F));
        put(2, 0x80 | (cp & 0x3F));
        return 3;
    }
    put(0, 0xF0 | cp >> 18);
    put(1, 0x80 | (cp >> 12 & 0x3F));
    put(2, 0x80 | (cp >> 6 & 0x3F));
    put(3, 0x80 | (cp & 0x3F));
    return 4;
}

std::string utf8_encode(std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    char buffer[4];
    for (wchar_t ch : text) bytes.append(buffer, static_cast<std::size_t>(utf8_encode(ch, buffer)));
    return bytes;
}

namespace {
// The states inside a sequence, named by what they still wait for. The lead bytes E0, ED, F0 and F4
// narrow the range of the next byte, which is what shuts out overlong forms, surrogates and values
// above U+10FFFF.
enum : std::uint32_t {
    NEED_1 = 2,    // one more continuation byte
    NEED_2 = 3,    // two more
    NEED_3 = 4,    // three more
    AFTER_E0 = 5,  // A0-BF, then one more
    AFTER_ED = 6,  // 80-9F, then one more
    AFTER_F0 = 7,  // 90-BF, then two more
    AFTER_F4 = 8,  // 80-8F, then two more
};

struct continuation_rule {
    std::uint8_t low, high;
    std::uint32_t next;
};

// Indexed by state - NEED_1.
constexpr continuation_rule continuation_rules[] = {
    {0x80, 0xBF, UTF8_ACCEPT}, {0x80, 0xBF, NEED_1}, {0x80, 0xBF, NEED_2}, {0xA0, 0xBF, NEED_1},
    {0x80, 0x9F, NEED_1},      {0x90, 0xBF, NEED_2}, {0x80, 0x8F, NEED_2},
};

std::uint32_t start_sequence(std::uint32_t& code_point, std::uint8_t byte) {
    if (byte < 0x80) {
        code_point = byte;
        return UTF8_ACCEPT;
    }
    if (byte < 0xC2) return UTF8_REJECT;  // a stray continuation, or the overlong leads C0 and C1
    if (byte < 0xE0) {
        code_point = byte & 0x1F;
        return NEED_1;
    }
    if (byte < 0xF0) {
        code_point = byte & 0x0F;
        return byte == 0xE0 ? AFTER_E0 : byte == 0xED ? AFTER_ED : NEED_2;
    }
    if (byte < 0xF5) {
        code_point = byte & 0x07;
        return byte == 0xF0 ? AFTER_F0 : byte == 0xF4 ? AFTER_F4 : NEED_3;
    }
    return UTF8_REJECT;
}
}  // namespace

std::uint32_t utf8_decode(std::uint32_t& state, std::uint32_t& code_point, std::uint8_t byte) {
    if (state == UTF8_ACCEPT) return state = start_sequence(code_point, byte);
    if (state < NEED_1 || state > AFTER_F4) return state = UTF8_REJECT;
    const auto& rule = continuation_rules[state - NEED_1];
    if (byte < rule.low || byte > rule.high) return state = UTF8_REJECT;
    code_point = code_point << 6 | (byte & 0x3F);
    return state = rule.next;
}

utf8_output utf8_decoder_feed(utf8_decoder& decoder, std::uint8_t byte) {
    utf8_output output;
    bool inside = decoder.state != UTF8_ACCEPT && decoder.state != UTF8_REJECT;
    if (decoder.state == UTF8_REJECT) decoder.state = UTF8_ACCEPT;
    std::uint32_t state = utf8_decode(decoder.state, decoder.code_point, byte);
    if (state == UTF8_ACCEPT) {
        output.chars[output.count++] = static_cast<wchar_t>(decoder.code_point);
    } else if (state == UTF8_REJECT) {
        output.chars[output.count++] = L'\uFFFD';
        decoder.state = UTF8_ACCEPT;
        // The byte that broke a sequence is not part of it: it is read again on its own.
        if (inside) {
            state = utf8_decode(decoder.state, decoder.code_point, byte);
            if (state == UTF8_ACCEPT) output.chars[output.count++] = static_cast<wchar_t>(decoder.code_point);
            if (state == UTF8_REJECT) {
                output.chars[output.count++] = L'\uFFFD';
                decoder.state = UTF8_ACCEPT;
            }
        }
    }
    return output;
}

std::wstring utf8_decode(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    utf8_decoder decoder;
    for (char byte : bytes) {
        auto output = utf8_decoder_feed(decoder, static_cast<std::uint8_t>(byte));
        text.append(output.chars, static_cast<std::size_t>(output.count));
    }
    if (decoder.state != UTF8_ACCEPT) text.push_back(L'\uFFFD');
    return text;
}
