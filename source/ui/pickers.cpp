/*
 * Lets the user browse directories for a file and type a pathname. view_directory_form keeps its
 * state in a browser: open_listing reads and sorts the entries and opens a window to fit them,
 * then the loop draws, reads a key, and moves the selection or opens a new listing. pathname_form
 * edits a path in a field and asks judge_path what Enter means; a directory typed where a file is
 * wanted opens the browser, whose choice returns to the field. Both give an empty result when
 * cancelled or shut down, and leave the screen marked dirty.
 */
#include "ui/pickers.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "core/common.h"
#include "core/keys.h"
#include "core/session_log.h"
#include "core/states.h"
#include "core/status.h"
#include "platform/signals.h"
#include "ui/dialog.h"
#include "ui/field.h"
#include "ui/input.h"
#include "ui/notify.h"
#include "ui/outside.h"

namespace {
struct listed_entry {
    std::string name;
    // Filled by stat, which follows symbolic links, so a link to a directory counts as a directory
    // and can be entered.
    struct stat status {};
    bool is_directory() const { return S_ISDIR(status.st_mode); }
};

bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter for bytes above 127: tolower is undefined for a negative char.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The root keeps its slash: "/tmp//" becomes "/tmp", while "/" stays. parent_of and join rely on
// paths in this form.
std::string strip_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string join(const std::string& directory, const std::string& name) {
    // The root already ends in a slash, so adding another would give "//name".
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// The entries of a directory, directories first, then by name; nullopt (errno set) when it cannot be read.
std::optional<std::vector<listed_entry>> read_directory(const std::string& directory,
                                                        std::string_view pattern, bool show_hidden) {
    DIR* handle = opendir(directory.c_str());
    // Nothing may come between the failed opendir and the caller's message, which reads errno.
    if (!handle) return std::nullopt;
    std::vector<listed_entry> entries;
    while (dirent* d = readdir(handle)) {
        listed_entry entry{d->d_name};
        // "." and ".." are kept even while hidden names are not shown, since ".." is the way up.
        if (!show_hidden && entry.name[0] == '.' && entry.name != "." && entry.name != "..") continue;
        // An entry that stat cannot follow, such as a dangling link, is left out, and the rest of
        // the listing still appears.
        if (stat(join(directory, entry.name).c_str(), &entry.status) != 0) {
            // The error stream is the screen while curses runs: the session log keeps the complaint.
            session_log("Can't stat %s: %s\n", join(directory, entry.name).c_str(), std::strerror(errno));
            continue;
        }
        if (directory_entry_filter(entry.name, entry.is_directory(), pattern)) entries.push_back(entry);
    }
    closedir(handle);
    std::sort(entries.begin(), entries.end(), [](const listed_entry& a, const listed_entry& b) {
        if (a.is_directory() != b.is_directory()) return a.is_directory();
        // Names compare byte by byte, so capitals come first: "Zeta" before "alpha".
        return a.name < b.name;
    });
    return entries;
}

// The browser's mode column names a directory, a character device or a pipe, and what the owner may
// read and write; nothing more.
mode_t browser_mode(mode_t mode) {
    // Other types, such as block devices and sockets, are shown as plain files. A file with mode
    // 0755 reads "-rw-------" here.
    mode_t type = mode & S_IFMT;
    if (type != S_IFDIR && type != S_IFCHR && type != S_IFIFO) type = S_IFREG;
    return type | (mode & (S_IRUSR | S_IWUSR));
}

// One row of the browser, 68 cells: name, size or <dir>, time and mode.
std::wstring browser_row(const listed_entry& e) {
    std::wstring name = widen_for_display(e.name);
    // A name of 19 or more characters is cut to 19 and a blank, so it cannot run into the size.
    if (name.size() >= 19) {
        name.resize(19);
        name += L' ';
    }
    std::wstring row = L" " + name;
    // Name part 22, size 12, two blanks, time 20, one blank and mode 10 make 67; the last resize
    // pads to 68, the inside of the 70-column window.
    row.resize(std::max<std::size_t>(row.size(), 22), L' ');
    char rest[128];
    char when[64];
    std::tm local{};
    time_t seconds = e.status.st_mtime;
    localtime_r(&seconds, &local);
    std::strftime(when, sizeof when, "%d/%b/%Y %H:%M:%S", &local);
    std::string mode = file_mode_string(browser_mode(e.status.st_mode));
    if (e.is_directory())
        std::snprintf(rest, sizeof rest, "       <dir>  %s %s", when, mode.c_str());
    else
        std::snprintf(rest, sizeof rest, "%12llu  %s %s", static_cast<unsigned long long>(e.status.st_size),
                      when, mode.c_str());
    row += widen_for_display(rest);
    row.resize(68, L' ');
    return row;
}

struct browser {
    std::string directory;
    std::string pattern;
    bool show_hidden = false;
    std::vector<listed_entry> entries;
    // An index into entries; open_listing sets it back to 0 because the old index means nothing in
    // a new list.
    int selected = 0;
    // Entries on a page, at least 1 even for an empty list: draw_listing divides by it.
    int rows = 1;
    window_ptr window;
};

constexpr const char* browser_prompt =
    " <dir> Chdir  F4-Hidden  Arrows-Scroll  Alpha-Search  Enter-Selects  ESC/`-Exit ";

std::string browser_title(const browser& b) {
    std::string title = b.pattern.empty() ? b.directory : join(b.directory, b.pattern);
    shorten_string(title, 256);
    return title;
}

// Reads the directory again and opens a window to fit it. False when it cannot be shown.
bool open_listing(browser& b) {
    // The old window goes and the screen behind it is redrawn first, or a shorter new listing
    // would leave rows of the old one showing.
    b.window.reset();
    ui_redraw_behind();
    auto entries = read_directory(b.directory, b.pattern, b.show_hidden);
    if (!entries) {
        char message[512];
        std::snprintf(message, sizeof message, "Error opening directory %s: %s", b.directory.c_str(),
                      std::strerror(errno));
        notify_form(message, 0);
        return false;
    }
    b.entries = std::move(*entries);
    b.selected = 0;
    // The 4 rows taken off are the two above the window and its two borders, so a full page ends
    // right above the status rows.
    b.rows = std::max(1, std::min(static_cast<int>(b.entries.size()), HEIGHT - STATUS_HEIGHT - 4));
    b.window = open_dialog(b.rows + 2, 70, 2, 2, browser_title(b));
    // After the box, whose shadow a full page puts on the status row.
    if (b.window) draw_status_prompt(browser_prompt);
    return b.window != nullptr;
}

void draw_listing(browser& b) {
    ui_window& w = *b.window;
    // The first entry of the page that holds the selection, by whole division: with 20 rows,
    // selection 25 gives page 20 and is drawn on the sixth row.
    int page = b.selected / b.rows * b.rows;
    for (int row = 0; row < b.rows; ++row) {
        // Rows past the end of the list are written as blanks, which wipes what the page before
        // had there.
        int index = page + row;
        bool exists = index < static_cast<int>(b.entries.size());
        color_index color = index == b.selected ? MV_COLOR_PHONEBOOK_SELECTED : MV_COLOR_PHONEBOOK_ENTRY;
        screen_win_put_wcs_color_yx(w, row + 1, 1,
                                    exists ? browser_row(b.entries[index]) : std::wstring(68, L' '), color);
    }
    // The arrows and "for more" only where the list is longer than its page.
    if (static_cast<int>(b.entries.size()) > b.rows) {
        // The text begins with four blanks, and the arrows go over two of them. Writing it first
        // erases an arrow that no longer applies.
        screen_win_put_str_color_yx(w, b.rows + 1, 55, "    for more ", MV_COLOR_WINDOW_BORDER);
        if (b.selected > 0)
            screen_win_put_char_color_yx(w, b.rows + 1, 56, L'\u2191', MV_COLOR_WINDOW_BORDER);
        if (b.selected + 1 < static_cast<int>(b.entries.size()))
            screen_win_put_char_color_yx(w, b.rows + 1, 57, L'\u2193', MV_COLOR_WINDOW_BORDER);
    }
    screen_win_flush(w);
}

// The next entry after the selection whose name (or name after a leading dot) begins with the letter.
void search_letter(browser& b, int letter) {
    int count = static_cast<int>(b.entries.size());
    // Starts after the selection, wraps round and comes to the selected entry last: with 5 entries
    // and 3 selected, the order is 4, 0, 1, 2, 3. Repeating a letter thus steps through its
    // matches. An empty list skips the loop, and with it the division by zero.
    for (int step = 1; step <= count; ++step) {
        int index = (b.selected + step) % count;
        const std::string& name = b.entries[index].name;
        if (name == "." || name == "..") continue;
        // So 'p' finds ".profile" as well as "public".
        std::size_t first = name[0] == '.' && name.size() > 1 ? 1 : 0;
        if (std::tolower(static_cast<unsigned char>(name[first])) == std::tolower(letter)) {
            b.selected = index;
            return;
        }
    }
}

void move_selection(browser& b, const keystroke& k) {
    int last = static_cast<int>(b.entries.size()) - 1;
    // Without this, End in an empty list would set the selection to -1.
    if (last < 0) return;
    // The arrows wrap round at the ends, while the page keys stop there: with 30 entries and 20
    // rows, Page Down goes from 5 to 25 and then to 29.
    if (k.key == MV_KEY_DOWN) b.selected = b.selected >= last ? 0 : b.selected + 1;
    if (k.key == MV_KEY_UP) b.selected = b.selected <= 0 ? last : b.selected - 1;
    if (k.key == MV_KEY_NPAGE) b.selected = std::min(last, b.selected + b.rows);
    if (k.key == MV_KEY_PPAGE) b.selected = std::max(0, b.selected - b.rows);
    if (k.key == MV_KEY_HOME) b.selected = 0;
    if (k.key == MV_KEY_END) b.selected = last;
}

std::string parent_of(const std::string& directory) {
    auto slash = directory.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // "/usr/lib" gives "/usr", and "/usr" gives "/" where a plain cut would leave nothing. The
    // parent of the root is the root again.
    return slash == 0 ? "/" : directory.substr(0, slash);
}
}  // namespace

bool directory_entry_filter(std::string_view name, bool is_directory, std::string_view pattern) {
    // Directories pass whatever the pattern says, so that the user can still walk through them.
    if (is_directory) return true;
    // Left out in any mix of capitals, even when the pattern would match it.
    if (equal_nocase(name, "mivrorc.txt")) return false;
    // These two patterns skip fnmatch, so names with a leading dot pass. Under FNM_PERIOD a
    // wildcard does not match such a dot: "*.txt" leaves out ".notes.txt" even while hidden names
    // are shown.
    if (pattern.empty() || pattern == "*") return true;
    // fnmatch needs strings that end in a null, which a string_view does not promise.
    std::string p(pattern), n(name);
    int result = fnmatch(p.c_str(), n.c_str(), FNM_PATHNAME | FNM_PERIOD);
    if (result == 0) return true;
    if (result != FNM_NOMATCH)
        session_log("fnmatch() for pattern %s in string %s failed: %s\n", p.c_str(), n.c_str(),
                    std::strerror(errno));
    return false;
}

// Ten characters, the type and three triples: a regular file with mode 0644 gives "-rw-r--r--". A
// type not in the table keeps the '-'.
std::string file_mode_string(mode_t mode) {
    std::string text(10, '-');
    constexpr std::pair<mode_t, char> types[] = {{S_IFDIR, 'd'}, {S_IFCHR, 'c'}, {S_IFBLK, 'b'},
                                                 {S_IFIFO, 'p'}, {S_IFLNK, 'l'}, {S_IFSOCK, 's'}};
    // The whole type field is compared, since type values can share bits and a test of single bits
    // could match several.
    for (const auto& [type, letter] : types)
        if ((mode & S_IFMT) == type) text[0] = letter;
    // In the order of text positions 1 to 9, so that i % 3 picks r, w or x.
    constexpr mode_t permissions[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                                      S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    for (std::size_t i = 0; i < 9; ++i)
        if (mode & permissions[i]) text[i + 1] = "rwx"[i % 3];
    // Set-user, set-group and sticky take the place of their class's x: lower case over an x.
    constexpr std::pair<mode_t, char> specials[] = {{S_ISUID, 's'}, {S_ISGID, 's'}, {S_ISVTX, 't'}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& [bit, letter] = specials[i];
        // The x places are 3, 6 and 9. Mode 04755 gives "-rwsr-xr-x", and 04644, with no x
        // beneath, gives "-rwSr--r--".
        char& x = text[3 * i + 3];
        if (mode & bit) x = x == 'x' ? letter : static_cast<char>(std::toupper(letter));
    }
    return text;
}

std::optional<file_info> view_directory_form(std::string_view directory, std::string_view pattern) {
    input_mode_scope blocking(true);
    browser b;
    b.directory = strip_trailing_slashes(std::string(directory));
    b.pattern = pattern;
    std::optional<file_info> result;
    bool open = open_listing(b);
    // A directory that cannot be read ends the browser, even one entered from a listing;
    // open_listing has already shown the error.
    while (open && !shutdown_requested()) {
        draw_listing(b);
        keystroke k = window_get_keystroke(*b.window, 0);
        if (k.key < 0) continue;
        if (is_cancel_key(k)) break;
        if (k.key == MV_KEY_F4) {
            b.show_hidden = !b.show_hidden;
            open = open_listing(b);
        } else if (is_enter_key(k) && !b.entries.empty()) {
            // Refers into b.entries, which open_listing replaces, so it must not be used after
            // that call.
            const listed_entry& e = b.entries[b.selected];
            if (!e.is_directory()) {
                std::string path = join(b.directory, e.name);
                result = file_info{path, static_cast<std::uint64_t>(e.status.st_size), e.status.st_mtime};
                break;
            }
            // Entering "." changes no path and simply reads the directory again.
            if (e.name == "..")
                b.directory = parent_of(b.directory);
            else if (e.name != ".")
                b.directory = join(b.directory, e.name);
            open = open_listing(b);
        } else if (is_character(k) && k.key < 128 && std::isalnum(k.key)) {
            search_letter(b, k.key);
        } else {
            move_selection(b, k);
        }
    }
    b.window.reset();
    mv_screen_dirty = true;
    return result;
}

namespace {
// take ends the dialog with the path, stay goes on editing, and browse opens the browser on the
// directory typed.
enum class path_answer { take, stay, browse };

// What Enter does with the path typed.
path_answer judge_path(const std::string& path, bool want_directory, bool check_overwrite,
                       ui_window& window) {
    struct stat status {};
    // A path that stat cannot find is fine as the name of a new file, but not as a directory,
    // which must exist.
    if (stat(path.c_str(), &status) != 0) return want_directory ? path_answer::stay : path_answer::take;
    if (S_ISDIR(status.st_mode)) return want_directory ? path_answer::take : path_answer::browse;
    // A file where a directory is wanted is no answer.
    if (want_directory) return path_answer::stay;
    if (!check_overwrite) return path_answer::take;
    screen_win_put_str_color_yx(window, 3, 2, "File exists, overwrite? ", MV_COLOR_MENU_TEXT);
    screen_win_flush(window);
    keystroke k;
    // Reads that bring no key are repeated. A shutdown leaves the key at -1, which counts as no.
    do k = window_get_keystroke(window, 0);
    while (k.key < 0 && !shutdown_requested());
    // Blanks out the 24 characters of the question, so that editing goes on in a clean box.
    screen_win_put_hline_color_yx(window, 3, 2, L' ', 24, MV_COLOR_WINDOW_NORMAL);
    // Only y or Y overwrites; any other key, Enter included, returns to the field.
    return k.key == 'y' || k.key == 'Y' ? path_answer::take : path_answer::stay;
}

void draw_path_dialog(ui_window& window, std::string_view title) {
    screen_win_draw_box(window, 0, 0, 74, 5);
    draw_dialog_title(window, 74, title);
    draw_status_prompt(" Edit File/Pathname   ESC/`-Exit ");
    screen_win_put_str_color_yx(window, 2, 2, ">", MV_COLOR_MENU_COMMAND);
}
}  // namespace

std::optional<std::string> pathname_form(std::string_view title, std::string_view initial,
                                         bool want_directory, bool check_overwrite) {
    input_mode_scope blocking(true);
    // Two thirds of the spare rows go above the box: 25 by 80 gives top 12 and left 2.
    int top = std::max(0, 2 * (HEIGHT - 6) / 3), left = std::max(0, (WIDTH - 75) / 2);
    auto window = open_dialog(5, 74, top, left, title);
    std::optional<std::string> result;
    // When the window cannot be opened, the result stays empty, just as after a cancel.
    if (window) {
        draw_path_dialog(*window, title);
        fieldset set =
            new_fieldset({new_field(64, 2, 4, false, MV_COLOR_FIELD_TEXT, MV_COLOR_FIELD_LABEL)}, *window);
        field_set_char_value(set.active(), initial);
        fieldset_render(set);
        while (!shutdown_requested()) {
            keystroke k = window_get_keystroke(*window, 0);
            if (is_cancel_key(k)) break;
            if (!is_enter_key(k)) {
                fieldset_standard_key(set, k);
                continue;
            }
            // The caller gets the path without trailing slashes: "/tmp/" comes back as "/tmp".
            std::string path = strip_trailing_slashes(field_get_char_value(set.active()));
            path_answer answer = judge_path(path, want_directory, check_overwrite, *window);
            if (answer == path_answer::take) {
                result = path;
                break;
            }
            if (answer == path_answer::browse) {
                cursor_off();
                auto chosen = view_directory_form(path, "");
                cursor_on();
                // The file only fills the field. Enter must be pressed again, and judge_path then
                // asks about overwriting it where that is wanted.
                if (chosen) field_set_char_value(set.active(), chosen->name);
                // Needed even when nothing was chosen, since the browser has drawn over the
                // dialog: first the background, then the box, and the field last.
                ui_redraw_behind();
                draw_path_dialog(*window, title);
            }
            fieldset_render(set);
        }
    }
    window.reset();
    mv_screen_dirty = true;
    return result;
}
