/*
 * Runs the modal window in which the user edits a list of file names for a batch upload, and reads
 * and writes the list file behind it. The window keeps each row twice: as text in an input field,
 * where typing goes, and as a name and size in two vectors, from which drawing and totals work.
 * Typed text reaches the vectors when a take function copies it, and a full draw copies the names
 * back over the fields. Code that redraws everything therefore has to take the fields first, or
 * what was typed since is lost. The key loop ends with the checked list from finish, or with
 * nothing on cancel or shutdown.
 */
#include "ui/batch_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/common.h"
#include "core/keys.h"
#include "core/options.h"
#include "core/states.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "ui/dialog.h"
#include "ui/field.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/notify.h"
#include "ui/outside.h"
#include "ui/pickers.h"

namespace {
// Gives the size of whatever stat finds at the path, directories included, so a value here means
// that the name exists and not that it can be uploaded. finish makes the stricter check.
std::optional<std::uint64_t> size_of(const std::string& path) {
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

// Kilobytes, a part of one counting as a whole.
std::uint64_t kilobytes(std::uint64_t bytes) {
    // Adding 1023 rounds up: 0 bytes give 0, 1 and 1024 give 1, and 1025 gives 2.
    return (bytes + 1023) / 1024;
}

// names and sizes run in parallel, one element a row, with the same index as the fields of the
// set. Both start at full length, so a row can be assigned without growing them.
struct batch_window {
    window_ptr window;
    fieldset set;
    std::vector<std::string> names = std::vector<std::string>(BATCH_ENTRIES);
    std::vector<std::uint64_t> sizes = std::vector<std::uint64_t>(BATCH_ENTRIES);
    bool to_upload = false;
};

void draw_size(batch_window& b, int index) {
    ui_window& w = *b.window;
    // Existence is looked up at each draw, while the number shown comes from sizes. The 13 blanks
    // cover exactly what the printf below writes, a space and twelve digits, so an old number
    // leaves nothing behind.
    if (b.names[index].empty() || !size_of(b.names[index])) {
        screen_win_put_hline_color_yx(w, index + 2, 33, L' ', 13, MV_COLOR_MENU_TEXT);
        return;
    }
    screen_win_put_printf_color_yx(w, index + 2, 33, MV_COLOR_MENU_TEXT, " %12llu",
                                   static_cast<unsigned long long>(kilobytes(b.sizes[index])));
}

// The sum of the rows as they show, so that the total agrees with them.
void draw_total(batch_window& b) {
    // Rounding comes before adding: two files of 1 byte show as 1 and 1 and total 2, where
    // rounding the sum of the bytes would give 1.
    std::uint64_t total = 0;
    for (auto size : b.sizes) total += kilobytes(size);
    screen_win_put_printf_color_yx(*b.window, 22, 33, MV_COLOR_MENU_TEXT, " %12llu",
                                   static_cast<unsigned long long>(total));
}

void full_draw(batch_window& b) {
    ui_redraw_behind();
    ui_window& w = *b.window;
    // The box and its bottom border first: at 25 rows its shadow reaches the status row, at 24 its
    // border does, and the prompt then covers either.
    screen_win_draw_box(w, 0, 0, 49, 24);
    screen_win_put_str_color_yx(w, 23, 39, "F1 Help", MV_COLOR_WINDOW_BORDER);
    draw_status_prompt(b.to_upload
                           ? " F2/Enter-Pick List   F4-Clear   F10/Alt-Enter-Upload   ESC/`-Exit "
                           : " F2/Enter-Pick List   F4-Clear   F10/Alt-Enter-Save to Disk   ESC/`-Exit ");
    draw_dialog_title(w, 49, "Batch Upload File Entry");
    screen_win_put_str_color_yx(w, 1, 2, "Filename", MV_COLOR_MENU_COMMAND);
    screen_win_put_str_color_yx(w, 1, 33, "Size (kbytes)", MV_COLOR_MENU_COMMAND);
    screen_win_put_str_color_yx(w, 22, 2, "Total size (kbytes):", MV_COLOR_MENU_COMMAND);
    // This overwrites the text of each field with the stored name, so a caller has to have taken
    // the fields or mean to discard them, as clear_all does.
    for (int i = 0; i < BATCH_ENTRIES; ++i) {
        field_set_char_value(b.set.fields[i], b.names[i]);
        draw_size(b, i);
    }
    draw_total(b);
    fieldset_render(b.set);
}

// An entry takes the name typed into its field, and its size is looked up again.
void take_from_field(batch_window& b, int index) {
    // A name that does not exist is kept as typed with size 0, so it adds nothing to the total.
    b.names[index] = field_get_char_value(b.set.fields[index]);
    b.sizes[index] = size_of(b.names[index]).value_or(0);
}

void take_all_fields(batch_window& b) {
    for (int i = 0; i < BATCH_ENTRIES; ++i) take_from_field(b, i);
}

void pick_file(batch_window& b, std::string_view directory) {
    cursor_off();
    auto chosen = view_directory_form(directory, "");
    cursor_on();
    // The fields are taken before the choice is stored; the other way round, the active field's
    // old text would replace the chosen name. It happens on a cancelled pick too, since the full
    // draw below would otherwise undo recent typing.
    take_all_fields(b);
    if (chosen && size_of(chosen->name)) {
        b.names[b.set.active_index] = chosen->name;
        b.sizes[b.set.active_index] = *size_of(chosen->name);
    }
    full_draw(b);
}

void clear_all(batch_window& b) {
    b.set.active_index = 0;
    std::fill(b.names.begin(), b.names.end(), "");
    std::fill(b.sizes.begin(), b.sizes.end(), 0);
    full_draw(b);
}

void move_focus(batch_window& b, int step) {
    int next = b.set.active_index + step;
    // The focus stops at the first and last row and does not wrap.
    if (next < 0 || next >= BATCH_ENTRIES) return;
    // The row being left is taken and redrawn while active_index still points to it; this is when
    // its size and the total catch up with the typing.
    take_from_field(b, b.set.active_index);
    draw_size(b, b.set.active_index);
    draw_total(b);
    b.set.active_index = next;
    fieldset_render(b.set);
}

// The readable files in field order, saved to the list file when there are any.
std::optional<std::vector<file_info>> finish(batch_window& b) {
    take_all_fields(b);
    std::vector<file_info> files;
    for (const auto& name : b.names) {
        struct stat status {};
        if (name.empty() || access(name.c_str(), R_OK) != 0 || stat(name.c_str(), &status) != 0) continue;
        // Directories, devices and the like pass the tests above and are dropped here.
        if (S_ISREG(status.st_mode))
            files.push_back({name, static_cast<std::uint64_t>(status.st_size), status.st_mtime});
    }
    if (files.empty()) return std::nullopt;
    const std::string& list_file = get_option(MV_OPTION_BEW_FILE);
    // A failed write is reported but does not stop the upload: the files are returned all the
    // same.
    if (!write_batch_list(list_file, files)) {
        char message[512];
        std::snprintf(message, sizeof message, "Error opening file \"%s\" for writing: %s", list_file.c_str(),
                      std::strerror(errno));
        notify_form(message, 0);
    }
    return files;
}
}  // namespace

std::vector<std::string> read_batch_list(const std::filesystem::path& path) {
    std::vector<std::string> names;
    auto lines = read_lines(path);
    if (!lines) return names;
    for (const auto& line : *lines) {
        // The limit counts names kept, so comments and vanished files use up no rows. It also lets
        // batch_entry_window index its rows by this list without a check.
        if (names.size() >= BATCH_ENTRIES) break;
        std::string_view name = trim_blanks(line);
        if (name.empty() || name.front() == '#') continue;
        if (size_of(std::string(name))) names.emplace_back(name);
    }
    return names;
}

bool write_batch_list(const std::filesystem::path& path, std::span<const file_info> files) {
    std::string text;
    for (const auto& f : files) text += f.name + "\n";
    return replace_file(path, text);
}

std::optional<std::vector<file_info>> batch_entry_window(std::string_view directory, bool to_upload) {
    input_mode_scope blocking(true);
    // Centres a box of 25 rows and 50 columns, held at 0 on a smaller screen: 80 columns give a
    // left edge of 15.
    int top = std::max(0, (HEIGHT - 25) / 2), left = std::max(0, (WIDTH - 50) / 2);
    batch_window b;
    b.to_upload = to_upload;
    b.window = open_dialog(24, 49, top, left, "Batch Upload File Entry");
    if (!b.window) {
        mv_screen_dirty = true;
        return std::nullopt;
    }
    std::vector<field> fields;
    // Row i + 2 is also where draw_size puts the size. The last field lands on row 21, just above
    // the total on row 22.
    for (int i = 0; i < BATCH_ENTRIES; ++i)
        fields.push_back(new_field(30, i + 2, 2, false, MV_COLOR_FIELD_TEXT, MV_COLOR_FIELD_LABEL));
    b.set = new_fieldset(std::move(fields), *b.window);
    auto listed = read_batch_list(get_option(MV_OPTION_BEW_FILE));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        b.names[i] = listed[i];
        b.sizes[i] = size_of(listed[i]).value_or(0);
    }
    cursor_on();
    full_draw(b);
    std::optional<std::vector<file_info>> result;
    while (!shutdown_requested()) {
        keystroke k = window_get_keystroke(*b.window, 0);
        bool alt = k.flags & MV_KEY_FLAG_ALT;
        if (is_cancel_key(k) && !alt) break;
        // Alt-Enter has to be tested ahead of the plain Enter below, which would match it as well
        // and open the picker.
        if (k.key == MV_KEY_F10 || (is_enter_key(k) && alt)) {
            result = finish(b);
            break;
        }
        if (k.key == MV_KEY_F2 || is_enter_key(k)) {
            pick_file(b, directory);
        } else if (k.key == MV_KEY_F4) {
            clear_all(b);
        } else if (k.key == MV_KEY_F1) {
            take_all_fields(b);  // the full draw puts the names back into the fields
            launch_help(0);
            full_draw(b);
        } else if (k.key == MV_KEY_DOWN) {
            move_focus(b, 1);
        } else if (k.key == MV_KEY_UP) {
            move_focus(b, -1);
        } else {
            // The remaining keys edit the field alone; names and sizes lag behind until the next
            // take.
            fieldset_standard_key(b.set, k);
        }
    }
    b.window.reset();
    mv_screen_dirty = true;
    return result;
}
