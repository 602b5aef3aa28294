#include "emulation/history.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <numeric>
#include <string>

namespace {

// A history line: its attributes as runs and its characters as UTF-8, in one string.
// Layout: for each run, its cell count (one byte, 1 to 255) and its attribute (4 bytes); then the text,
// where 0xFF stands for the second half of a wide character and 0xFE introduces a combining mark.
struct packed_line {
    std::string data;
    std::uint16_t length = 0;
    std::uint16_t runs = 0;
    std::uint8_t flags = 0;
};

enum : std::uint8_t {
    PACKED_DOUBLE_WIDTH = 1,
    PACKED_REVERSE = 2,
    PACKED_TOP_HALF = 4,
    PACKED_BOTTOM_HALF = 8
};

constexpr char WIDE_TAIL_BYTE = char(0xFF);
constexpr char MARK_BYTE = char(0xFE);

struct history_state {
    std::deque<packed_line> lines;
    std::string packing;  // room for packing a line
};
history_state history;

// Reads one character that put_utf8 wrote.
char32_t get_utf8(const std::string& in, std::size_t& i) {
    unsigned char b = in[i++];
    if (b < 0x80) return b;
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t c = b & (0x3F >> more);
    while (more-- > 0 && i < in.size()) c = c << 6 | (in[i++] & 0x3F);
    return c;
}

char* put_utf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | c >> 6);
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | c >> 12);
        *out++ = char(0x80 | (c >> 6 & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | c >> 18);
        *out++ = char(0x80 | (c >> 12 & 0x3F));
        *out++ = char(0x80 | (c >> 6 & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

// Most lines are ASCII in one colour with no marks: one run and a byte a cell, written in two plain
// loops over the cells. False, with nothing written, for any other line.
bool pack_plain(const scrollback_line& line, packed_line& p) {
    const int length = line.length;
    if (length == 0 || length > 255 || !line.marks.empty()) return false;
    const cell* cells = line.cells.data();
    cell_attr a = cells[0].attr;
    int others = 0;
    for (int i = 0; i < length; i++) others += (cells[i].attr != a) | (cells[i].ch >= 0x80);
    if (others > 0) return false;
    p.runs = 1;
    p.data.resize(5 + std::size_t(length));
    char* out = p.data.data();
    *out++ = char(length);
    for (int k = 0; k < 4; k++) *out++ = char(a >> (8 * k) & 0xFF);
    for (int i = 0; i < length; i++) out[i] = char(cells[i].ch);
    return true;
}

// Packs a line into `p`, whose storage is used again where it is large enough.
void pack(const scrollback_line& line, packed_line& p) {
    p.runs = 0;
    p.length = std::uint16_t(line.length);
    p.flags = std::uint8_t(
        (line.double_width ? PACKED_DOUBLE_WIDTH : 0) | (line.reverse_colors ? PACKED_REVERSE : 0) |
        (line.double_height == 1 ? PACKED_TOP_HALF : 0) | (line.double_height == 2 ? PACKED_BOTTOM_HALF : 0));
    if (pack_plain(line, p)) return;
    // One pass over the cells writes the runs and the text apart, into room kept from line to line
    // (a run takes at most 5 bytes, a character 4, a mark 5); the line then takes both at once.
    std::size_t cells_n = std::size_t(line.length);
    history.packing.resize(5 * cells_n + 4 * cells_n + 5 * line.marks.size());
    char* runs = history.packing.data();
    char* text_start = runs + 5 * cells_n;
    char* text = text_start;
    const cell* cells = line.cells.data();
    const int length = line.length;
    auto mark = line.marks.begin();
    const auto marks_end = line.marks.end();
    for (int i = 0; i < length;) {
        cell_attr a = cells[i].attr;
        int end = i + 1, limit = std::min(length, i + 255);
        while (end < limit && cells[end].attr == a) ++end;
        *runs++ = char(end - i);
        for (int k = 0; k < 4; k++) *runs++ = char(a >> (8 * k) & 0xFF);
        p.runs++;
        for (; i < end; ++i) {
            char32_t c = cells[i].ch;
            if (c == MV_WIDE_TAIL)
                *text++ = WIDE_TAIL_BYTE;
            else
                text = put_utf8(text, c);
            for (; mark != marks_end && mark->column == i; ++mark) {
                *text++ = MARK_BYTE;
                text = put_utf8(text, mark->ch);
            }
        }
    }
    std::size_t runs_n = std::size_t(runs - history.packing.data()), text_n = std::size_t(text - text_start);
    p.data.resize(runs_n + text_n);
    std::copy_n(history.packing.data(), runs_n, p.data.data());
    std::copy_n(text_start, text_n, p.data.data() + runs_n);
}

void unpack(const packed_line& p, scrollback_line& line) {
    line.marks.clear();
    line.reverse_colors = p.flags & PACKED_REVERSE;
    line.double_width = p.flags & PACKED_DOUBLE_WIDTH;
    line.double_height = (p.flags & PACKED_TOP_HALF) ? 1 : (p.flags & PACKED_BOTTOM_HALF) ? 2 : 0;
    std::fill(line.cells.begin(), line.cells.end(), cell{});
    line.length = p.length;
    const std::string& d = p.data;
    std::size_t i = 0;
    int column = 0;
    for (int r = 0; r < p.runs; r++, i += 5) {
        int n = (unsigned char)d[i];
        cell_attr a = 0;
        for (int k = 0; k < 4; k++) a |= cell_attr((unsigned char)d[i + 1 + k]) << (8 * k);
        for (int k = 0; k < n && column < MV_MAX_LINE_LENGTH; k++) line.cells[column++].attr = a;
    }
    column = -1;
    while (i < d.size()) {
        if (d[i] == MARK_BYTE) {
            i++;
            char32_t m = get_utf8(d, i);
            if (column >= 0) line.marks.push_back({std::uint16_t(column), m});
        } else if (d[i] == WIDE_TAIL_BYTE) {
            i++;
            if (++column < MV_MAX_LINE_LENGTH) line.cells[column].ch = MV_WIDE_TAIL;
        } else {
            char32_t c = get_utf8(d, i);
            if (++column < MV_MAX_LINE_LENGTH) line.cells[column].ch = c;
        }
    }
}

// Takes the oldest line out, its storage with it.
packed_line take_oldest() {
    packed_line oldest = std::move(history.lines.front());
    history.lines.pop_front();
    return oldest;
}

}  // namespace

// Storage much larger than its line is given back.
void history_push(const scrollback_line& line, std::int64_t cap) {
    packed_line p;
    if (!history.lines.empty() && std::int64_t(history.lines.size()) >= cap) p = take_oldest();
    pack(line, p);
    if (p.data.capacity() > 2 * p.data.size() + 32) p.data.shrink_to_fit();
    history.lines.push_back(std::move(p));
}

void history_trim(std::int64_t cap) {
    while (std::int64_t(history.lines.size()) > cap) take_oldest();
}

void history_drop_oldest(std::int64_t count) {
    for (std::int64_t i = 0; i < count && !history.lines.empty(); i++) take_oldest();
}

bool history_take_newest(scrollback_line& line) {
    if (history.lines.empty()) return false;
    unpack(history.lines.back(), line);
    history.lines.pop_back();
    return true;
}

void history_line(std::int64_t index, scrollback_line& line) {
    unpack(history.lines[std::size_t(std::clamp<std::int64_t>(index, 0, history_size() - 1))], line);
}

std::int64_t history_size() {
    return std::int64_t(history.lines.size());
}

std::int64_t history_bytes() {
    return std::transform_reduce(history.lines.begin(), history.lines.end(),
                                 std::int64_t(history.lines.size() * sizeof(packed_line)), std::plus<>(),
                                 [](const packed_line& p) { return std::int64_t(p.data.capacity()); });
}

void history_clear() {
    history = {};
}
