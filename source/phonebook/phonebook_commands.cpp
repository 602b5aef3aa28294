#include "phonebook/phonebook_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <sstream>

#include "core/codepage.h"
#include "core/common.h"
#include "core/dial_method.h"
#include "core/options.h"
#include "core/states.h"
#include "emulation/emulation.h"
#include "link/modem.h"
#include "phonebook/dial.h"
#include "phonebook/entry_editor.h"
#include "phonebook/phonebook_file.h"
#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "ui/dialog.h"
#include "ui/field.h"
#include "ui/notify.h"
#include "ui/outside.h"
#include "ui/screen.h"
#include "ui/spawn.h"

namespace {
void error_notice(const char* format, const std::string& name) {
    notify_form(error_with_name(format, name), 0);
}

// A box of one labelled field over the bottom of the screen; the text on Enter, nullopt on ESC.
std::optional<std::string> one_line_form(std::string_view status, std::string_view title,
                                         std::string_view label, const std::string& preset) {
    input_mode_scope blocking(true);
    draw_status_prompt(status);
    int top = std::max(0, HEIGHT - STATUS_HEIGHT - 7), left = std::max(0, (WIDTH - 74) / 2);
    auto window = open_dialog(3, 73, top, left, title);
    std::optional<std::string> result;
    if (window) {
        screen_win_put_str_color_yx(*window, 1, 2, label, MV_COLOR_MENU_COMMAND);
        int width = 73 - static_cast<int>(label.size()) - 4;
        field f = new_field(width, 1, static_cast<int>(label.size()) + 2, false,
                            MV_COLOR_PHONEBOOK_FIELD_TEXT, MV_COLOR_FIELD_LABEL);
        for (wchar_t ch : utf8_decode(preset)) field_type(f, ch);
        fieldset set = new_fieldset({f}, *window);
        cursor_on();
        fieldset_render(set);
        while (!shutdown_requested()) {
            keystroke k = window_get_keystroke(*window, 0);
            if (is_cancel_key(k)) break;
            if (is_enter_key(k)) {
                result = field_get_char_value(set.active());
                break;
            }
            fieldset_standard_key(set, k);
        }
        cursor_off();
    }
    window.reset();
    mv_screen_dirty = true;
    return result;
}

// A text to compare as the user reads it: without case, and a byte kept from the file as the character
// the screen shows for it.
std::wstring lower(std::wstring_view text) {
    std::wstring folded(text);
    for (auto& ch : folded) ch = static_cast<wchar_t>(std::towlower(displayed_character(ch)));
    return folded;
}

bool out_of_order(const phonebook_entry& a, const phonebook_entry& b, int order) {
    switch (order) {
        case 0:
            return b.name < a.name;
        case 1:
            return lower(utf8_decode(b.address)) < lower(utf8_decode(a.address));
        case 2:
            return b.times_on > a.times_on;
        case 3:
            return b.method < a.method;
        default:
            return b.last_call > a.last_call;
    }
}

std::string settings_text(const phonebook_entry& entry) {
    if (entry.use_modem_cfg) return " Modem Cfg";
    char text[32];
    std::snprintf(text, sizeof text, "%6.6s %s-%s-%s", baud_string(entry.serial.baud),
                  data_bits_string(entry.serial.data_bits), parity_string(entry.serial.parity, true),
                  stop_bits_string(entry.serial.stop_bits));
    return text;
}

// A wide text cut or padded with blanks to `width` characters, on the right (`left`) or the left: the
// columns of a printed line count characters, whatever their encoded length.
std::string fitted(std::wstring_view text, std::size_t width, bool left) {
    std::wstring cut(text.substr(0, width));
    std::wstring padding(width - cut.size(), L' ');
    return wcs_to_mbs(left ? cut + padding : padding + cut);
}

std::string print_line(const phonebook_entry& entry, int number, bool wide) {
    char line[1024];
    std::string name = fitted(entry.name, 28, true);
    if (!wide) {
        std::snprintf(line, sizeof line, "%3d %s %23.23s %9s %9s", number, name.c_str(),
                      entry.address.c_str(), std::string(method_string(entry.method)).c_str(),
                      settings_text(entry).c_str());
    } else {
        std::snprintf(
            line, sizeof line, "%3d %s %23.23s %5s %7s %13.13s %8.8s %s %18.18s", number, name.c_str(),
            entry.address.c_str(), entry.port.c_str(), std::string(method_string(entry.method)).c_str(),
            settings_text(entry).c_str(), std::string(emulation_string(entry.emulation)).c_str(),
            fitted(entry.username, 19, false).c_str(), std::string(entry.password.size(), '*').c_str());
    }
    return line;
}

std::string printed_book(const std::string& path, bool wide) {
    int width = wide ? 132 : 80;
    std::string title = "Mivro Version 1.0beta Phone Book";
    std::string indent(std::max(0, (width - static_cast<int>(title.size())) / 2), ' ');
    std::string text = indent + title + "\n" + indent + std::string(title.size(), '=') + "\n\n";
    const char* header =
        wide ? "              Name                        Address/Number  Port   Method  Com "
               "Settings  Emulation         Username           Password"
             : "              Name                        Address/Number    Method  Com Settings";
    int lines = 3, page = 0, number = 0;
    for (const auto& entry : mv_phonebook.entries) {
        if (number == 0 || lines == 0) {
            char heading[512];
            std::snprintf(heading, sizeof heading, "Page %2d   File : %s\n\n%s\n", ++page, path.c_str(),
                          header);
            text += heading + std::string(width, '-') + "\n";
            lines += 4;
        }
        text += print_line(entry, ++number, wide) + "\n";
        if (++lines >= 60) {
            text += "\f\n";
            lines = 0;
        }
    }
    return text + "\f";
}

// Hands a file to the printer: lpr reads it on its standard input, with no shell in between. Empty
// when lpr took it; otherwise why it did not (lpr missing, or its own complaint and exit status).
std::string send_to_printer(const std::string& path) {
    auto text = read_file(path);
    if (!text) return error_with_name("cannot read \"%s\": %s", path);
    std::string why;
    auto lpr = spawn_piped({"lpr"}, {}, why);
    if (!lpr) return why;
    std::size_t sent = 0;
    std::string said;
    std::optional<int> status;
    while (!status) {
        pollfd watch[2] = {{lpr->input ? lpr->input.get() : -1, POLLOUT, 0},
                           {lpr->error ? lpr->error.get() : -1, POLLIN, 0}};
        ::poll(watch, 2, 20);
        if (watch[0].revents) {
            ssize_t n = ::write(lpr->input.get(), text->data() + sent, text->size() - sent);
            if (n > 0) sent += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EAGAIN) || sent == text->size())
                lpr->input.reset();  // the end of its input
        }
        if (watch[1].revents) {
            char chunk[512];
            ssize_t n = ::read(lpr->error.get(), chunk, sizeof chunk);
            if (n > 0 && said.size() < 4096) said.append(chunk, static_cast<std::size_t>(n));
            if (n == 0 || (n < 0 && errno != EAGAIN)) lpr->error.reset();
        }
        status = piped_child_poll(*lpr);
    }
    if (*status == 0 && sent == text->size()) return "";
    std::string complaint(trim_blanks(said.substr(0, said.find('\n'))));
    if (!complaint.empty()) return complaint;
    if (*status == 0) return "lpr did not take the whole file";
    return "lpr ended with status " + std::to_string(*status);
}

// True when the editor ran and ended well; an editor that cannot run says why.
bool run_editor(const std::string& file) {
    std::vector<std::string> words = tokenize_command_line(get_option(MV_OPTION_EDITOR));
    if (words.empty()) words = {"vi"};
    words.push_back(file);
    std::string why;
    cursor_on();
    screen_clear();
    std::optional<int> status = spawn_terminal(words, why);
    cursor_off();
    mv_screen_dirty = true;
    if (!status) notify_form(why, 0);
    return status == 0;
}
}  // namespace

std::optional<std::string> manual_dial_form() {
    return one_line_form(" Enter The Phone Number To Call   ESC/`-Exit ", "Manual Dial", "Phone number > ",
                         "");
}

std::optional<std::string> print_destination_form() {
    return one_line_form(" Enter The Destination Device Or File Name.   ESC/`-Exit ", "Print Phone Book",
                         "Device or File > ", "|lpr");
}

std::optional<std::string> tag_multiple_form() {
    return one_line_form(" Enter Line #'s,  T-Text  ESC/`-Exit ", "Select Entries", "Numbers to Tag > ", "");
}

int delete_choice_form() {
    input_mode_scope blocking(true);
    draw_status_prompt(" 1-Delete Attached Notes   2-Delete Entries and Notes   ESC/`-Exit ");
    screen_flush();
    auto window = open_dialog(8, 34, std::max(0, (HEIGHT - 9) * 2 / 3), std::max(0, (WIDTH - 35) / 2),
                              "Delete Entries and/or Notes");
    int result = -1;
    if (window) {
        const char* keys[] = {"  1.", "  2.", "ESC."};
        const char* texts[] = {" Notes Only", " Entries & Notes", " Return to Directory"};
        for (int i = 0; i < 3; ++i) {
            screen_win_put_str_color_yx(*window, 2 + i, 6, keys[i], MV_COLOR_MENU_COMMAND);
            screen_win_put_str_color(*window, texts[i], MV_COLOR_MENU_TEXT);
        }
        screen_win_put_str_color_yx(*window, 6, 2, "Your Choice ? ", MV_COLOR_MENU_TEXT);
        screen_win_flush(*window);
        while (!shutdown_requested()) {
            keystroke k = window_get_keystroke(*window, 0);
            if (is_cancel_key(k)) break;
            if (k.key == '1' || k.key == '2') {
                result = k.key - '0';
                break;
            }
        }
    }
    window.reset();
    mv_screen_dirty = true;
    return result;
}

int sort_order_form() {
    static const std::string items[] = {"Name (ascending)",         "Number / Address (ascending)",
                                        "Total Calls (descending)", "Connection Method (ascending)",
                                        "Last Call (descending)",   "Reverse All"};
    return plain_list_form(8, 38, (HEIGHT - 9) * 2 / 3, (WIDTH - 39) / 2, "Sort FON By:", items);
}

void sort_phonebook(int order) {
    auto& entries = mv_phonebook.entries;
    if (entries.empty()) return;
    if (order == 5)
        entries.reverse();
    else
        entries.sort([order](const auto& a, const auto& b) { return out_of_order(b, a, order); });
    mv_phonebook.selected = &entries.front();
}

bool phonebook_find(const std::wstring& text, const phonebook_entry& entry, bool& in_note) {
    in_note = false;
    std::wstring wanted = lower(text);
    auto holds = [&](std::wstring_view field) {
        return !field.empty() && lower(field).find(wanted) != std::wstring::npos;
    };
    if (holds(entry.name) || holds(utf8_decode(entry.address))) return true;
    if (entry.notes)
        for (const auto& line : *entry.notes)
            if (holds(line)) return in_note = true;
    return false;
}

void tag_multiple(const std::string& text) {
    std::istringstream words(text);
    std::vector<std::string> list;
    for (std::string word; words >> word;) list.push_back(word);
    int number = 0;
    for (auto& entry : mv_phonebook.entries) {
        ++number;
        for (const auto& word : list) {
            bool in_note;
            if ((word[0] == 't' || word[0] == 'T') &&
                phonebook_find(utf8_decode(word.substr(1)), entry, in_note))
                entry.tagged = true;
            if (std::isdigit(static_cast<unsigned char>(word[0])) && std::atoi(word.c_str()) == number)
                entry.tagged = true;
        }
    }
}

void phonebook_delete_entry(phonebook_entry& entry) {
    auto& entries = mv_phonebook.entries;
    auto it = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return &e == &entry; });
    if (it == entries.end()) return;
    if (mv_phonebook.selected == &entry) mv_phonebook.selected = nullptr;
    entries.erase(it);
}

bool print_phonebook(const std::string& destination, bool wide) {
    bool printer = destination.starts_with("|lpr");
    std::filesystem::path path;
    file_ptr file = open_workingdir_file(printer ? "savefon.txt" : destination, path);
    if (!file) {
        error_notice("Error opening file \"%s\" for writing: %s", path.string());
        return false;
    }
    std::string text = printed_book(path.string(), wide);
    bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    written = std::fclose(file.release()) == 0 && written;
    if (!written) {
        error_notice("Error writing file \"%s\": %s", path.string());
        return false;
    }
    if (!printer) return true;
    std::string why = send_to_printer(path.string());
    if (why.empty()) return true;
    notify_form("The phone book was not printed: " + why, 0);
    return false;
}

void edit_attached_note(phonebook_entry& entry) {
    // An unguessable name, made exclusively, for the owner alone: notes can hold what a stranger must
    // not read or replace.
    std::string name = "/tmp/~mivro" + std::to_string(::getpid()) + "_XXXXXX";
    unique_fd fd(::mkstemp(name.data()));
    if (!fd) {
        error_notice("Error opening file \"%s\" for writing: %s", name);
        return;
    }
    std::string text;
    if (entry.notes)
        for (const auto& line : *entry.notes) text += wcs_to_mbs(line) + "\n";
    bool written = ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!written || ::close(fd.release()) != 0) {
        error_notice("Error writing file \"%s\": %s", name);
        ::unlink(name.c_str());
        return;
    }
    if (!run_editor(name)) {  // an editor left with an error (vi's :cq) keeps the notes as they were
        ::unlink(name.c_str());
        return;
    }
    auto lines = read_lines(name);
    ::unlink(name.c_str());
    if (!lines) {
        error_notice("Error opening file \"%s\" for reading: %s", name);
        return;
    }
    std::vector<std::wstring> notes;
    for (auto& line : *lines) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        notes.push_back(mbs_to_wcs_keeping_bytes(line));
    }
    entry.notes = std::move(notes);
}

void edit_linked_script(const std::string& name) {
    if (name.empty() || !entry_file_usable(name)) return;
    run_editor(get_scriptdir_filename(name).string());
}
