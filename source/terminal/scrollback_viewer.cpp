/*
 * Pages through the screen buffer by key, finds and marks text in it, saves or clears it, and
 * draws the result with a hint line. A view position is the index of the line on the bottom row,
 * so code that wants a line at the top has to convert through rows(). scrollback_search fills the
 * marks; the find functions walk them by line, and the refresh hands scrollback_marked to the
 * renderer to look them up by cell. Whether a search text is held decides if Find again asks for
 * one or moves on.
 */
#include "terminal/scrollback_viewer.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/keys.h"
#include "core/options.h"
#include "core/session_log.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/screen.h"
#include "terminal/notices.h"
#include "terminal/screen_dump.h"
#include "ui/input.h"
#include "ui/notify.h"
#include "ui/parameters.h"
#include "ui/pickers.h"
#include "ui/prompts.h"
#include "ui/render.h"
#include "ui/screen.h"

namespace {
// Cells from column 255 on are neither searched nor marked.
constexpr int searched_cells = 255;

struct viewer_state {
    std::optional<std::wstring> search_text;          // lower-cased; held between Find again presses
    std::map<std::int64_t, std::vector<bool>> marks;  // the marked cells of each matching line
    std::optional<std::int64_t> find_again_line;
    std::optional<std::int64_t> find_again_position;
};
viewer_state state;

// At least 1, so that paging still moves on a screen no taller than the status area.
int rows() {
    return std::max(1, HEIGHT - STATUS_HEIGHT);
}

// Gives -1 when the buffer holds no lines.
std::int64_t newest() {
    return scrollback_line_count() - 1;
}

// The bottom line that shows `line` on the top row when enough lines follow it.
std::int64_t position_showing(std::int64_t line) {
    return std::min(newest(), line + rows() - 1);
}

// Converts one character at a time and keeps the length, so an offset in the result is also a
// column on the screen.
std::wstring lower(std::wstring_view text) {
    std::wstring result(text);
    for (auto& ch : result) ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    return result;
}

std::wstring line_text(std::int64_t index) {
    const scrollback_line& line = scrollback_line_at(index);
    std::wstring text;
    for (int i = 0; i < std::min(line.length, searched_cells); ++i)
        text.push_back(static_cast<wchar_t>(
            std::towlower(static_cast<wint_t>(line.cells[static_cast<std::size_t>(i)].ch))));
    return text;
}

// Asks for the text and marks it; false when nothing was asked or nothing was found.
bool run_search() {
    cursor_on();
    auto text = find_text_form();
    cursor_off();
    mv_screen_dirty = true;
    if (!text || text->empty()) return false;
    // Stays set after a hit, for find_again; a miss resets it below, so that the next press asks
    // again.
    state.search_text = lower(*text);
    if (scrollback_search(*state.search_text) > 0) return true;
    confirm("Text not found");
    state.search_text.reset();
    return false;
}

void find() {
    state.search_text.reset();
    if (!run_search()) return;
    // A true result from run_search means at least one marked line, so begin() can be
    // dereferenced.
    set_scrollback_position(position_showing(state.marks.begin()->first));
    // The marks stay on the screen, but the next Find again asks for a text of its own.
    state.search_text.reset();
}

void find_again() {
    if (!state.search_text) {
        state.find_again_line.reset();
        state.find_again_position.reset();
        if (!run_search()) return;
    }
    auto next = state.find_again_line ? state.marks.upper_bound(*state.find_again_line) : state.marks.begin();
    if (next == state.marks.end()) {
        confirm("No more matches");
        // The text is kept, so the next press starts over at the first match.
        state.find_again_line.reset();
        return;
    }
    state.find_again_line = next->first;
    std::int64_t position = position_showing(next->first);
    set_scrollback_position(position);
    if (state.find_again_position == position) {
        // The view would not change: the rest of the matches are on this screen already.
        confirm("No more matches");
        state.find_again_line.reset();
        return;
    }
    state.find_again_position = position;
}

void save(bool visible_only) {
    cursor_on();
    capture_type format = capture_type_option(MV_OPTION_SCROLLBACK_SAVE_TYPE, false);
    if (format == MV_CAPTURE_TYPE_ASK) {
        format = save_type_form();
        mv_screen_dirty = true;
        // Still "ask" after the form means that no format was chosen: nothing is saved and the
        // viewer stays open.
        if (format == MV_CAPTURE_TYPE_ASK) {
            cursor_off();
            return;
        }
    }
    mv_status.scrollback_save_type = format;
    auto name = pathname_form(
        visible_only ? "Scrollback (Visible Only) Save Filename" : "Scrollback (All) Save Filename",
        "saved_scrollback.txt", false, false);
    cursor_off();
    mv_screen_dirty = true;
    if (name && !name->empty()) {
        session_log(visible_only ? "Scrollback (visible only) saved to file '%s'\n"
                                 : "Scrollback (all) saved to file '%s'\n",
                    name->c_str());
        save_scrollback(*name, format, visible_only);
    }
    // Saving everything ends the viewer, even when no filename was given; saving the visible part
    // keeps it open.
    if (!visible_only) {
        set_scrollback_position(newest());
        switch_state(MV_STATE_CONSOLE);
    }
}

void move_up(int steps) {
    std::int64_t position = scrollback_position();
    for (int i = 0; i < steps && position > rows() - 1; ++i) --position;
    set_scrollback_position(position);
}

void move_down(int steps) {
    set_scrollback_position(std::min(newest(), scrollback_position() + steps));
}

void leave() {
    set_scrollback_position(newest());
    switch_state(MV_STATE_CONSOLE);
}
}  // namespace

std::int64_t scrollback_search(std::wstring_view text) {
    // Cleared before the empty check, so an empty text removes the old marks.
    state.marks.clear();
    std::wstring wanted = lower(text);
    if (wanted.empty()) return 0;
    for (std::int64_t index = 0; index < scrollback_line_count(); ++index) {
        std::wstring line = line_text(index);
        std::size_t at = line.find(wanted);
        if (at == std::wstring::npos) continue;
        // Creates the entry, which happens for matching lines alone; the size of the map is
        // therefore the result.
        auto& cells = state.marks[index];
        cells.assign(line.size(), false);
        // Advances by one cell, not by the match length, to catch overlaps: "aa" in "aaa" is found
        // at 0 and 1 and marks cells 0 to 2.
        for (; at != std::wstring::npos; at = line.find(wanted, at + 1))
            std::fill_n(cells.begin() + static_cast<std::ptrdiff_t>(at), wanted.size(), true);
    }
    return static_cast<std::int64_t>(state.marks.size());
}

// Columns outside the searched text, negative ones included, count as unmarked.
bool scrollback_marked(std::int64_t line, int column) {
    auto found = state.marks.find(line);
    return found != state.marks.end() && column >= 0 &&
           static_cast<std::size_t>(column) < found->second.size() &&
           found->second[static_cast<std::size_t>(column)];
}

void scrollback_enter() {
    // Enough to restart Find again, which drops its line and position itself when no text is held.
    state.search_text.reset();
}

void scrollback_keyboard_handler(int key, int flags) {
    switch (key) {
        case 27:
        case '`':
            leave();
            return;
        case MV_KEY_UP:
            move_up(1);
            return;
        case MV_KEY_DOWN:
            move_down(1);
            return;
        case MV_KEY_PPAGE:
            move_up(rows());
            return;
        case MV_KEY_NPAGE:
            move_down(rows());
            return;
        case MV_KEY_HOME:
            // A buffer shorter than the screen has no line rows() - 1, so its newest line is used.
            set_scrollback_position(std::min(newest(), static_cast<std::int64_t>(rows() - 1)));
            return;
        case MV_KEY_END:
            set_scrollback_position(newest());
            return;
        case 'F':
        case 'f':
            find();
            return;
        case 'A':
        case 'a':
            find_again();
            return;
        case 'C':
        case 'c':
            // Clearing comes first because leave() takes the position from the line count that
            // remains.
            clear_scrollback();
            leave();
            return;
        case 'S':
        case 's':
            save(false);
            return;
        case 'T':
        case 't':
            save(true);
            return;
        default:
            return;
    }
}

void scrollback_refresh() {
    render_scrollback(0, scrollback_marked);
    int row = HEIGHT - 1;
    std::string text = " SCROLL-BACK    F/A-Find  S/T-Save All/Screen  C-Clear  ESC/`-Exit  Lines: " +
                       std::to_string(scrollback_line_count()) + " ";
    int x = std::max(0, (WIDTH - 6 - static_cast<int>(text.size())) / 2);
    screen_put_hline_color_yx(row, 0, L'\u2591', WIDTH, MV_COLOR_STATUS_ITEM_ENABLED);
    screen_put_str_color_yx(row, x, text, MV_COLOR_STATUS_ITEM_ENABLED);
    // The arrows overwrite blanks 13 and 14 between "SCROLL-BACK" and "F/A-Find", so they are
    // drawn after the text and depend on its wording.
    if (scrollback_position() < newest())
        screen_put_char_color_yx(row, x + 14, L'\u2193', MV_COLOR_STATUS_ITEM_ENABLED);
    if (first_visible_line() > 0)
        screen_put_char_color_yx(row, x + 13, L'\u2191', MV_COLOR_STATUS_ITEM_ENABLED);
    screen_flush();
}
