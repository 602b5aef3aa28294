// The help browser: one topic on the whole screen, its links to follow, and a stack of the topics
// visited for going back.
#include <algorithm>
#include <string>
#include <vector>

#include "core/color_table.h"
#include "core/keys.h"
#include "core/states.h"
#include "platform/signals.h"
#include "ui/curses_bridge.h"
#include "ui/dialog.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace {
// The open topic and what is shown of it. The stack holds the keys that led here, the current one
// last, and is not empty once a topic has been opened. `topic` points into the shared list,
// `selected` is a link's index or -1 for none, and the size is the one last drawn for, by which a
// resize is noticed.
struct browser {
    std::vector<std::string> stack;
    const help_topic* topic = nullptr;
    int selected = -1;
    int selected_x = 0;
    int first_line = 0;
    int height = 0, width = 0;
};

// Topic lines on a page: draw uses rows 2 to HEIGHT - 3, so 24 rows give 20. At least 1, because
// the loop of the End key would otherwise not finish.
int page() {
    return std::max(1, HEIGHT - 4);
}

int lines_n(const browser& b) {
    return static_cast<int>(b.topic->lines.size());
}

// Changes of selection go through here, so that selected_x stays the column of the selected link,
// which Up and Down compare with.
void select_link(browser& b, int index) {
    b.selected = index;
    b.selected_x = index >= 0 ? b.topic->links[static_cast<std::size_t>(index)].x : 0;
}

void show(browser& b, const std::string& key) {
    b.topic = find_topic(key);
    if (!b.topic) b.topic = find_topic("HELP_NOP");
    b.first_line = 0;
    select_link(b, b.topic && !b.topic->links.empty() ? 0 : -1);
}

void open_topic(browser& b, std::string key) {
    b.stack.push_back(std::move(key));
    show(b, b.stack.back());
}

void open_previous(browser& b) {
    // The first topic stays on the stack, so back() is valid; going back from it shows it again
    // from the top.
    if (b.stack.size() >= 2) b.stack.pop_back();
    show(b, b.stack.back());
}

// The first link on the page that starts at the scroll position, else the first link.
void select_on_page(browser& b) {
    const auto& links = b.topic->links;
    if (links.empty()) return;
    for (std::size_t i = 0; i < links.size(); ++i)
        if (links[i].line_number >= b.first_line && links[i].line_number < b.first_line + page())
            return select_link(b, static_cast<int>(i));
    select_link(b, 0);
}

// Steps through the links in list order, past those more than 10 columns away: from a link at
// column 5 followed by links at 40 and 5, Down skips the 40 and takes the second 5. Without a
// match the selection stays. The page does not scroll.
void move_vertically(browser& b, int step) {
    if (b.selected < 0) return;
    int n = static_cast<int>(b.topic->links.size());
    for (int i = b.selected + step; i >= 0 && i < n; i += step)
        if (std::abs(b.topic->links[static_cast<std::size_t>(i)].x - b.selected_x) <= 10) {
            select_link(b, i);
            return;
        }
}

void draw_status_line() {
    static constexpr std::string_view prompt =
        " ^V-Select Link   Enter-Next Topic   B-Prior Topic   F1-Help Index   ESC/`-Exit ";
    int row = HEIGHT - 1;
    screen_put_hline_color_yx(row, 0, L'\u2591', WIDTH, MV_COLOR_STATUS_ITEM_ENABLED);
    // The prompt has 80 characters, so it starts at column 0 on an 80-column screen and at 10 on
    // one of 100.
    int column = std::max(0, (WIDTH - static_cast<int>(prompt.size())) / 2);
    screen_put_str_color_yx(row, column, prompt, MV_COLOR_STATUS_ITEM_ENABLED);
    // The arrows replace the "^" and "V" of the prompt, which is a narrow string.
    screen_put_char_color_yx(row, column + 1, L'\u2191', MV_COLOR_STATUS_ITEM_ENABLED);
    screen_put_char_color_yx(row, column + 2, L'\u2193', MV_COLOR_STATUS_ITEM_ENABLED);
}

void draw_line(const std::wstring& line, int row, int left) {
    int n = std::min<int>(static_cast<int>(line.size()), 78);
    for (int i = 0; i < n; ++i) {
        wchar_t c = line[static_cast<std::size_t>(i)];
        bool bold = (c & HELP_BOLD) != 0;
        // The bit comes off before drawing: 0x8041 is shown as 'A' in the bold colour.
        screen_put_char_color_yx(row, left + i, bold ? c & ~HELP_BOLD : c,
                                 bold ? MV_COLOR_HELP_BOLD : MV_COLOR_HELP_BACKGROUND);
    }
}

void draw_page_marks(const browser& b) {
    bool above = b.first_line > 0;
    bool below = lines_n(b) - b.first_line > page();
    int row = HEIGHT - STATUS_HEIGHT - 1;
    // The three forms cover the same 11 cells of the bottom border, so PgUp and PgDn keep their
    // places whichever is shown.
    if (above && below) {
        screen_put_str_color_yx(row, WIDTH - 15, " PgUp/PgDn ", MV_COLOR_HELP_BORDER);
    } else if (above) {
        screen_put_str_color_yx(row, WIDTH - 15, " PgUp ", MV_COLOR_HELP_BORDER);
        screen_put_hline_color_yx(row, WIDTH - 9, L'\u2550', 5, MV_COLOR_HELP_BORDER);
    } else if (below) {
        screen_put_hline_color_yx(row, WIDTH - 15, L'\u2550', 5, MV_COLOR_HELP_BORDER);
        screen_put_str_color_yx(row, WIDTH - 10, " PgDn ", MV_COLOR_HELP_BORDER);
    }
}

void draw(const browser& b) {
    screen_clear();
    screen_win_draw_box_color(screen_main(), 0, 0, WIDTH, HEIGHT - STATUS_HEIGHT, MV_COLOR_HELP_BORDER,
                              MV_COLOR_HELP_BACKGROUND);
    std::wstring title = L" Help - " + b.topic->title + L" ";
    screen_put_wcs_color_yx(0, std::max(0, (WIDTH - static_cast<int>(title.size())) / 2), title,
                            MV_COLOR_HELP_BORDER);
    draw_status_line();
    // Centres a block of 80 columns and steps 2 in: 2 on an 80-column screen, 12 on one of 100.
    int left = (WIDTH - 80) / 2 + 2;
    for (int row = 2; row <= HEIGHT - 3; ++row) {
        int number = b.first_line + row - 2;
        if (number >= lines_n(b)) break;
        draw_line(b.topic->lines[static_cast<std::size_t>(number)], row, left);
    }
    // Drawn after the lines, since a label is not part of its line and goes over it. The bar is
    // two cells longer than the label, for a blank on either side.
    for (std::size_t i = 0; i < b.topic->links.size(); ++i) {
        const auto& link = b.topic->links[i];
        int row = link.line_number - b.first_line + 2;
        if (row < 2 || row > HEIGHT - 3) continue;
        int length = static_cast<int>(link.label.size());
        screen_put_hline_color_yx(row, left + link.x, L' ', length + 2, MV_COLOR_HELP_LINK);
        screen_put_wcs_color_yx(
            row, left + link.x + 1, link.label,
            static_cast<int>(i) == b.selected ? MV_COLOR_HELP_LINK_SELECTED : MV_COLOR_HELP_LINK);
    }
    draw_page_marks(b);
    screen_flush();
}

// One key; false when it leaves the browser.
bool handle_key(browser& b, const keystroke& k) {
    const auto& links = b.topic->links;
    int n = static_cast<int>(links.size());
    if (is_enter_key(k)) {
        if (b.selected >= 0) open_topic(b, links[static_cast<std::size_t>(b.selected)].key);
        return true;
    }
    switch (k.key) {
        case 27:
        case '`':
            return false;
        case 'b':
        case 'B':
            open_previous(b);
            break;
        case MV_KEY_F1:
            // F1 in the index adds no second copy to the stack, so one B still leads back.
            if (b.stack.back() != "HELP_INDEX") open_topic(b, "HELP_INDEX");
            break;
        case MV_KEY_LEFT:
            if (b.selected > 0) select_link(b, b.selected - 1);
            break;
        case MV_KEY_RIGHT:
            if (b.selected >= 0 && b.selected < n - 1) select_link(b, b.selected + 1);
            break;
        case MV_KEY_DOWN:
            move_vertically(b, 1);
            break;
        case MV_KEY_UP:
            move_vertically(b, -1);
            break;
        case MV_KEY_NPAGE:
            if (lines_n(b) - b.first_line > page()) {
                b.first_line += page();
                select_on_page(b);
            }
            break;
        case MV_KEY_PPAGE:
            if (b.first_line > 0) {
                b.first_line = std::max(0, b.first_line - page());
                select_on_page(b);
            }
            break;
        case MV_KEY_HOME:
            // Home and End move the page only; the selection stays.
            b.first_line = 0;
            break;
        case MV_KEY_END:
            while (lines_n(b) - b.first_line > page()) b.first_line += page();
            break;
        default:
            break;
    }
    return true;
}
}  // namespace

void help_browser(std::string_view key) {
    setup_help();
    input_mode_scope polling(false);
    int cursor = curs_set(0);
    browser b;
    b.height = HEIGHT;
    b.width = WIDTH;
    open_topic(b, std::string(key));
    if (!b.topic) return;  // no manual at all
    draw(b);
    while (!shutdown_requested()) {
        // With input not blocking, this pauses 10 ms when no key is waiting, so the idle loop does
        // not spin and still notices a shutdown request.
        auto k = get_keystroke(10000);
        if (k.key < 0) {
            // A resize is handled inside get_keystroke and comes back as no key, so only the
            // comparison shows it. The topic returns to its top, as the old scroll position was
            // counted in pages of the old height.
            if (HEIGHT != b.height || WIDTH != b.width) {
                b.height = HEIGHT;
                b.width = WIDTH;
                b.first_line = 0;
                draw(b);
            }
            continue;
        }
        if (!handle_key(b, k)) break;
        draw(b);
    }
    // ERR means the terminal could not change the cursor, so there is no former state to put back.
    if (cursor != ERR) curs_set(cursor);
    mv_screen_dirty = true;
}
