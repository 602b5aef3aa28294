#include "emulation/avatar.h"

#include <algorithm>
#include <string>

#include "core/codepage.h"
#include "emulation/ansi.h"
#include "emulation/screen.h"
#include "emulation/tty.h"

namespace {
enum avatar_parse : int {
    GROUND,
    COMMAND,  // after ^V
    LOCATE_ROW,
    LOCATE_COLUMN,
    ATTRIBUTE,
    REPEAT_CHAR,  // ^Y c n
    REPEAT_COUNT,
    PATTERN_LENGTH,  // ^V^Y n p1 ... pn count
    PATTERN_BYTES,
    PATTERN_COUNT,
    AREA_CHAR,  // ^V^M c a lines columns, and ^V^L from its attribute on
    AREA_ATTRIBUTE,
    AREA_LINES,
    AREA_COLUMNS,
    SCROLL_LINES,  // ^V^J and ^V^K: lines top left bottom right
    SCROLL_TOP,
    SCROLL_LEFT,
    SCROLL_BOTTOM,
    SCROLL_RIGHT,
    ESCAPE,
    CSI,
    CSI_PARAMS,
    FALLBACK,     // bytes go to the ANSI emulation until its sequence ends
    HANDING_OUT,  // the bytes of a sequence shown as text, one a call
};

struct module_state {
    avatar_parse state = GROUND;
    int row = 0;
    unsigned char repeat_char = 0;
    std::string pattern;
    std::size_t pattern_length = 0;
    bool scroll_up = false;
    int scroll[4] = {};  // top, left, bottom, right
    int area_lines = 0;
    unsigned char area_char = ' ';
    std::uint8_t area_attribute = 0;
    std::string fallback;  // bytes still to give to ANSI
    std::size_t fallback_i = 0;
};
module_state m;

constexpr unsigned char ctrl(char c) {
    return static_cast<unsigned char>(c - '@');
}

// The command is over; insert mode ends with it.
emulation_status done() {
    mv_status.insert_mode = false;
    emul_buffer_clear();
    m.pattern.clear();
    m.state = GROUND;
    return MV_EMUL_STATUS_NOTHING;
}

// A repeat ends without ending insert mode.
emulation_status repeat_done() {
    bool insert = mv_status.insert_mode;
    done();
    mv_status.insert_mode = insert;
    return MV_EMUL_STATUS_NOTHING;
}

emulation_status collect(unsigned char byte, avatar_parse next) {
    emul_buffer_put(byte);
    m.state = next;
    return MV_EMUL_STATUS_NOTHING;
}

bool handing_out() {
    return mv_emul_buffer.i > 0 && mv_emul_buffer.i < mv_emul_buffer.n;
}

bool more_to_come() {
    return handing_out() || m.fallback_i < m.fallback.size();
}

// Where a sequence handed to ANSI stands: it goes on while ANSI is inside one, and Avatar's own commands
// are obeyed again as soon as ANSI is back between sequences.
void settle() {
    if (more_to_come()) return;
    m.fallback.clear();
    m.fallback_i = 0;
    m.state = ansi_idle() ? GROUND : FALLBACK;
}

// Gives out what waits: first the bytes shown as text, then the bytes still owed to ANSI. While more
// waits the dispatcher is told so, and its next call only says "continue".
emulation_status resume(char32_t& out) {
    emulation_status status = MV_EMUL_STATUS_NOTHING;
    if (handing_out()) {
        out = codepage_map_char(mv_emul_buffer.bytes[mv_emul_buffer.i++]);
        if (mv_emul_buffer.i >= mv_emul_buffer.n) emul_buffer_clear();
        status = MV_EMUL_STATUS_CHAR;
    }
    while (status == MV_EMUL_STATUS_NOTHING && m.fallback_i < m.fallback.size())
        status = ansi(static_cast<unsigned char>(m.fallback[m.fallback_i++]), out);
    if (more_to_come()) {
        m.state = HANDING_OUT;
        return MV_EMUL_STATUS_MORE;
    }
    settle();
    return status;
}

// A sequence that Avatar does not know: to ANSI, or shown as text.
emulation_status unknown(char32_t& out) {
    if (mv_status.avatar_ansi_fallback) {
        m.fallback.assign(mv_emul_buffer.bytes.begin(), mv_emul_buffer.bytes.begin() + mv_emul_buffer.n);
        m.fallback_i = 0;
        emul_buffer_clear();
        m.state = FALLBACK;
        return resume(out);
    }
    out = codepage_map_char(mv_emul_buffer.bytes[0]);
    if (mv_emul_buffer.n == 1) {
        emul_buffer_clear();
        m.state = GROUND;
        return MV_EMUL_STATUS_CHAR;
    }
    mv_emul_buffer.i = 1;
    m.state = HANDING_OUT;
    return MV_EMUL_STATUS_MORE;
}

void print_repeated(unsigned char c, int count) {
    for (int i = 0; i < count; ++i) {
        if (c < 0x20 || c == 0x7F)
            generic_handle_control_char(c);
        else
            print_character(codepage_map_char(c));
    }
}

// Fills `lines` rows from the cursor, columns cursor to cursor + columns, then puts the cursor and the
// colour back. Rows below the screen would only fill its last row again, so they are not counted.
void fill_area(unsigned char ch, std::uint8_t attribute, int lines, int columns) {
    int x = mv_status.cursor_x, y = mv_status.cursor_y;
    cell_attr color = mv_current_color;
    lines = std::min(lines, screen_bottom() - y + 1);
    for (int i = 0; i < lines; ++i) {
        avatar_color(attribute);
        fill_line_with_character(mv_status.cursor_x, mv_status.cursor_x + columns, codepage_map_char(ch),
                                 false);
        mv_current_color = color;
        cursor_down(1, false);
    }
    mv_current_color = color;
    cursor_position(y, x);
}

// Scrolls the area given in 1-based rows and columns, corners included; a count of 0 or one larger than
// the screen clears the whole terminal area.
void scroll_area(int lines) {
    if (lines == 0 || lines > screen_bottom() + 1) {
        erase_screen(0, 0, screen_bottom(), screen_width() - 1, false);
        return;
    }
    auto [top, left, bottom, right] = m.scroll;
    top = std::max(top - 1, 0);
    left = std::max(left - 1, 0);
    bottom = std::max(bottom - 1, 0);
    if (m.scroll_up)
        rectangle_scroll_up(top, left, bottom, right, lines);
    else
        rectangle_scroll_down(top, left, bottom, right, lines);
}

emulation_status on_ground(unsigned char byte, char32_t& out) {
    if (byte == 0x1B) return collect(byte, ESCAPE);
    if (byte == ctrl('V')) return collect(byte, COMMAND);
    if (byte == ctrl('Y')) return collect(byte, REPEAT_CHAR);
    if (byte == ctrl('L')) {
        cursor_formfeed();
        mv_current_color = mv_normal_color;
        return done();
    }
    if (byte < 0x20 || byte == 0x7F) {
        generic_handle_control_char(byte);
        return MV_EMUL_STATUS_NOTHING;
    }
    out = codepage_map_char(byte);
    return MV_EMUL_STATUS_CHAR;
}

struct command {
    unsigned char byte;
    void (*run)();      // for a command complete in its byte
    avatar_parse next;  // else the state that reads its arguments
};

constexpr command commands[] = {
    {ctrl('A'), nullptr, ATTRIBUTE},
    {ctrl('B'), [] { mv_current_color |= MV_A_BLINK; }, GROUND},
    {ctrl('C'), [] { cursor_up(1, false); }, GROUND},
    {ctrl('D'), [] { cursor_down(1, false); }, GROUND},
    {ctrl('E'), [] { cursor_left(1, false); }, GROUND},
    {ctrl('F'), [] { cursor_right(1, false); }, GROUND},
    {ctrl('G'), [] { erase_line(mv_status.cursor_x, screen_width() - 1, false); }, GROUND},
    {ctrl('H'), nullptr, LOCATE_ROW},
    {ctrl('I'), [] {}, GROUND},
    {ctrl('J'), [] { m.scroll_up = true; }, SCROLL_LINES},
    {ctrl('K'), [] { m.scroll_up = false; }, SCROLL_LINES},
    {ctrl('L'), [] { m.area_char = ' '; }, AREA_ATTRIBUTE},
    {ctrl('M'), nullptr, AREA_CHAR},
    {ctrl('N'), [] { delete_character(1); }, GROUND},
    {ctrl('P'), [] {}, GROUND},
    {ctrl('Y'), nullptr, PATTERN_LENGTH},
};

emulation_status on_command(unsigned char byte, char32_t& out) {
    for (const auto& c : commands) {
        if (c.byte != byte) continue;
        if (c.run) c.run();
        if (c.next != GROUND) return collect(byte, c.next);
        done();
        if (byte == ctrl('I')) mv_status.insert_mode = true;
        return MV_EMUL_STATUS_NOTHING;
    }
    return unknown(out);  // the command byte itself is dropped
}

emulation_status on_argument(unsigned char byte, char32_t& out) {
    emul_buffer_put(byte);
    switch (m.state) {
        case LOCATE_ROW:
            m.row = byte;
            m.state = LOCATE_COLUMN;
            return MV_EMUL_STATUS_NOTHING;
        case LOCATE_COLUMN:
            cursor_position(m.row - 1, byte - 1);
            return done();
        case ATTRIBUTE:
            avatar_color(byte);
            return done();
        case REPEAT_CHAR:
            m.repeat_char = byte;
            m.state = REPEAT_COUNT;
            return MV_EMUL_STATUS_NOTHING;
        case REPEAT_COUNT:
            print_repeated(m.repeat_char, byte);
            return repeat_done();
        case AREA_CHAR:
            m.area_char = byte;
            m.state = AREA_ATTRIBUTE;
            return MV_EMUL_STATUS_NOTHING;
        case AREA_ATTRIBUTE:
            m.area_attribute = byte;
            m.state = AREA_LINES;
            return MV_EMUL_STATUS_NOTHING;
        case AREA_LINES:
            m.area_lines = byte;
            m.state = AREA_COLUMNS;
            return MV_EMUL_STATUS_NOTHING;
        case AREA_COLUMNS:
            fill_area(m.area_char, m.area_attribute, m.area_lines, byte);
            return done();
        default:
            break;
    }
    return MV_EMUL_STATUS_NOTHING;
}

emulation_status on_scroll(unsigned char byte, char32_t&) {
    emul_buffer_put(byte);
    if (m.state == SCROLL_LINES) {
        m.area_lines = byte;
    } else {
        m.scroll[m.state - SCROLL_TOP] = byte;
        if (m.state == SCROLL_RIGHT) {
            scroll_area(m.area_lines);
            return done();
        }
    }
    m.state = static_cast<avatar_parse>(m.state + 1);
    return MV_EMUL_STATUS_NOTHING;
}

// The list that the dispatcher replays: the pattern `count` times, no longer than the screen holds, so
// that a count costs no more than a screenful of work.
emulation_status start_pattern_repeat(unsigned char count) {
    std::size_t most = std::max<std::size_t>(m.pattern.size(), static_cast<std::size_t>(screen_height()) *
                                                                   static_cast<std::size_t>(screen_width()));
    mv_emul_repeat.clear();
    for (int i = 0; i < count && mv_emul_repeat.size() < most; ++i) mv_emul_repeat += m.pattern;
    if (mv_emul_repeat.size() > most) mv_emul_repeat.resize(most);
    repeat_done();
    return MV_EMUL_STATUS_REPEAT;
}

emulation_status on_pattern(unsigned char byte, char32_t&) {
    emul_buffer_put(byte);
    if (m.state == PATTERN_LENGTH) {
        m.pattern.clear();
        m.pattern_length = byte;
        m.state = byte == 0 ? PATTERN_COUNT : PATTERN_BYTES;
        return MV_EMUL_STATUS_NOTHING;
    }
    if (m.state == PATTERN_BYTES) {
        m.pattern.push_back(static_cast<char>(byte));
        if (m.pattern.size() == m.pattern_length) m.state = PATTERN_COUNT;
        return MV_EMUL_STATUS_NOTHING;
    }
    return start_pattern_repeat(byte);
}

emulation_status on_escape(unsigned char byte, char32_t& out) {
    emul_buffer_put(byte);
    if (m.state == ESCAPE) {
        if (byte == '[' && mv_status.avatar_ansi_color) {
            m.state = CSI;
            return MV_EMUL_STATUS_NOTHING;
        }
        return unknown(out);
    }
    bool digit = byte >= '0' && byte <= '9';
    if (m.state == CSI) {
        if (digit) {
            m.state = CSI_PARAMS;
            return MV_EMUL_STATUS_NOTHING;
        }
        if (byte == 'm') {
            mv_current_color = mv_normal_color;
            return done();
        }
        return unknown(out);
    }
    if ((digit || byte == ';') && mv_emul_buffer.n < 120) return MV_EMUL_STATUS_NOTHING;
    if (byte == 'm') {
        const auto* text = reinterpret_cast<const char*>(mv_emul_buffer.bytes.data()) + 2;
        auto color =
            sgr(mv_current_color, std::string_view(text, static_cast<std::size_t>(mv_emul_buffer.n - 3)));
        if (color) {
            mv_current_color = *color;
            return done();
        }
    }
    return unknown(out);
}

emulation_status on_fallback(unsigned char byte, char32_t& out) {
    m.fallback.assign(1, static_cast<char>(byte));
    m.fallback_i = 0;
    return resume(out);
}

emulation_status on_handing_out(unsigned char, char32_t& out) {
    return resume(out);
}

using state_function = emulation_status (*)(unsigned char byte, char32_t& out);

state_function state_function_of(avatar_parse state) {
    switch (state) {
        case GROUND:
            return on_ground;
        case COMMAND:
            return on_command;
        case PATTERN_LENGTH:
        case PATTERN_BYTES:
        case PATTERN_COUNT:
            return on_pattern;
        case SCROLL_LINES:
        case SCROLL_TOP:
        case SCROLL_LEFT:
        case SCROLL_BOTTOM:
        case SCROLL_RIGHT:
            return on_scroll;
        case ESCAPE:
        case CSI:
        case CSI_PARAMS:
            return on_escape;
        case FALLBACK:
            return on_fallback;
        case HANDING_OUT:
            return on_handing_out;
        default:
            return on_argument;
    }
}
}  // namespace

emulation_status avatar(unsigned char byte, char32_t& out) {
    return state_function_of(m.state)(byte, out);
}

std::size_t avatar_print_run(std::span<const unsigned char> bytes) {
    return m.state == GROUND ? print_code_page_text(bytes) : 0;
}

void avatar_reset() {
    m = {};
}

void avatar_color(std::uint8_t attribute) {
    constexpr int pc_to_screen[8] = {MV_COLOR_BLACK, MV_COLOR_BLUE,    MV_COLOR_GREEN,  MV_COLOR_CYAN,
                                     MV_COLOR_RED,   MV_COLOR_MAGENTA, MV_COLOR_YELLOW, MV_COLOR_WHITE};
    attribute_bits bits = 0;
    if (attribute & 0x08) bits |= MV_A_BOLD;
    if (attribute & 0x80) bits |= MV_A_BLINK;
    mv_current_color = make_cell_attr(bits, pc_to_screen[attribute & 7], pc_to_screen[attribute >> 4 & 7]);
}
