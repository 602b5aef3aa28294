#include "terminal/console.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "core/codepage.h"
#include "core/color_table.h"
#include "core/common.h"
#include "core/dial_method.h"
#include "core/keys.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/emulation.h"
#include "emulation/screen.h"
#include "link/modem.h"
#include "platform/clock.h"
#include "terminal/keystrokes.h"
#include "terminal/outside.h"
#include "ui/colors.h"
#include "ui/input.h"
#include "ui/render.h"
#include "ui/screen.h"

namespace {
constexpr wchar_t double_rule = L'\u2550';
constexpr wchar_t shade = L'\u2591';
constexpr wchar_t note = L'\u266A';
constexpr wchar_t notes = L'\u266B';
constexpr wchar_t up_arrow = L'\u2191';
constexpr int panel_rows = 6;
constexpr std::size_t queue_limit = 254;

struct console_state {
    bool banner_written = false;
    std::u32string queue;  // the split-screen line being typed
    int panel_row = 0;
    int panel_column = 0;
    bool panel_dirty = false;
    emulation_type emulation_before_split = MV_EMUL_VT102;
};
console_state state;

int terminal_bottom() {
    return HEIGHT - STATUS_HEIGHT - 1;
}

void banner_line(const std::string& text) {
    for (char ch : text) print_character(static_cast<char32_t>(static_cast<unsigned char>(ch)));
    cursor_carriage_return();
    cursor_linefeed(false);
}

// The banner goes into the screen buffer, so it scrolls away like anything the remote side prints.
void write_banner() {
    cell_attr saved = mv_current_color;
    mv_current_color = terminal_cell_color(MV_COLOR_TERMINAL_HEADER_LINES);
    banner_line("Mivro 1.0beta Production Compiled " __DATE__);
    banner_line("");
    banner_line("");
    banner_line("You are now in TERMINAL mode");
    for (int i = 0; i < WIDTH; ++i) print_character(double_rule);
    // The cursor waits on the sixth line, which stays empty for what comes first.
    cursor_carriage_return();
    cursor_linefeed(false);
    mv_current_color = saved;
}

std::string online_word() {
    static constexpr const char* words[2][3] = {{"Offline", "mixed", "doorway"},
                                                {"Online", "MIXED", "DOORWAY"}};
    return words[mv_status.online ? 1 : 0][std::clamp(static_cast<int>(mv_status.doorway), 0, 2)];
}

std::string format_time(const char* format, std::int64_t seconds) {
    std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// One item of the status line: its column, its text and whether it shows as on.
struct status_item {
    int column;
    std::wstring text;
    bool on = true;
};

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::vector<status_item> information_layout() {
    std::vector<status_item> items{{1, wide(online_word())}, {9, wide(codepage_string(mv_status.codepage))}};
    if (mv_status.online) {
        std::wstring name = mv_status.remote_phonebook_name.substr(0, 25);
        name.resize(25, L' ');
        items.push_back({25, name});
    }
    if (is_vt100_family(mv_status.emulation)) {
        std::wstring leds = L"L";
        for (int i = 0; i < 4; ++i) leds += mv_status.led[i] ? static_cast<wchar_t>(L'1' + i) : L' ';
        items.push_back({51, leds});
    }
    int clock_room = WIDTH;  // the clock ends three columns before this
    if (mv_status.serial_open && query_serial_port()) {
        items.push_back({58, L"CD", mv_status.serial_line.dcd});
        items.push_back({61, L"DTR", mv_status.serial_line.dtr});
        items.push_back({65, L"CTS", mv_status.serial_line.cts});
        items.push_back({69, L"RI", mv_status.serial_line.ri});
        clock_room = WIDTH - 72;  // the modem lines end in column 71
    }
    // The clock gives up the date, then the seconds, rather than cover the modem lines.
    std::string clock;
    for (const char* format : {"%Y-%m-%d %H:%M:%S", "%H:%M:%S", "%H:%M"}) {
        clock = format_time(format, clock_seconds());
        if (static_cast<int>(clock.size()) + 3 <= clock_room) break;
    }
    items.push_back({WIDTH - static_cast<int>(clock.size()) - 3, wide(clock)});
    return items;
}

std::string speed_text() {
    char text[32];
    if (mv_status.connect_speed > 0)
        std::snprintf(text, sizeof text, "%6lld", static_cast<long long>(mv_status.connect_speed));
    else
        std::snprintf(text, sizeof text, "%6s", baud_string(mv_status.serial.baud));
    return text;
}

std::vector<status_item> standard_layout() {
    std::vector<status_item> items{
        {1, wide(std::string(emulation_string(mv_status.emulation)))},
        {9, wide(online_word())},
        {17, L"[ALT-Z]-Menu"},
    };
    if (mv_status.serial_open) {
        static constexpr const char* data_bits = "8765";
        static constexpr const char* parity = "NEOMS";
        items.push_back({30, wide(speed_text())});
        items.push_back(
            {37, std::wstring(1, static_cast<wchar_t>(data_bits[mv_status.serial.data_bits % 4]))});
        items.push_back({38, std::wstring(1, static_cast<wchar_t>(parity[mv_status.serial.parity % 5]))});
        items.push_back({39, mv_status.serial.stop_bits == MV_STOP_BITS_2 ? L"2" : L"1"});
    } else if (mv_status.online) {
        items.push_back({30, wide(std::string(method_string(mv_status.method)))});
    }
    items.push_back({45, mv_status.full_duplex ? L"FDX" : L"HDX"});
    items.push_back({49, mv_status.strip_8th_bit ? L"7" : L"8"});
    items.push_back({51, L"LF", mv_status.line_feed_on_cr});
    items.push_back({54, std::wstring(1, note), mv_status.beeps});
    items.push_back({56, std::wstring(1, notes), mv_status.ansi_music});
    items.push_back({58, L"CP", mv_status.capture});
    items.push_back({61, L"LG", mv_status.logging});
    items.push_back({64, std::wstring(1, up_arrow), mv_status.scrollback_enabled});
    std::string clock;
    if (mv_status.online) {
        clock = clock_text(clock_seconds() - mv_status.connect_time);
    } else {
        clock = format_time("%H:%M:%S", clock_seconds());
    }
    items.push_back({WIDTH - static_cast<int>(clock.size()) - 3, wide(clock)});
    return items;
}

std::vector<status_item> status_items() {
    return mv_status.status_line_info ? information_layout() : standard_layout();
}

void draw_status_line() {
    int row = HEIGHT - 1;
    screen_put_hline_color_yx(row, 0, L' ', WIDTH, MV_COLOR_STATUS_ITEM_ENABLED);
    for (const auto& item : status_items())
        screen_put_wcs_color_yx(row, item.column, item.text,
                                item.on ? MV_COLOR_STATUS_ITEM_ENABLED : MV_COLOR_STATUS_ITEM_DISABLED);
}

void draw_quicklearn_banner() {
    std::string text = " QuickLearn In Progress   Alt-\\-Alt Code Key   Alt-Q-Stop QuickLearn ";
    screen_put_hline_color_yx(HEIGHT - 1, 0, shade, WIDTH, MV_COLOR_STATUS_ITEM_ENABLED);
    screen_put_str_color_yx(HEIGHT - 1, std::max(0, (WIDTH - static_cast<int>(text.size())) / 2), text,
                            MV_COLOR_STATUS_ITEM_ENABLED);
}

int panel_top() {
    return terminal_bottom() - panel_rows + 2;
}

void draw_panel() {
    int rule = panel_top() - 1;
    screen_put_hline_color_yx(rule, 0, double_rule, WIDTH, MV_COLOR_WINDOW_BORDER);
    char count[48];
    std::snprintf(count, sizeof count, " Keystrokes Queued: %d ", static_cast<int>(state.queue.size()));
    screen_put_str_color_yx(rule, 3, "[", MV_COLOR_WINDOW_BORDER);
    screen_put_str_color(count, MV_COLOR_MENU_COMMAND);
    screen_put_str_color("]", MV_COLOR_WINDOW_BORDER);
    int x = std::max(0, (WIDTH - 14) / 2);
    screen_put_str_color_yx(rule, std::max(0, x - 1), "[", MV_COLOR_WINDOW_BORDER);
    screen_put_str_color(" Split Screen ", MV_COLOR_MENU_TEXT);
    screen_put_str_color("]", MV_COLOR_WINDOW_BORDER);
    for (int row = panel_top(); row <= terminal_bottom(); ++row)
        screen_put_hline_color_yx(row, 0, L' ', WIDTH, MV_COLOR_TERMINAL_NORMAL);
    for (std::size_t i = 0; i < state.queue.size(); ++i)
        screen_put_char_color_yx(panel_top() + static_cast<int>(i) / WIDTH, static_cast<int>(i) % WIDTH,
                                 static_cast<wchar_t>(state.queue[i]), MV_COLOR_TERMINAL_NORMAL);
}

void place_cursor() {
    if (mv_status.split_screen) {
        int i = static_cast<int>(state.queue.size());
        screen_move_yx(panel_top() + i / std::max(1, WIDTH), i % std::max(1, WIDTH));
        return;
    }
    bool wide_line = current_line().double_width;
    screen_move_yx(mv_status.cursor_y, wide_line ? mv_status.cursor_x * 2 : mv_status.cursor_x);
}

void send_queue() {
    for (std::size_t i = 0; i < state.queue.size(); ++i) {
        char32_t ch = state.queue[i];
        // A caret and M typed in the panel stand for a carriage return.
        if (ch == U'^' && i + 1 < state.queue.size() && state.queue[i + 1] == U'M') {
            post_keystroke('\r', 0);
            ++i;
            continue;
        }
        post_keystroke(static_cast<int>(ch), MV_KEY_FLAG_UNICODE);
    }
    state.queue.clear();
    mv_screen_dirty = true;
    state.panel_dirty = true;
}
}  // namespace

void console_refresh(bool draw_status) {
    if (!state.banner_written) {
        state.banner_written = true;
        write_banner();
    }
    if (mv_screen_dirty) {
        render_scrollback(mv_status.split_screen ? panel_rows : 0);
        if (mv_status.split_screen) state.panel_dirty = true;
        mv_screen_dirty = false;
    }
    if (mv_status.split_screen && state.panel_dirty) {
        draw_panel();
        state.panel_dirty = false;
    }
    bool transferring = mv_program_state == MV_STATE_DOWNLOAD || mv_program_state == MV_STATE_UPLOAD ||
                        mv_program_state == MV_STATE_UPLOAD_BATCH;
    if (draw_status && mv_status.status_visible && !transferring && !mv_status.quicklearn) draw_status_line();
    if (mv_status.quicklearn) draw_quicklearn_banner();
    place_cursor();
    if (mv_program_state == MV_STATE_CONSOLE) screen_flush();
}

void set_status_line(bool on) {
    if (on == mv_status.status_visible) return;
    if (!on) {
        if (mv_status.scroll_region_bottom == HEIGHT - STATUS_HEIGHT - 1)
            mv_status.scroll_region_bottom = HEIGHT - 1;
        mv_status.status_visible = false;
        STATUS_HEIGHT = 0;
        screen_clear();
    } else {
        mv_status.status_visible = true;
        STATUS_HEIGHT = 1;
        if (mv_status.scroll_region_bottom == HEIGHT - 1) mv_status.scroll_region_bottom = HEIGHT - 2;
    }
    // The buffer keeps the cursor on its line while the terminal area grows or shrinks by a row.
    set_screen_size(HEIGHT, WIDTH, STATUS_HEIGHT);
    terminal_area_resized();
    mv_screen_dirty = true;
}

void toggle_split_screen() {
    mv_status.split_screen = !mv_status.split_screen;
    state.queue.clear();
    if (mv_status.split_screen) {
        state.emulation_before_split = mv_status.emulation;
        state.panel_dirty = true;
    } else {
        mv_status.emulation = state.emulation_before_split;
    }
    cursor_formfeed();
    reset_emulation();
    if (mv_status.split_screen) cursor_position(panel_rows, 0);
    mv_screen_dirty = true;
}

void split_screen_key(int key, int flags) {
    bool character = !is_special_key(key) || (flags & MV_KEY_FLAG_UNICODE);
    if (is_enter_key(key)) {
        send_queue();
        return;
    }
    if (key == 8 || key == 127 || key == MV_KEY_BACKSPACE) {
        if (!state.queue.empty()) state.queue.pop_back();
        state.panel_dirty = true;
        return;
    }
    // The queue holds whole characters; function and cursor keys have no place in a typed line.
    if (!character || state.queue.size() >= queue_limit) return;
    state.queue.push_back(static_cast<char32_t>(key));
    state.panel_dirty = true;
}

const std::u32string& split_screen_queue() {
    return state.queue;
}

void mark_split_screen_dirty() {
    state.panel_dirty = true;
}

std::string status_line_text() {
    std::wstring row(static_cast<std::size_t>(std::max(WIDTH, 1)), L' ');
    for (const auto& item : status_items())
        for (std::size_t i = 0; i < item.text.size(); ++i)
            if (item.column >= 0 && item.column + i < row.size()) row[item.column + i] = item.text[i];
    while (!row.empty() && row.back() == L' ') row.pop_back();
    return wcs_to_mbs(row);
}
