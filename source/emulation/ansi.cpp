/*
 * Reads a terminal byte stream one byte at a time and turns escape sequences into cursor, erase,
 * scroll and colour calls, while ordinary characters go back to the caller through `out`. A state
 * variable picks the function for the next byte; the bytes of a sequence gather in the shared
 * mv_emul_buffer until a final byte finds its handler, and then buffer and flags are cleared. A
 * handler that refuses turns the gathered bytes back into text. Runs of plain text may skip the
 * state machine while it stands at GROUND, and both ways note the last character for a later
 * repeat.
 */
#include "emulation/ansi.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "core/codepage.h"
#include "core/states.h"
#include "emulation/music.h"
#include "emulation/outside.h"
#include "emulation/tty.h"

namespace {
// The values index state_functions, so a new state needs its entry at the same place there. The
// order also matters to ansi(), which lets an ESC abandon every state from CSI on.
enum ansi_parse : int {
    GROUND,
    ESCAPE,        // after ESC
    CSI,           // after ESC [
    FIRST_PARAM,   // inside the first number
    SECOND_PARAM,  // after the first ";"
    MORE_PARAMS,   // after the second ";"
    MUSIC,         // gathering a tune, up to 0x0E
};

// done() resets only what belongs to one sequence; the saved cursor, last_char and animate_color
// outlive it until ansi_reset().
struct module_state {
    ansi_parse state = GROUND;
    int saved_x = 0, saved_y = 0;
    cell_attr sgr_attr = 0;  // the colour when the sequence began
    bool private_flag = false, equals_flag = false;
    int digits = 0;  // of the number being read
    char32_t last_char = U' ';
    cell_attr animate_color = 0;
    std::string tune;
};
module_state m;

constexpr int params_start = 2;  // the parameter text follows ESC [
constexpr int longest_number = 3;
constexpr std::size_t longest_tune = 1024;
constexpr const char* identification = "\033[?1;2c";

// Handlers read the parameter text and the flags, so this may run only after they have finished.
emulation_status done() {
    emul_buffer_clear();
    m.private_flag = m.equals_flag = false;
    m.digits = 0;
    m.state = GROUND;
    return MV_EMUL_STATUS_NOTHING;
}

// The sequence is not one of ours: its bytes are shown as text, the first now and the rest by the
// dispatcher.
emulation_status invalid(unsigned char byte, char32_t& out) {
    // The refused byte joins the buffer first, so ESC [ 5 x comes out as four characters, the x
    // included.
    emul_buffer_put(byte);
    out = codepage_map_char(mv_emul_buffer.bytes[0]);
    bool alone = mv_emul_buffer.n == 1;
    m.private_flag = m.equals_flag = false;
    m.digits = 0;
    m.state = GROUND;
    if (alone) {
        emul_buffer_clear();
        return MV_EMUL_STATUS_CHAR;
    }
    // Byte 0 has already gone out through `out`, so the buffer stays filled and the replay begins
    // at index 1.
    mv_emul_buffer.i = 1;
    return MV_EMUL_STATUS_MORE;
}

// The view points into mv_emul_buffer and must not be used once that is cleared. "=" and "?" are
// never in it, as on_csi keeps them as flags: ESC [ ? 7 h gives "7".
std::string_view parameter_text() {
    const auto* bytes = reinterpret_cast<const char*>(mv_emul_buffer.bytes.data());
    if (mv_emul_buffer.n <= params_start) return {};
    return {bytes + params_start, static_cast<std::size_t>(mv_emul_buffer.n - params_start)};
}

// Gives 0 when there is no digit at the front. The callers let through numbers of at most three
// digits, so the value stays within 999 and cannot overflow.
int leading_number(std::string_view text) {
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

int last_column() {
    return screen_width() - 1;
}

// Erasing to the end or from the start of the screen takes whole rows below or above the cursor's.
void erase_in_display(int n) {
    int y = mv_status.cursor_y, x = mv_status.cursor_x, bottom = screen_bottom();
    if (n == 0) {
        erase_line(x, last_column(), false);
        // On the bottom row nothing lies below, and a range from y + 1 to bottom would be upside
        // down.
        if (y < bottom) erase_screen(y + 1, 0, bottom, last_column(), false);
    } else if (n == 1) {
        if (y > 0) erase_screen(0, 0, y - 1, last_column(), false);
        erase_line(0, x, false);
    } else if (n == 2) {
        cursor_formfeed();
    }
}

void erase_in_line(int n) {
    if (n == 0) erase_line(mv_status.cursor_x, last_column(), false);
    if (n == 1) erase_line(0, mv_status.cursor_x, false);
    if (n == 2) erase_line(0, last_column(), false);
}

// Tab stops every 8 columns, never from column 79 on, so a tab never wraps the line.
void forward_tabs(int n) {
    // From column 3, n = 2 prints blanks up to column 8 and then 16; from column 75 it stops at
    // 79. The move is made of printed blanks, so text on the way is overwritten.
    for (int i = 0; i < n && mv_status.cursor_x < 79; ++i) {
        do {
            int before = mv_status.cursor_x;
            print_character(U' ');
            // A cursor that no longer advances, as at the edge of a narrower screen, would keep
            // the inner loop running forever.
            if (mv_status.cursor_x <= before) return;
        } while (mv_status.cursor_x % 8 != 0 && mv_status.cursor_x < 79);
    }
}

void send_position_report() {
    char report[32];
    // The cursor counts from 0 and the report from 1: row 4, column 9 is sent as ESC [ 5 ; 10 R.
    std::snprintf(report, sizeof report, "\033[%d;%dR", mv_status.cursor_y + 1, mv_status.cursor_x + 1);
    emulation_reply(report);
}

// A final byte after ESC [ and at most one number. `n` is empty when no number came. False makes the
// sequence invalid.
using csi_handler = bool (*)(std::optional<int> n);

struct csi_function {
    unsigned char final;
    csi_handler run;
};

bool cuu(std::optional<int> n) {
    cursor_up(n.value_or(1), false);
    return true;
}
bool cud(std::optional<int> n) {
    cursor_down(n.value_or(1), false);
    return true;
}
bool cuf(std::optional<int> n) {
    cursor_right(n.value_or(1), false);
    return true;
}
bool cub(std::optional<int> n) {
    cursor_left(n.value_or(1), false);
    return true;
}
// A single number is a row, so ESC [ 5 H goes to row 4, column 0. Two numbers take the way through
// position_from_text.
bool cup(std::optional<int> n) {
    cursor_position(n.value_or(1) - 1, 0);
    return true;
}
bool cha(std::optional<int> n) {
    // An empty optional does not equal 0, so a missing number passes and becomes 1, while a
    // written 0 is refused.
    if (n == 0) return false;
    cursor_position(mv_status.cursor_y, n.value_or(1) - 1);
    return true;
}
bool vpa(std::optional<int> n) {
    if (n == 0) return false;
    cursor_position(n.value_or(1) - 1, mv_status.cursor_x);
    return true;
}
// Values other than 0, 1 and 2 erase nothing but still count as handled, so they are not shown as
// text. The same holds for el.
bool ed(std::optional<int> n) {
    erase_in_display(n.value_or(0));
    return true;
}
bool el(std::optional<int> n) {
    erase_in_line(n.value_or(0));
    return true;
}
bool ich(std::optional<int> n) {
    insert_blanks(n.value_or(1));
    return true;
}
bool dch(std::optional<int> n) {
    delete_character(n.value_or(1));
    return true;
}
bool il(std::optional<int> n) {
    scrolling_region_scroll_down(mv_status.cursor_y, mv_status.scroll_region_bottom, n.value_or(1));
    return true;
}
bool dl(std::optional<int> n) {
    scrolling_region_scroll_up(mv_status.cursor_y, mv_status.scroll_region_bottom, n.value_or(1));
    return true;
}
bool cht(std::optional<int> n) {
    if (n == 0) return false;
    forward_tabs(n.value_or(1));
    return true;
}
bool rep(std::optional<int> n) {
    for (int i = 0; i < n.value_or(1); ++i) print_character(m.last_char);
    return true;
}
bool set_mode(bool on) {
    // Other modes, or 7 without "?" or "=", are swallowed without effect.
    if (leading_number(parameter_text()) == 7 && (m.private_flag || m.equals_flag)) mv_status.line_wrap = on;
    return true;
}
bool sm(std::optional<int> n) {
    return n && set_mode(true);
}
bool rm(std::optional<int> n) {
    return n && set_mode(false);
}
bool sgr_final(std::optional<int> n) {
    // A bare "m" takes over the whole normal colour, whereas a 0 in a list keeps just the bold bit
    // of its attributes.
    if (!n) {
        mv_current_color = mv_normal_color;
        return true;
    }
    auto color = sgr(m.sgr_attr, parameter_text());
    if (color) mv_current_color = *color;
    return color.has_value();
}
bool dsr(std::optional<int> n) {
    // The text is compared, not the number, so "06" gets no answer. Any number is accepted,
    // answered or not.
    if (n && parameter_text() == "6" && !m.private_flag && !m.equals_flag) send_position_report();
    return n.has_value();
}
bool da(std::optional<int> n) {
    if (n) return false;
    emulation_reply(identification);
    return true;
}
bool save_cursor(std::optional<int> n) {
    if (n) return false;
    m.saved_x = mv_status.cursor_x;
    m.saved_y = mv_status.cursor_y;
    return true;
}
bool restore_cursor(std::optional<int> n) {
    if (n) return false;
    cursor_position(m.saved_y, m.saved_x);
    return true;
}
bool ignored(std::optional<int>) {
    return true;
}

constexpr csi_function csi_functions[] = {
    {'A', cuu},
    {'B', cud},
    {'C', cuf},
    {'D', cub},
    {'H', cup},
    {'f', cup},
    {'G', cha},
    {'d', vpa},
    {'J', ed},
    {'K', el},
    {'@', ich},
    {'P', dch},
    {'L', il},
    {'M', dl},
    {'I', cht},
    {'b', rep},
    {'h', sm},
    {'l', rm},
    {'m', sgr_final},
    {'n', dsr},
    {'c', da},
    {'s', save_cursor},
    {'u', restore_cursor},
    {'!', ignored},
};

// `n` is empty when the final byte came straight after ESC [ and its flags. Sequences with a ";"
// never come here; on_later_param ends them.
emulation_status run_final(unsigned char byte, std::optional<int> n, char32_t& out) {
    for (const auto& f : csi_functions)
        if (f.final == byte) {
            if (!f.run(n)) return invalid(byte, out);
            return done();
        }
    return invalid(byte, out);
}

bool is_digit(unsigned char byte) {
    return byte >= '0' && byte <= '9';
}

emulation_status start_escape() {
    // Whatever an abandoned sequence left must go: params_start counts on ESC being byte 0.
    emul_buffer_clear();
    emul_buffer_put(0x1B);
    m.sgr_attr = mv_current_color;
    m.private_flag = m.equals_flag = false;
    m.digits = 0;
    m.state = ESCAPE;
    return MV_EMUL_STATUS_NOTHING;
}

// Collects a byte of the parameter text; a sequence too long to keep is dropped.
emulation_status collect(unsigned char byte) {
    // done() goes back to GROUND, so the rest of an overlong sequence is read as ordinary text.
    if (mv_emul_buffer.n >= 120) return done();
    emul_buffer_put(byte);
    return MV_EMUL_STATUS_NOTHING;
}

// Collects a digit of a number; a fourth one makes the sequence invalid.
emulation_status collect_digit(unsigned char byte, char32_t& out) {
    if (++m.digits > longest_number) return invalid(byte, out);
    return collect(byte);
}

// Collects a ";" and goes on to the next number.
emulation_status collect_separator(ansi_parse next) {
    m.digits = 0;
    // Set before collect(), which may call done(); the other way round, `next` would overwrite its
    // GROUND.
    m.state = next;
    return collect(';');
}

emulation_status on_ground(unsigned char byte, char32_t& out) {
    if (byte == 0x1B) return start_escape();
    // Control bytes are carried out here and leave last_char alone, so a repeat still finds the
    // last printable one.
    if (byte < 0x20 || byte == 0x7F) {
        generic_handle_control_char(byte);
        return MV_EMUL_STATUS_NOTHING;
    }
    out = m.last_char = codepage_map_char(byte);
    if (mv_status.ansi_animate && mv_current_color != m.animate_color) {
        // Colour changes in ANSI art show as they happen.
        mv_screen_dirty = true;
        emulation_redraw();
        m.animate_color = mv_current_color;
    }
    return MV_EMUL_STATUS_CHAR;
}

emulation_status on_escape(unsigned char byte, char32_t& out) {
    // The buffer already holds an ESC, so ESC ESC [ starts one sequence just as ESC [ does.
    if (byte == 0x1B) return MV_EMUL_STATUS_NOTHING;
    if (byte == '[') {
        emul_buffer_put(byte);
        m.state = CSI;
        return MV_EMUL_STATUS_NOTHING;
    }
    if (byte == 'Z') {
        emulation_reply(identification);
        return done();
    }
    return invalid(byte, out);
}

emulation_status on_csi(unsigned char byte, char32_t& out) {
    if (is_digit(byte)) {
        m.state = FIRST_PARAM;
        return collect_digit(byte, out);
    }
    if (byte == ';') return collect_separator(SECOND_PARAM);
    // The state stays CSI, so flags are taken only before the first digit or ";".
    if (byte == '=' || byte == '?') {
        (byte == '=' ? m.equals_flag : m.private_flag) = true;
        return MV_EMUL_STATUS_NOTHING;
    }
    // Only a bare "M" starts a tune: ESC [ 3 M passes through on_first_param and deletes lines
    // even with music on.
    if (byte == 'M' && mv_status.ansi_music) {
        m.tune = "M";
        m.state = MUSIC;
        return MV_EMUL_STATUS_NOTHING;
    }
    return run_final(byte, std::nullopt, out);
}

emulation_status on_first_param(unsigned char byte, char32_t& out) {
    if (is_digit(byte)) return collect_digit(byte, out);
    if (byte == ';') return collect_separator(SECOND_PARAM);
    return run_final(byte, leading_number(parameter_text()), out);
}

// "r;c" and ";" alone place the cursor; one number without the other is no position.
bool position_from_text(std::string_view text) {
    // The caller is in SECOND_PARAM, so there is exactly one ";". "12;40" moves to row 11, column
    // 39.
    auto semicolon = text.find(';');
    std::string_view row = text.substr(0, semicolon), column = text.substr(semicolon + 1);
    if (row.empty() != column.empty()) return false;
    cursor_position(leading_number(row) - 1, leading_number(column) - 1);
    return true;
}

emulation_status sgr_from_text(unsigned char byte, char32_t& out) {
    auto color = sgr(m.sgr_attr, parameter_text());
    if (!color) return invalid(byte, out);
    mv_current_color = *color;
    return done();
}

emulation_status on_later_param(unsigned char byte, char32_t& out) {
    if (is_digit(byte)) return collect_digit(byte, out);
    if (byte == ';') return collect_separator(MORE_PARAMS);
    if (byte == 'm') return sgr_from_text(byte, out);
    // A second ";" has already moved the state to MORE_PARAMS, so ESC [ 1 ; 2 ; 3 H is refused.
    if (m.state == SECOND_PARAM && (byte == 'H' || byte == 'f')) {
        if (!position_from_text(parameter_text())) return invalid(byte, out);
        return done();
    }
    return invalid(byte, out);
}

emulation_status on_music(unsigned char byte, char32_t&) {
    if (byte == 0x0E || byte == '\r') {
        // The text before the tune shows while it plays.
        mv_screen_dirty = true;
        emulation_redraw();
        play_ansi_music(m.tune);
        m.tune.clear();
        return done();
    }
    m.tune.push_back(static_cast<char>(byte));
    // The leading "M" counts too, so the tune is dropped unplayed at the 1023rd byte after it.
    if (m.tune.size() >= longest_tune) {
        m.tune.clear();
        return done();
    }
    return MV_EMUL_STATUS_NOTHING;
}

using state_function = emulation_status (*)(unsigned char byte, char32_t& out);
constexpr state_function state_functions[] = {
    on_ground, on_escape, on_csi, on_first_param, on_later_param, on_later_param, on_music,
};

// The numbers of an SGR sequence; nullopt when one is empty, longer than three digits or not a number.
std::optional<std::vector<int>> sgr_values(std::string_view params) {
    // The digit limit is checked again here because Avatar passes lists whose digits it has not
    // counted.
    std::vector<int> values;
    for (std::size_t begin = 0;;) {
        std::size_t end = params.find(';', begin);
        auto number = params.substr(begin, end == params.npos ? params.npos : end - begin);
        if (number.empty() || number.size() > 3 || number.find_first_not_of("0123456789") != number.npos)
            return std::nullopt;
        values.push_back(leading_number(number));
        if (end == params.npos) return values;
        // After a trailing ";" the next piece is empty, so "31;" goes round once more and the
        // whole list is refused.
        begin = end + 1;
    }
}

// The SGR values that only turn attributes on or off.
struct sgr_bits {
    int value;
    attribute_bits on, off;
};
// 1 and 2 each add their own bit, so bold and dim can be on together; 21 and 22 clear both.
constexpr sgr_bits sgr_attributes[] = {
    {1, MV_A_BOLD, 0},
    {2, MV_A_DIM, 0},
    {4, MV_A_UNDERLINE, 0},
    {5, MV_A_BLINK, 0},
    {7, MV_A_REVERSE, 0},
    {21, 0, MV_A_BOLD | MV_A_DIM},
    {22, 0, MV_A_BOLD | MV_A_DIM},
    {24, 0, MV_A_UNDERLINE},
    {25, 0, MV_A_BLINK},
    {27, 0, MV_A_REVERSE},
};

}  // namespace

emulation_status ansi(unsigned char byte, char32_t& out) {
    // An ESC inside a sequence abandons it, or a tune that never ended, and starts the next one afresh.
    if (byte == 0x1B && m.state >= CSI) {
        m.tune.clear();
        return start_escape();
    }
    return state_functions[m.state](byte, out);
}

void ansi_reset() {
    m = {};
    m.saved_x = mv_status.cursor_x;
    m.saved_y = mv_status.cursor_y;
    // Without this, the first character after a reset could force a redraw though the colour had
    // not changed.
    m.animate_color = mv_current_color;
}

bool ansi_idle() {
    return m.state == GROUND;
}

std::size_t print_code_page_text(std::span<const unsigned char> bytes) {
    std::array<char32_t, 256> text;
    std::size_t n = 0;
    // One call takes at most 256 bytes; a longer run needs further calls, as in ansi_print_run.
    while (n < text.size() && n < bytes.size()) {
        unsigned char b = bytes[n];
        if (b < 0x20 || b == 0x7F) break;
        char32_t ch = codepage_map_char(b);
        if (b >= 0x80 && character_width(ch) != 1) break;  // a combining mark takes the long way
        text[n++] = ch;
    }
    if (n > 0) print_characters(text.data(), static_cast<int>(n));
    return n;
}

std::size_t ansi_print_run(std::span<const unsigned char> bytes) {
    // With animation on, each character must pass through on_ground, which watches for colour
    // changes.
    if (m.state != GROUND || mv_status.ansi_animate) return 0;
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        unsigned char b = bytes[taken];
        if (b == '\r' || b == '\n') {
            if (b == '\r')
                cursor_carriage_return();
            else
                cursor_linefeed(false);
            ++taken;
            continue;
        }
        std::size_t n = print_code_page_text(bytes.subspan(taken));
        // An ESC, another control byte or a character not one column wide ends the run; "ab", CR,
        // LF, ESC returns 4.
        if (n == 0) break;
        m.last_char = codepage_map_char(bytes[taken + n - 1]);
        taken += n;
    }
    return taken;
}

std::optional<cell_attr> sgr(cell_attr start, std::string_view params) {
    auto values = sgr_values(params);
    if (!values) return std::nullopt;
    attribute_bits bits = cell_bits(start);
    int fg = cell_foreground(start), bg = cell_background(start);
    const attribute_bits normal_bold = cell_bits(mv_normal_color) & MV_A_BOLD;
    for (std::size_t i = 0; i < values->size(); ++i) {
        const int v = (*values)[i];
        // In "38;5;1;4" the index jumps to the 1, and the loop goes on with 4, underline; read
        // singly, 5 and 1 would turn on blink and bold. The minimum keeps a list cut short, such
        // as "38;5", within its end.
        if ((v == 38 || v == 48) && i + 1 < values->size() &&
            ((*values)[i + 1] == 5 || (*values)[i + 1] == 2)) {
            // An indexed or direct colour: its arguments are not attributes of their own.
            i = std::min(values->size() - 1, i + ((*values)[i + 1] == 5 ? 2 : 4));
            continue;
        }
        if (auto row = std::ranges::find(sgr_attributes, v, &sgr_bits::value);
            row != std::end(sgr_attributes)) {
            bits = (bits | row->on) & ~row->off;
        } else if (v == 0) {
            bits = normal_bold;
            fg = cell_foreground(mv_normal_color);
            bg = cell_background(mv_normal_color);
        } else if (v == 38 || v == 39) {
            fg = cell_foreground(mv_normal_color);
            bits = (bits | normal_bold) & ~MV_A_UNDERLINE;
            if (v == 38) bits |= MV_A_UNDERLINE;
        } else if (v == 49) {
            bg = cell_background(mv_normal_color);
            bits &= ~MV_A_UNDERLINE;
        } else if (v >= 30 && v <= 37) {
            // Values that match no branch are passed over, so an unknown number does not spoil the
            // rest of the list.
            fg = v - 30;
        } else if (v >= 40 && v <= 47) {
            bg = v - 40;
        }
    }
    return make_cell_attr(bits, fg, bg);
}
