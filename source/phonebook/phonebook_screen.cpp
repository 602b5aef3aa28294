/*
 * Draws the phone book screen and carries out its keys, and shares its frame and list with the
 * dialer's panel. A key goes through the command table; the command changes mv_phonebook or opens
 * a form, the screen is marked dirty, and the next phonebook_refresh draws it whole. The bar is
 * mv_phonebook.selected, a pointer into the list, from which page and row are worked out at
 * drawing time. Deleting, sorting and editing notes first save the backup copy that Ctrl-U loads
 * again, so that save has to stay ahead of the change.
 */
#include "phonebook/phonebook_screen.h"

#include <algorithm>
#include <ctime>
#include <cwchar>
#include <iterator>
#include <optional>

#include "core/codepage.h"
#include "core/color_table.h"
#include "core/common.h"
#include "core/dial_method.h"
#include "core/keys.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/emulation.h"
#include "link/modem.h"
#include "phonebook/dial.h"
#include "phonebook/dialer.h"
#include "phonebook/entry_editor.h"
#include "phonebook/phonebook_commands.h"
#include "phonebook/phonebook_file.h"
#include "platform/clock.h"
#include "ui/help.h"
#include "ui/notify.h"
#include "ui/pickers.h"
#include "ui/prompts.h"
#include "ui/screen.h"

namespace {
struct {
    std::optional<std::wstring> search_text;  // what Find Again looks for
} screen;

// Centres a layout of 80 columns: a screen 132 wide gets a margin of 26, and one of 80 or fewer
// gets 0.
int margin() {
    return std::max(0, (WIDTH - 80) / 2);
}
// The list starts at row 4 and the separator stands at HEIGHT - 11, which leaves HEIGHT - 15 rows:
// at a height of 25, rows 4 to 13. The minimum of 1 also protects the division in draw_list.
int page_size() {
    return std::max(1, HEIGHT - 15);
}

using entry_iterator = std::list<phonebook_entry>::iterator;

// Compares addresses, not contents, so two equal entries are told apart. Gives end() when nothing
// is selected, which callers have to expect in an empty book.
entry_iterator selected_iterator() {
    auto& entries = mv_phonebook.entries;
    return std::find_if(entries.begin(), entries.end(), [](auto& e) { return &e == mv_phonebook.selected; });
}

// With nothing selected this is the number of entries, one past the last index.
int selected_index() {
    return static_cast<int>(std::distance(mv_phonebook.entries.begin(), selected_iterator()));
}

// An end iterator leaves the bar where it was.
void select(entry_iterator it) {
    if (it != mv_phonebook.entries.end()) mv_phonebook.selected = &*it;
}

std::string format_time(std::int64_t seconds, const char* format) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

std::wstring wide(std::string_view text) {
    return utf8_decode(text);
}

// A text as the screen is to show it: a control character in its "^X" form, since a tab, a
// carriage return or a backspace drawn as it stands would move the cursor off its field, and a byte
// kept from the file as the character that stands for it.
std::wstring visible(std::wstring_view text) {
    std::wstring shown;
    for (wchar_t ch : text) {
        // Flipping bit 0x40 gives the letter of the control key: a tab, 0x09, becomes "^I", and
        // 0x7f becomes "^?".
        if (ch < 0x20 || ch == 0x7f)
            shown += {L'^', static_cast<wchar_t>(ch ^ 0x40)};
        else
            shown += displayed_character(ch);
    }
    return shown;
}

// wcwidth gives -1 for a character it cannot print; it is counted as two cells, the width of a
// "^X" form, so a negative width never shortens a sum.
int cell_width(wchar_t ch) {
    int width = wcwidth(ch);
    return width < 0 ? 2 : width;
}

int cells_of(std::wstring_view text) {
    int used = 0;
    for (wchar_t ch : text) used += cell_width(ch);
    return used;
}

// The longest beginning of `text` that takes at most `cells` cells, as `visible` shows it.
std::wstring fit_cells(std::wstring_view text, int cells) {
    std::wstring shown = visible(text);
    std::size_t n = 0;
    // A wide character that would straddle the limit is left out whole, so the result can be one
    // cell short; pad_cells makes up for that.
    for (int used = 0; n < shown.size(); ++n) {
        used += cell_width(shown[n]);
        if (used > cells) break;
    }
    return shown.substr(0, n);
}

// `text` with blanks after it up to `cells` cells.
std::wstring pad_cells(std::wstring text, int cells) {
    text.append(std::max(0, cells - cells_of(text)), L' ');
    return text;
}

// A row of the list: each column padded to its end, or cut with a blank in its last place. Columns
// are counted in cells, so that a wide character in a name keeps the columns after it in place.
struct row_text {
    std::wstring text;
    void column(std::wstring_view value, int end) {
        text += value;
        // `end` is counted from the start of the row, not of the value, and the whole row is cut.
        // With an end of 37, a row grown to 40 cells is cut to 36 and padded to 37, so a blank
        // always parts it from the next column.
        if (cells_of(text) >= end) text = fit_cells(text, std::max(0, end - 1));
        text = pad_cells(std::move(text), end);
    }
    void last(std::wstring_view value) {
        // The row is drawn from column 1, between the borders, so it may hold WIDTH - 2 cells in
        // all.
        int room = std::max(0, WIDTH - cells_of(text) - 2);
        text += fit_cells(value, room);
    }
};

std::wstring serial_text(const phonebook_entry& entry) {
    // Ten characters, as wide as six for the speed, a blank and three one-character settings, so
    // both forms fill the same column.
    if (entry.use_modem_cfg) return L" Modem Cfg";
    char text[32];
    std::snprintf(text, sizeof text, "%6s %s%s%s", baud_string(entry.serial.baud),
                  data_bits_string(entry.serial.data_bits), parity_string(entry.serial.parity, true),
                  stop_bits_string(entry.serial.stop_bits));
    return wide(text);
}

// Builds the row as it stands from screen column 1, so its column ends are one less than the
// places in draw_headings: the address begins at m + 37 here and under the heading at m + 38. A
// change to one needs the same change to the other.
std::wstring list_row(const phonebook_entry& entry, int number) {
    int m = margin();
    row_text row;
    wchar_t lead[16];
    std::swprintf(lead, 16, L"%-3d   ", number);
    row.text.assign(m, L' ');
    row.text += lead;
    row.column(visible(entry.name).substr(0, 30), m + 37);
    switch (mv_phonebook.view_mode) {
        case 0:
            row.column(visible(wide(entry.address)), m + 61);
            row.column(wide(method_string(entry.method)), m + 69);
            row.last(wide(emulation_string(entry.emulation)));
            break;
        case 1:
            row.column(visible(entry.username), m + 61);
            // One star for each character of the password, so its length shows but not its text.
            row.last(std::wstring(entry.password.size(), L'*'));
            break;
        case 2:
            row.column(wide(codepage_string(entry.codepage)), m + 46);
            row.last(wide(phonebook_doorway_string(entry.doorway)));
            break;
        case 3:
            row.column(entry.use_default_toggles ? L"Defaults" : wide(toggles_string(entry.toggles)), m + 57);
            row.last(wide(entry.script_filename));
            break;
        default:
            // An entry never called has no count or time: its serial column is the last.
            if (!entry.times_on) {
                row.last(serial_text(entry));
                break;
            }
            row.column(serial_text(entry), m + 53);
            wchar_t times[16];
            std::swprintf(times, 16, L"%5llu", static_cast<unsigned long long>(entry.times_on));
            row.column(times, m + 61);
            row.last(wide(format_time(entry.last_call, "%a, %d %b %Y %H:%M:%S %z")));
            break;
    }
    return row.text;
}

color_index row_color(const phonebook_entry& entry) {
    bool selected = &entry == mv_phonebook.selected;
    if (selected) return entry.tagged ? MV_COLOR_PHONEBOOK_SELECTED_TAGGED : MV_COLOR_PHONEBOOK_SELECTED;
    return entry.tagged ? MV_COLOR_PHONEBOOK_ENTRY_TAGGED : MV_COLOR_PHONEBOOK_ENTRY;
}

// The box goes first, because the help hint and the title are then written over its border.
void draw_frame() {
    screen_clear();
    screen_draw_box(0, 0, WIDTH, HEIGHT - 1);
    screen_put_hline_color_yx(HEIGHT - 1, 0, L'\u2591', WIDTH, MV_COLOR_STATUS_ITEM_ENABLED);
    if (mv_program_state == MV_STATE_PHONEBOOK) {
        screen_put_wcs_color_yx(HEIGHT - 1, std::max(0, (WIDTH - 51 - 3) / 2),
                                L" \u2191\u2193,PgUp/Dn-Move Scroll Bar   ENTER-Dial   ESC/`-Exit ",
                                MV_COLOR_STATUS_ITEM_ENABLED);
    } else {
        screen_put_str_color_yx(HEIGHT - 1, std::max(0, (WIDTH - 48 - 3) / 2),
                                " C-Cycle   K-Kill   X-eXtend Timer   ESC/`-Exit ",
                                MV_COLOR_STATUS_ITEM_ENABLED);
    }
    screen_put_str_color_yx(HEIGHT - 2, WIDTH - 11, "F1 Help", MV_COLOR_WINDOW_BORDER);
    screen_put_str_color_yx(0, (WIDTH - 12) / 2, " Phone Book ", MV_COLOR_WINDOW_BORDER);
    int m = margin();
    std::wstring file = L"FON FILE : " + widen_for_display(mv_phonebook.filename.string());
    // The width left of the right border is what the name may take, so a long path is cut before
    // it reaches the frame.
    screen_put_wcs_color_yx(1, m + 2, fit_cells(file, WIDTH - 1 - (m + 2)), MV_COLOR_MENU_TEXT);
    screen_put_str_color_yx(2, m + 2, "Total Tags > ", MV_COLOR_MENU_TEXT);
    // Has no position of its own: it goes on where the label before it ended.
    screen_put_printf_color(MV_COLOR_MENU_COMMAND, "%-u", static_cast<unsigned>(phonebook_tagged_count()));
}

void draw_headings() {
    struct heading {
        const char* text;
        int column;
    };
    // A null text marks an unused place in a view with two columns. The row of this table is
    // view_mode, in the order of the cases in list_row.
    static constexpr heading views[5][3] = {
        {{"ADDRESS/COMMAND/NUMBER", 38}, {"METHOD", 62}, {"EMULATION", 70}},
        {{"USERNAME", 38}, {"PASSWORD", 62}, {nullptr, 0}},
        {{"CODEPAGE", 38}, {"DOORWAY", 47}, {nullptr, 0}},
        {{"TOGGLES", 38}, {"SCRIPT", 58}, {nullptr, 0}},
        {{"SERIAL", 42}, {"TIMES ON", 51}, {"LAST CALL", 62}},
    };
    int m = margin();
    screen_put_str_color_yx(3, m + 1, "[D]   NAME", MV_COLOR_MENU_COMMAND);
    for (const auto& h : views[mv_phonebook.view_mode % 5])
        if (h.text) screen_put_str_color_yx(3, m + h.column, h.text, MV_COLOR_MENU_COMMAND);
}

void draw_list() {
    int p = page_size();
    // Integer division rounds down to the start of the bar's page: with 10 rows and the bar at
    // index 23, the page starts at 20 and shows entries 21 to 30.
    int first = selected_index() / p * p;
    // With nothing selected `first` can lie past the end of the list, so it is limited before the
    // iterator is moved.
    auto it = std::next(mv_phonebook.entries.begin(), std::min<int>(first, mv_phonebook.entries.size()));
    int m = margin();
    for (int i = 0; i < p && it != mv_phonebook.entries.end(); ++i, ++it) {
        color_index color = row_color(*it);
        // Padded to the full inner width so that the colour of the bar covers the row from border
        // to border.
        std::wstring text = pad_cells(list_row(*it, first + i + 1), WIDTH - 2);
        screen_put_wcs_color_yx(4 + i, 1, text, color);
        // The two marks go over blanks that list_row leaves after the three places of the number,
        // so they have to be drawn after the row.
        screen_put_char_color_yx(4 + i, m + 4, it->notes ? L'\u2261' : L' ', color);
        wchar_t tag = it->tagged ? (it->quicklearn ? L'Q' : L'\u221a') : L' ';
        screen_put_char_color_yx(4 + i, m + 5, tag, color);
    }
}

void draw_separator(const char* title) {
    // The commands or the dialer panel use the rows from HEIGHT - 10 down to HEIGHT - 3, above the
    // bottom border at HEIGHT - 2.
    int row = HEIGHT - 11;
    screen_put_hline_color_yx(row, 1, L'\u2550', WIDTH - 2, MV_COLOR_WINDOW_BORDER);
    screen_put_char_color_yx(row, 0, L'\u255e', MV_COLOR_WINDOW_BORDER);
    screen_put_char_color_yx(row, WIDTH - 1, L'\u2561', MV_COLOR_WINDOW_BORDER);
    std::string text = std::string(" ") + title + " ";
    screen_put_str_color_yx(row, (WIDTH - static_cast<int>(text.size())) / 2, text, MV_COLOR_WINDOW_BORDER);
}

// The description follows the key directly, since the second call writes at the cursor. Keys are
// padded on the left by the callers to line the descriptions up.
void draw_command(int row, int column, const char* key, const char* description) {
    screen_put_str_color_yx(row, column, key, MV_COLOR_MENU_COMMAND);
    screen_put_str_color(description, MV_COLOR_MENU_TEXT);
}

void draw_commands() {
    int r = HEIGHT - 10, m = margin();
    screen_put_str_color_yx(r, m + 14, "Entries", MV_COLOR_MENU_COMMAND);
    screen_put_str_color_yx(r, m + 40, "Dial", MV_COLOR_MENU_COMMAND);
    screen_put_str_color_yx(r, m + 63, "FON", MV_COLOR_MENU_COMMAND);
    draw_command(r + 1, m + 2, "      SP", " - Tag/Untag");
    draw_command(r + 2, m + 2, "   I-Ins", " - Insert New Entry");
    draw_command(r + 3, m + 2, "^D/D-Del", " - Delete Tagged/Bar");
    draw_command(r + 4, m + 2, "    ^R/R", " - Revise Tagged/Bar");
    draw_command(r + 5, m + 2, "       T", " - Tag Multiple");
    draw_command(r + 6, m + 2, "       U", " - Untag all");
    draw_command(r + 7, m + 2, "       Q", " - QuickLearn");
    draw_command(r + 1, m + 36, "M", " - Manual Dial");
    screen_put_str_color_yx(r + 3, m + 40, "Edit", MV_COLOR_MENU_COMMAND);
    draw_command(r + 4, m + 36, "N", " - Attached Note");
    draw_command(r + 5, m + 36, "V", " - Linked Script");
    draw_command(r + 1, m + 59, "F", " - Find Text");
    draw_command(r + 2, m + 59, "A", " - Find Again");
    draw_command(r + 3, m + 59, "L", " - Load");
    draw_command(r + 4, m + 59, "O", " - Other Info");
    draw_command(r + 5, m + 56, "^P/P", " - Print 132/80");
    draw_command(r + 6, m + 59, "S", " - Sort");
    draw_command(r + 7, m + 58, "^U", " - Undo");
}

// A label and its value, the value cut so that it ends before `end`: a long name or message never
// runs into the next column or over the frame.
void draw_label(int row, int column, std::string_view label, std::wstring_view value, int end) {
    screen_put_str_color_yx(row, column, label, MV_COLOR_MENU_TEXT);
    // The room is what lies between the end of the label and `end`. For a name in the dialer panel
    // that is (m + 57) - (m + 3) - 9, or 45 cells.
    screen_put_wcs_color(fit_cells(value, end - column - static_cast<int>(label.size())),
                         MV_COLOR_MENU_COMMAND);
}

void draw_dialer_panel() {
    const phonebook_entry* entry = mv_current_dial_entry;
    if (!entry) return;
    int r = HEIGHT - 10, left = margin() + 3, right = margin() + 58;
    bool modem = entry->method == MV_DIAL_METHOD_MODEM;
    auto on_left = [&](int row, std::string_view label, std::wstring_view value) {
        draw_label(row, left, label, value, right - 1);  // a blank before the right column
    };
    auto on_right = [&](int row, std::string_view label, std::wstring_view value) {
        draw_label(row, right, label, value, WIDTH - 1);
    };
    on_left(r + 1, "Name   : ", entry->name);
    on_left(r + 2, modem ? "Number : " : "Address: ", wide(entry->address));
    on_left(r + 3, "Script : ", wide(entry->script_filename));
    on_left(r + 5, modem ? "Modem  : " : "Network: ", wide(mv_dialer_modem_message));
    on_left(r + 6, "Status : ", wide(mv_dialer_status_message));
    // An entry never called has no time to show, so the line is left out instead of printing the
    // date of time zero.
    if (entry->times_on) on_right(r + 1, "Last On : ", wide(format_time(entry->last_call, "%m/%d/%Y")));
    on_right(r + 2, "Total # : ", std::to_wstring(entry->times_on));
    on_right(r + 3, "Attempt : ", std::to_wstring(mv_dialer_attempts));
    on_right(r + 5, "Start   : ", wide(format_time(mv_dialer_start_time, "%H:%M:%S")));
    on_right(r + 6, "Current : ", wide(format_time(clock_seconds(), "%H:%M:%S")));
}

void draw_screen() {
    draw_frame();
    draw_headings();
    draw_list();
    if (mv_program_state == MV_STATE_DIALER) {
        draw_separator("Redialer");
        // Runs before the panel is drawn, so that the panel shows the message of this pass and not
        // of the last one.
        dialer_update_status_message();
        draw_dialer_panel();
    } else {
        draw_separator("Commands");
        draw_commands();
    }
    screen_flush();
}

// An entry whose linked script is still to be written learns it on its next call.
bool script_missing(const phonebook_entry& entry) {
    const std::string& script = entry.script_filename;
    return !script.empty() && stays_in_directory(script) && !file_exists(get_scriptdir_filename(script));
}

// Q: an entry is marked to record its linked script with QuickLearn on its next call, and tagged.
void quicklearn_at_bar() {
    auto it = selected_iterator();
    if (it == mv_phonebook.entries.end()) return;
    // A second Q takes the mark back, together with the tag, and an entry that is merely tagged
    // loses its tag as well.
    if (it->tagged || it->quicklearn) {
        it->tagged = false;
        it->quicklearn = it->quicklearn_replaces = false;
    } else if (it->script_filename.empty()) {
        notify_form("Script file must be specified to QuickLearn", 1.5);
        return;
    } else if (!entry_file_usable(it->script_filename)) {
        return;
    } else {
        bool missing = script_missing(*it);
        // The question is asked only when the script exists, since && stops at a missing one. A
        // "no" leaves the entry neither marked nor tagged, yet the bar still moves on.
        it->quicklearn_replaces =
            !missing && ask_replace_script(" Y-Overwrite Script File   N-Do Not Quicklearn ");
        it->quicklearn = it->tagged = missing || it->quicklearn_replaces;
    }
    mv_screen_dirty = true;
    if (std::next(it) != mv_phonebook.entries.end()) select(std::next(it));
}

// The entry at the bar, or at the first tagged entry at or after it, is dialed.
void dial_from_bar() {
    auto& entries = mv_phonebook.entries;
    if (entries.empty()) return;
    auto it = selected_iterator();
    // Goes round the list once, the end leading back to the start: in a book of five with the bar
    // on the fourth and only the second tagged, it looks at 4, 5, 1 and 2 and stops there. With no
    // tag at all the bar stays put.
    for (std::size_t step = 0; step < entries.size(); ++step) {
        if (it->tagged) {
            select(it);
            break;
        }
        if (++it == entries.end()) it = entries.begin();
    }
    if (auto* entry = mv_phonebook.selected; entry && script_missing(*entry)) entry->quicklearn = true;
    // While online the bar has already moved to the tagged entry, but no second call is started.
    if (mv_status.online) return;
    start_dial_run(mv_phonebook.selected);
}

void toggle_tag() {
    auto it = selected_iterator();
    if (it == mv_phonebook.entries.end()) return;
    it->tagged = !it->tagged;
    // Tagging an entry whose script is yet to be written also marks it for QuickLearn; untagging
    // clears the mark.
    it->quicklearn = it->tagged && script_missing(*it);
    // The bar moves on so that repeated presses tag a run of entries; on the last one it stays.
    if (std::next(it) != mv_phonebook.entries.end()) select(std::next(it));
}

void move_bar(int by) {
    auto& entries = mv_phonebook.entries;
    if (entries.empty()) return;
    // Clamping lets callers pass more than the list holds: Home and End move by the whole count,
    // and a page move near an end stops at the first or last entry.
    int index = std::clamp(selected_index() + by, 0, static_cast<int>(entries.size()) - 1);
    select(std::next(entries.begin(), index));
}

// Searches from `from` on; the first match takes the bar, and a match in the notes is told.
bool find_from(entry_iterator from, const std::wstring& text) {
    bool in_note = false;
    // The search stops at the first match, so in_note was last set by the entry that was found.
    auto it = std::find_if(from, mv_phonebook.entries.end(),
                           [&](auto& e) { return phonebook_find(text, e, in_note); });
    if (it == mv_phonebook.entries.end()) return false;
    select(it);
    if (in_note) {
        mv_screen_dirty = true;
        // Drawn before the notice, so that the bar is already seen on the match while the notice
        // is up.
        phonebook_refresh();
        notify_form("Text found in attached Note", 1.5);
    }
    return true;
}

// The tagged entries, in list order.
std::vector<phonebook_entry*> tagged_entries() {
    std::vector<phonebook_entry*> list;
    for (auto& e : mv_phonebook.entries)
        if (e.tagged) list.push_back(&e);
    return list;
}

// Deletes an entry's notes (1) or the entry itself (2); false for the current connection's entry.
bool delete_one(phonebook_entry& entry, int choice) {
    // Clearing notes is allowed for the current connection too, because the entry itself stays in
    // place.
    if (choice == 1) {
        entry.notes.reset();
        return true;
    }
    // The current call still uses this entry through the pointer, so freeing it would leave that
    // pointer dangling.
    if (&entry == mv_current_dial_entry) return false;
    phonebook_delete_entry(entry);
    return true;
}

// The book drawn again at once after a dialog has closed, so that a notice of what came of it stands
// over the book and not over what is left of the dialog.
void redraw_after_dialog() {
    // phonebook_refresh draws the book only when this is set, so the order of the two lines
    // matters.
    mv_screen_dirty = true;
    phonebook_refresh();
}

void delete_at_bar() {
    if (mv_phonebook.entries.empty()) return;
    int choice = delete_choice_form();
    if (choice < 0) return;
    redraw_after_dialog();
    // Written before the change, so that the backup holds the book as it was and Ctrl-U can bring
    // the entry back.
    save_phonebook(true);
    auto it = selected_iterator();
    // The bar's new place is found while the entry is still in the list: the next one, the one
    // before when the last is deleted, or none when it was alone.
    auto next = std::next(it) != mv_phonebook.entries.end() ? std::next(it)
                : it != mv_phonebook.entries.begin()        ? std::prev(it)
                                                            : mv_phonebook.entries.end();
    phonebook_entry* after = next == mv_phonebook.entries.end() ? nullptr : &*next;
    if (!delete_one(*it, choice)) {
        notify_form("Can't delete current connection while Online", 1.5);
        return;
    }
    // After deleting notes alone the bar stays on its entry.
    if (choice == 2) mv_phonebook.selected = after;
}

void delete_tagged() {
    int choice = delete_choice_form();
    if (choice < 0) return;
    redraw_after_dialog();
    save_phonebook(true);
    bool refused = false;
    // A refused entry does not stop the others, and the notice comes once at the end.
    for (phonebook_entry* entry : tagged_entries()) refused |= !delete_one(*entry, choice);
    if (refused) notify_form("Can't delete current connection while Online", 1.5);
    // The bar may have stood on a deleted entry, so it goes back to the first, or to null in an
    // empty book.
    mv_phonebook.selected = mv_phonebook.entries.empty() ? nullptr : &mv_phonebook.entries.front();
}

// A call to a number typed at once: an entry of its own, not one of the book's.
void manual_dial() {
    if (mv_status.online) {
        notify_form("Cannot choose Manual Dial when already Online.", 1.5);
        return;
    }
    auto number = manual_dial_form();
    if (!number) return;
    // Static because the dialer works with a pointer to it after this function has returned. It is
    // emptied first, so nothing from an earlier manual call is left in it.
    static phonebook_entry manual;
    manual = {};
    manual.name = L"Manual Call";
    manual.method = MV_DIAL_METHOD_MODEM;
    manual.address = *number;
    manual.emulation = MV_EMUL_ANSI;
    manual.codepage = default_codepage(MV_EMUL_ANSI);
    manual.serial = mv_modem_config.line;
    start_dial_run(&manual);
}

// A new entry before the bar (the first of an empty book), selected and then revised.
void insert_entry() {
    phonebook_entry entry;
    entry.method = MV_DIAL_METHOD_SSH;
    entry.port = default_port(MV_DIAL_METHOD_SSH);
    entry.emulation = MV_EMUL_XTERM_UTF8;
    entry.codepage = default_codepage(MV_EMUL_XTERM_UTF8);
    entry.serial = mv_modem_config.line;
    // Inserting moves no other entry in memory, so a pointer held by a running call stays good. In
    // an empty book the position is end(), and the entry becomes the first.
    auto at = mv_phonebook.entries.insert(selected_iterator(), std::move(entry));
    select(at);
    mv_screen_dirty = true;
    // Shows the new row under the bar before the form opens over it.
    phonebook_refresh();
    revise_entry_form(*at);
}

void revise_tagged() {
    for (phonebook_entry* entry : tagged_entries()) {
        // Clears the previous entry's form from the screen before the next one opens.
        mv_screen_dirty = true;
        phonebook_refresh();
        revise_entry_form(*entry);
    }
}

// The parameter hides the function of the same name here: true means 132 columns, false 80.
void print(bool wide) {
    if (mv_phonebook.entries.empty()) return;
    auto destination = print_destination_form();
    if (!destination) return;
    redraw_after_dialog();
    print_phonebook(*destination, wide);
}

void load_other_book() {
    // Saved before the name changes, as loading another book discards the list in memory.
    save_phonebook(false);
    auto chosen = view_directory_form(mv_prefs_dir.string(), "*.txt");
    if (!chosen) return;
    redraw_after_dialog();
    auto previous = mv_phonebook.filename;
    // load_phonebook reads from this name, so it has to be set first. When the load fails the old
    // name returns with the old list; otherwise the next save would write this book over the
    // chosen file.
    mv_phonebook.filename = chosen->name;
    if (!load_phonebook(false)) mv_phonebook.filename = previous;
}

void find_text() {
    screen.search_text.reset();
    auto text = find_text_form();
    if (!text) return;
    redraw_after_dialog();
    if (!find_from(mv_phonebook.entries.begin(), *text)) notify_form("Text not found", 1.5);
}

void find_again() {
    if (mv_phonebook.entries.empty()) return;
    // The text is asked for once and used again until a Find Text clears it.
    if (!screen.search_text) {
        screen.search_text = find_text_form();
        if (!screen.search_text) return;
        redraw_after_dialog();
    }
    auto from = selected_iterator();
    // Starts after the bar, so that the entry it stands on is not found again, and does not go
    // round to the top.
    if (from == mv_phonebook.entries.end() || !find_from(std::next(from), *screen.search_text))
        notify_form("No more matches", 1.5);
}

void leave_phonebook() {
    switch_state(MV_STATE_CONSOLE);
    // Tags, order and new entries made on this screen reach the file here at the latest when it is
    // left by key.
    save_phonebook(false);
}

int entry_count() {
    return static_cast<int>(mv_phonebook.entries.size());
}

void untag_all() {
    for (auto& e : mv_phonebook.entries) e.tagged = false;
}

void sort_book() {
    if (int order = sort_order_form(); order >= 0) {
        // The backup keeps the old order, which Ctrl-U brings back. A cancelled form, -1, leaves
        // the backup alone.
        save_phonebook(true);
        sort_phonebook(order);
    }
}

void tag_by_form() {
    if (auto text = tag_multiple_form()) tag_multiple(*text);
}

void revise_at_bar() {
    if (mv_phonebook.selected) revise_entry_form(*mv_phonebook.selected);
}

void edit_note_at_bar() {
    if (!mv_phonebook.selected) return;
    save_phonebook(true);
    edit_attached_note(*mv_phonebook.selected);
}

void view_script_at_bar() {
    if (!mv_phonebook.selected) return;
    const auto& script = mv_phonebook.selected->script_filename;
    // Only the part before the first blank is taken as the file: "login.txt fast" opens login.txt.
    // Without a blank, find gives npos and the whole name is used.
    edit_linked_script(script.substr(0, script.find(' ')));
}

void next_view() {
    // Runs from 0 to 4 and back to 0; the headings and list_row have to offer the same five views.
    mv_phonebook.view_mode = (mv_phonebook.view_mode + 1) % 5;
}

// One command of the phone book screen: the keys that give it (0 fills the unused places) and what it
// does; the screen is drawn again after each.
struct phonebook_command {
    int keys[3];
    void (*run)();
};

// Searched from the top, so a key listed twice would run the first command. Undo replaces the list
// in memory only; the book's own file changes at the next save.
constexpr phonebook_command phonebook_commands[] = {
    {{27, '`'}, leave_phonebook},
    {{'\r'}, dial_from_bar},  // either Enter key
    {{' '}, toggle_tag},
    {{MV_KEY_DOWN}, [] { move_bar(1); }},
    {{MV_KEY_UP}, [] { move_bar(-1); }},
    {{MV_KEY_NPAGE}, [] { move_bar(page_size()); }},
    {{MV_KEY_PPAGE}, [] { move_bar(-page_size()); }},
    {{MV_KEY_HOME}, [] { move_bar(-entry_count()); }},
    {{MV_KEY_END}, [] { move_bar(entry_count()); }},
    {{'u', 'U'}, untag_all},
    {{21}, [] { load_phonebook(true); }},  // Ctrl-U: undo from the backup copy
    {{'d', 'D', MV_KEY_DC}, delete_at_bar},
    {{4}, delete_tagged},  // Ctrl-D
    {{'s', 'S'}, sort_book},
    {{'t', 'T'}, tag_by_form},
    {{'i', 'I', MV_KEY_IC}, insert_entry},
    {{'r', 'R'}, revise_at_bar},
    {{18}, revise_tagged},  // Ctrl-R
    {{'m', 'M'}, manual_dial},
    {{'n', 'N'}, edit_note_at_bar},
    {{'q', 'Q'}, quicklearn_at_bar},
    {{'v', 'V'}, view_script_at_bar},
    {{'p', 'P'}, [] { print(false); }},
    {{16}, [] { print(true); }},  // Ctrl-P: 132 columns
    {{'l', 'L'}, load_other_book},
    {{'o', 'O'}, next_view},
    {{'f', 'F'}, find_text},
    {{'a', 'A'}, find_again},
    {{MV_KEY_F1}, [] { launch_help(3); }},
};

const phonebook_command* find_command(int key) {
    // Both Enter keys are made into '\r' first, which is the one the table lists.
    if (is_enter_key(key)) key = '\r';
    for (const auto& command : phonebook_commands)
        for (int k : command.keys)
            if (k != 0 && k == key) return &command;
    return nullptr;
}
}  // namespace

std::string phonebook_doorway_string(phonebook_doorway doorway) {
    switch (doorway) {
        case MV_PHONEBOOK_DOORWAY_ALWAYS:
            return "Always DOORWAY";
        case MV_PHONEBOOK_DOORWAY_MIXED:
            return "Always MIXED";
        case MV_PHONEBOOK_DOORWAY_NEVER:
            return "Never";
        default:
            return "Use Global Option";
    }
}

std::string toggles_string(std::uint32_t toggles) {
    // The TERMINAL-mode key of each toggle, in bit order.
    static constexpr char order[] = {'0', '1', '2', '3', '4', '7', '8', 'B', 'E', 'U', '-', '+', ','};
    std::string text;
    // Goes bit by bit from the lowest, so 33, with bits 0 and 5 set, gives "07". Bits from 13 up
    // are ignored, and a new toggle needs both a key in the table and a higher limit here.
    for (int bit = 0; bit < 13; ++bit)
        if (toggles & (1u << bit)) text += order[bit];
    return text;
}

void phonebook_refresh() {
    if (mv_program_state == MV_STATE_DIALER) {
        // The countdown can end the dialer's turn, so the state is tested again after it;
        // otherwise the panel would be drawn over the screen that has taken its place.
        if (!dialer_countdown()) return;
        if (mv_program_state != MV_STATE_DIALER) return;
        draw_screen();
        return;  // the dialer draws on every pass, and its countdowns with it
    }
    if (!mv_screen_dirty) return;
    draw_screen();
    // Cleared after drawing, so calls that follow cost nothing until something sets it again.
    mv_screen_dirty = false;
}

void phonebook_keyboard_handler(int key, int flags) {
    if (const phonebook_command* command = find_command(key)) {
        command->run();
        // Set after the command has run, because its forms may have drawn over the book and a
        // refresh inside it clears the mark. A key without a command changes nothing.
        mv_screen_dirty = true;
    }
}
