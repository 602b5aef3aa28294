/*
 * Turns one side's settings into a Send-Init data field and back, settles two such offers into the
 * framing for later packets, and builds and reads the file attribute data. `kermit_send_init_data`
 * and `kermit_parse_send_init` must agree on the position of each byte, so a change to one needs
 * the same change in the other. `kermit_negotiate` combines two offers, and
 * `kermit_answer_parameters` turns its result back into an offer that can be encoded in the same
 * way. The functions share no state: everything passes through arguments and results.
 */
#include "transfer/kermit_params.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace {

constexpr int CAPAS_RESEND = 0x10, CAPAS_ATTRIBUTES = 0x08, CAPAS_WINDOWS = 0x04, CAPAS_LONG = 0x02;
constexpr int WHATAMI_STREAMING = 0x08;
constexpr int WINDOW_MAX = 31;

// Letters and the blank lie outside both ranges, so the answers 'Y' and 'N' and a blank for "none"
// cannot be mistaken for a prefix character.
bool valid_prefix(std::uint8_t c) {
    return (c >= '!' && c <= '>') || (c >= '`' && c <= '~');
}

// These flags are all even, so the low bit, which would announce a further capability byte, stays
// clear and one byte is enough.
int capabilities(const kermit_parameters& p) {
    return (p.resend ? CAPAS_RESEND : 0) | (p.attributes ? CAPAS_ATTRIBUTES : 0) |
           (p.windows ? CAPAS_WINDOWS : 0) | (p.long_packets ? CAPAS_LONG : 0);
}

// Returns the 8th-bit prefix for both directions, or a blank for none. With '&' on one side and
// 'Y' on the other the result is '&'; with 'Y' on both sides nobody has named a character, so it
// is a blank.
std::uint8_t agreed_qbin(std::uint8_t ours, std::uint8_t theirs, std::uint8_t qctl) {
    std::uint8_t qbin = ours;
    if (theirs == 'Y')
        qbin = valid_prefix(ours) ? ours : ' ';
    else if (theirs == 'N')
        qbin = ' ';
    else if (valid_prefix(theirs))
        qbin = theirs;
    // A prefix equal to the control prefix would leave a decoder unable to tell the two apart.
    if (qbin == 'Y' || qbin == qctl || !valid_prefix(qbin)) qbin = ' ';
    return qbin;
}

}  // namespace

kermit_parameters kermit_local_parameters(bool seven_bit, bool long_packets, bool streaming, bool resend) {
    kermit_parameters p;
    // '&' demands 8th-bit prefixing because the line loses bit 7; 'Y' only agrees to it if the
    // other side names a prefix.
    p.qbin = seven_bit ? '&' : 'Y';
    p.chkt = '3';
    p.rept = '~';
    p.resend = resend;
    p.attributes = p.windows = true;
    p.long_packets = long_packets;
    p.window = 30;
    p.long_max = KERMIT_LONG_MAX;
    p.streaming = streaming;
    return p;
}

kermit_bytes kermit_send_init_data(const kermit_parameters& offer) {
    const int long_max = offer.long_max > 0 ? offer.long_max : KERMIT_LONG_MAX;
    // Long lengths travel as two base-95 digits: 1024 goes as 10 and 74, since 10 * 95 + 74 =
    // 1024. The four literal bytes after them hold the places that the parser steps over to reach
    // the streaming byte.
    return {tochar(offer.maxl),
            tochar(offer.time),
            tochar(offer.npad),
            ctl(offer.padc),
            tochar(offer.eol),
            offer.qctl,
            offer.qbin,
            offer.chkt,
            offer.rept,
            tochar(capabilities(offer)),
            tochar(offer.window),
            tochar(long_max / 95),
            tochar(long_max % 95),
            '0',
            '_',
            '_',
            '_',
            tochar(offer.streaming ? 0x20 | WHATAMI_STREAMING : 0)};
}

std::optional<kermit_parameters> kermit_parse_send_init(std::span<const std::uint8_t> data) {
    kermit_parameters p;
    // A field that is blank or past the end of the data keeps its default, so a short Send-Init is
    // accepted.
    auto given = [&](std::size_t i) { return i < data.size() && data[i] != ' '; };
    if (given(0)) {
        p.maxl = unchar(data[0]);
        if (p.maxl > KERMIT_NORMAL_MAX) return std::nullopt;
        if (p.maxl < 10) p.maxl = 80;
    }
    if (given(1)) p.time = std::max(unchar(data[1]), 0);
    if (given(2)) p.npad = std::clamp(unchar(data[2]), 0, 94);
    if (given(3)) p.padc = ctl(data[3]);
    if (given(4)) p.eol = static_cast<std::uint8_t>(unchar(data[4]) & 0x7F);
    if (given(5)) p.qctl = data[5];
    if (given(6)) p.qbin = data[6];
    if (given(7)) p.chkt = data[7];
    if (given(8)) p.rept = data[8];
    std::size_t i = 9;
    if (i < data.size()) {
        const int capas = unchar(data[i]);
        p.resend = capas & CAPAS_RESEND;
        p.attributes = capas & CAPAS_ATTRIBUTES;
        p.windows = capas & CAPAS_WINDOWS;
        p.long_packets = capas & CAPAS_LONG;
        while (i < data.size() && (unchar(data[i]) & 1)) ++i;
        // The loop above stops at the first capability byte with a clear low bit; this moves past
        // it to the window byte. If the data ran out, `i` is beyond the end and the checks below
        // skip their fields.
        ++i;
    }
    if (i < data.size()) p.window = std::clamp(unchar(data[i++]), 0, WINDOW_MAX);
    int x1 = 0, x2 = 0;
    if (i < data.size()) x1 = std::clamp(unchar(data[i++]), 0, 94);
    if (i < data.size()) x2 = std::clamp(unchar(data[i++]), 0, 94);
    p.long_max = x1 * 95 + x2;
    // Zero, which also results when the two length bytes are absent, becomes 500. The cap then
    // holds the value to what this side sends: an announced 4000 arrives as 42 and 10 and is cut
    // to 1024.
    if (p.long_max == 0) p.long_max = 500;
    p.long_max = std::min(p.long_max, KERMIT_LONG_MAX);
    i += 4;  // checkpointing, which this side does not do
    if (i < data.size()) p.streaming = unchar(data[i]) & WHATAMI_STREAMING;
    return p;
}

kermit_agreement kermit_negotiate(const kermit_parameters& ours, const kermit_parameters& theirs,
                                  bool seven_bit) {
    kermit_agreement a;
    kermit_framing& f = a.framing;
    f.maxl = std::min(ours.maxl, theirs.maxl);
    // Padding and line end come from the other side's offer because they describe what it wants to
    // receive, whereas each side picks the control prefix that it sends.
    f.npad = theirs.npad;
    f.padc = theirs.padc;
    f.eol = theirs.eol;
    f.qctl = ours.qctl;
    f.their_qctl = valid_prefix(theirs.qctl) ? theirs.qctl : '#';
    f.seven_bit = seven_bit;
    const std::uint8_t qbin = agreed_qbin(ours.qbin, theirs.qbin, f.qctl);
    f.qbin = qbin == ' ' ? 0 : qbin;
    // A check type this side lacks, or one the two sides do not share, falls back to type 1.
    f.check_type = (ours.chkt == theirs.chkt && (ours.chkt == '2' || ours.chkt == '3')) ? ours.chkt - '0' : 1;
    // Repeat counts need the same character from both sides, distinct from both control prefixes
    // and the 8th-bit prefix; otherwise the field could not be decoded unambiguously.
    const bool rept_ok = ours.rept == theirs.rept && valid_prefix(theirs.rept) && theirs.rept != f.qctl &&
                         theirs.rept != f.their_qctl && theirs.rept != qbin;
    f.rept = rept_ok ? theirs.rept : 0;
    f.long_max = ours.long_packets && theirs.long_packets ? std::min(theirs.long_max, KERMIT_LONG_MAX) : 0;
    a.attributes = ours.attributes && theirs.attributes;
    // The resume request travels as an attribute, so it cannot work without attribute packets.
    a.resend = a.attributes && ours.resend && theirs.resend;
    a.streaming = ours.streaming && theirs.streaming;
    // Streaming takes precedence over windows and leaves `window` at 1. The lower bound of 1
    // covers an offer that sets the windows flag but gives a size of 0.
    if (!a.streaming && ours.windows && theirs.windows)
        a.window = std::max(1, std::min(ours.window, theirs.window));
    return a;
}

kermit_parameters kermit_answer_parameters(const kermit_parameters& ours, const kermit_agreement& agreed) {
    const kermit_framing& f = agreed.framing;
    kermit_parameters p = ours;
    p.maxl = f.maxl;
    p.qbin = f.qbin ? f.qbin : (ours.qbin == '&' ? 'Y' : 'N');
    p.chkt = static_cast<std::uint8_t>('0' + f.check_type);
    p.rept = f.rept ? f.rept : ' ';
    p.resend = agreed.resend;
    p.attributes = agreed.attributes;
    p.windows = agreed.window > 1;
    p.window = agreed.window > 1 ? agreed.window : 0;
    p.long_packets = f.long_max > 0;
    // Announces what this side can receive, which is separate from `f.long_max`, the limit on what
    // it sends.
    p.long_max = KERMIT_RECEIVE_LONG_MAX;
    p.streaming = agreed.streaming;
    return p;
}

namespace {

// Appends a letter, a length byte and the value, or nothing at all if they do not fit. A later,
// shorter attribute may still go in after one was left out. 94 is the largest length that one
// printable byte can carry.
void add_attribute(kermit_bytes& out, std::uint8_t letter, const std::string& value, std::size_t room) {
    if (out.size() + 2 + value.size() > room || value.size() > 94) return;
    out.push_back(letter);
    out.push_back(tochar(static_cast<int>(value.size())));
    out.insert(out.end(), value.begin(), value.end());
}

// Reads the leading digits and ignores what follows them, so "120 x" gives 120. An empty value, a
// leading blank or a number beyond 64 bits gives nullopt.
std::optional<std::uint64_t> parse_decimal(std::span<const std::uint8_t> value) {
    std::uint64_t number = 0;
    const char* begin = reinterpret_cast<const char*>(value.data());
    const auto [end, error] = std::from_chars(begin, begin + value.size(), number);
    if (error != std::errc() || end == begin) return std::nullopt;
    return number;
}

std::optional<std::time_t> parse_date(std::span<const std::uint8_t> value) {
    const std::string text(value.begin(), value.end());
    static constexpr const char* formats[] = {"%C%y%m%d %H:%M:%S", "%y%m%d %H:%M:%S", "%C%y%m%d %H:%M",
                                              "%y%m%d %H:%M",      "%C%y%m%d",        "%y%m%d"};
    for (const char* format : formats) {
        std::tm tm{};
        const char* end = strptime(text.c_str(), format, &tm);
        // The format must use up the whole text, so "20240131 12:00" is not taken by the date-only
        // format with its time lost.
        if (end && *end == '\0') {
            // Lets `mktime` work out whether daylight saving applied on that date; the text is
            // read as local time, just as the sending side writes it.
            tm.tm_isdst = -1;
            const std::time_t t = std::mktime(&tm);
            if (t != -1) return t;
        }
    }
    return std::nullopt;
}

}  // namespace

kermit_bytes kermit_attribute_data(std::uint64_t size, std::time_t modified, unsigned mode, bool text,
                                   bool resend, std::size_t room) {
    kermit_bytes out;
    add_attribute(out, '"', text ? "A" : "B8", room);
    add_attribute(out, '1', std::to_string(size), room);
    std::tm tm{};
    char date[32];
    if (localtime_r(&modified, &tm) && std::strftime(date, sizeof date, "%Y%m%d %H:%M:%S", &tm))
        add_attribute(out, '#', date, room);
    char octal[16];
    std::snprintf(octal, sizeof octal, "%o", mode & 0777);
    add_attribute(out, ',', octal, room);
    // Maps the permission bits for others to a different bit order: read is 1, write 2, execute 4.
    // Mode 0755 gives 1 + 4 = 5, sent as '%'.
    const int generic = ((mode & 04) ? 1 : 0) | ((mode & 02) ? 2 : 0) | ((mode & 01) ? 4 : 0);
    add_attribute(out, '-', std::string(1, static_cast<char>(tochar(generic))), room);
    if (resend) add_attribute(out, '+', "R", room);
    return out;
}

std::optional<kermit_attributes> kermit_parse_attributes(std::span<const std::uint8_t> data, bool& trailing) {
    kermit_attributes a;
    trailing = false;
    std::size_t i = 0;
    while (i < data.size()) {
        if (i + 1 == data.size()) {
            trailing = true;
            return std::nullopt;
        }
        const std::uint8_t letter = data[i];
        const int length = unchar(data[i + 1]);
        // Checked before the value is cut out, since `subspan` must not reach beyond the data.
        if (length < 0 || i + 2 + static_cast<std::size_t>(length) > data.size()) return std::nullopt;
        const auto value = data.subspan(i + 2, static_cast<std::size_t>(length));
        // Moving on before the switch lets unknown letters and unreadable values be skipped
        // without losing the place. For '1', '$', "1024" the length is 4 and `i` advances by 6.
        i += 2 + static_cast<std::size_t>(length);
        switch (letter) {
            case '!':
                if (auto k = parse_decimal(value)) a.size_k = *k;
                break;
            case '1':
                if (auto n = parse_decimal(value)) a.size = *n;
                break;
            case '"':
                a.text = !value.empty() && value[0] == 'A';
                break;
            case '#':
                // An unreadable date clears the field, even one set by an earlier '#', while an
                // unreadable size leaves the earlier value in place.
                a.modified = parse_date(value);
                break;
            case ')':
                if (value.empty()) break;
                // Any other first letter leaves the access as it was, which is K_ACCESS_WARN
                // unless an earlier attribute changed it.
                if (value[0] == 'N') a.access = K_ACCESS_NEW;
                if (value[0] == 'S') a.access = K_ACCESS_SUPERSEDE;
                if (value[0] == 'A') a.access = K_ACCESS_APPEND;
                if (value[0] == 'W') a.access = K_ACCESS_WARN;
                break;
            case '+':
                if (!value.empty() && value[0] == 'R') a.resend = true;
                break;
            default:
                break;
        }
    }
    return a;
}

// Position 5000 becomes '1', '$', "5000", with '$' being 4 + 32. A 64-bit number has at most 20
// digits, so the count fits in one byte.
kermit_bytes kermit_resume_reply(std::uint64_t position) {
    const std::string digits = std::to_string(position);
    kermit_bytes out{'1', tochar(static_cast<int>(digits.size()))};
    out.insert(out.end(), digits.begin(), digits.end());
    return out;
}

std::optional<std::uint64_t> kermit_parse_resume_reply(std::span<const std::uint8_t> data) {
    // The shortest valid reply is the letter, the count and one digit.
    if (data.size() < 3 || data[0] != '1') return std::nullopt;
    const int length = unchar(data[1]);
    if (length < 1 || static_cast<std::size_t>(length) + 2 > data.size()) return std::nullopt;
    return parse_decimal(data.subspan(2, static_cast<std::size_t>(length)));
}
