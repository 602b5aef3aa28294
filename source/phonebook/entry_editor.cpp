/*
 * Runs the form that revises one phone book entry, together with the lists and the toggle window
 * it opens. revise_entry_form works on a draft copy: form_key interprets each key, item_action
 * lets a picker change the draft, and typed text stays in the fields until read_fields collects
 * it. Saving copies the draft back through revise_store, and leaving otherwise drops it. The
 * exception is the call information, which is cleared in the entry itself. The functions outside
 * the unnamed namespaces hold the rules for focus order, labels, codepages and toggles.
 */
#include "phonebook/entry_editor.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "core/codepage.h"
#include "core/common.h"
#include "core/dial_method.h"
#include "core/keys.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/emulation.h"
#include "link/modem.h"
#include "phonebook/outside.h"
#include "phonebook/phonebook_commands.h"
#include "phonebook/phonebook_screen.h"
#include "platform/signals.h"
#include "terminal/keybindings.h"
#include "ui/dialog.h"
#include "ui/field.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/notify.h"
#include "ui/parameters.h"
#include "ui/pickers.h"
#include "ui/prompts.h"
#include "ui/screen.h"

namespace {
// A value here is at once the index into rows, the index into the fieldset and, plus one, the
// window row. An item that is moved or added must change in the same place in rows.
enum item : int {
    NAME,
    ADDRESS,
    PORT,
    METHOD,
    USERNAME,
    PASSWORD,
    SCRIPT,
    EMULATION,
    CODEPAGE,
    CAPTURE,
    XLATE_8BIT,
    XLATE_UNICODE,
    KEY_FILE,
    DOORWAY,
    PORT_SETTINGS,
    TOGGLES,
};

// `pick` marks a value chosen from a list or dialog instead of typed: such a field gets no cursor,
// and Space opens its choice.
struct item_row {
    const char* label;
    int width;
    bool pick;
    const char* status;
};

// The last row belongs to the Clear Call Info button and supplies only its status line. Its null
// label is not read, because the loops over labels and fields stop at REVISE_FIELDS.
constexpr item_row rows[REVISE_FIELDS + 1] = {
    {"Name", 32, false, " Change NAME field                         [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Address", 32, false, " Change ADDRESS/COMMAND/NUMBER Field       [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Port", 5, false, " Change PORT Field                         [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Method", 7, true, " Change Con. Method      [F2/Space] Pick   [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Username", 32, false, " Change USERNAME Field                     [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Password", 32, false, " Change PASSWORD Field                     [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Script", 32, false, " Change Linked Script          [F2] Edit   [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Emulation", 6, true, " Change Emulation        [F2/Space] Pick   [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Codepage", 15, true, " Change Codepage         [F2/Space] Pick   [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Capture File", 32, false,
     " Change Capture File           [F2] Pick   [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Xlate 8-Bit", 32, false,
     " Change 8-bit Xlate File       [F2] Pick   [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Xlate Unicode", 32, false,
     " Change UTF Xlate File         [F2] Pick   [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Key File", 32, false, " Change Key File               [F2] Edit   [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Doorway", 32, true, " Change Doorway Option   [F2/Space] Edit   [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Port Settings", 32, true,
     " Change Port Settings    [F2/Space] Edit   [F10/Alt-Enter] Save   [ESC] Abort "},
    {"Toggles", 32, true, " Change Toggles          [F2/Space] Edit   [F10/Alt-Enter] Save   [ESC] Abort "},
    {nullptr, 0, false, " Clear Call Information    [ENTER] Clear   [F10/Alt-Enter] Save   [ESC] Abort "},
};

// The height holds the frame on rows 0 and 21, the sixteen fields on 1 to 16, the button on 17 and
// the call information on 19 and 20.
constexpr int FORM_HEIGHT = 22, FORM_WIDTH = 51, FIELD_COLUMN = 16;

// The form while it runs: the entry's copy with the choices so far, and the fields showing it.
struct form {
    // The caller's own entry, not a copy: whatever is written here stays even when the form is
    // aborted.
    phonebook_entry& entry;
    phonebook_entry draft;
    window_ptr window;
    fieldset set;
    int position = NAME;
};

std::wstring wide(std::string_view text) {
    return widen_for_display(text);
}

bool hidden(const form& f, int position) {
    return (position == ADDRESS && f.draft.method == MV_DIAL_METHOD_LOCAL) ||
           (position == PORT && !port_shown(f.draft.method));
}

std::wstring pick_text(const phonebook_entry& e, int position) {
    switch (position) {
        case METHOD:
            return wide(method_string(e.method));
        case EMULATION:
            return wide(emulation_string(e.emulation));
        case CODEPAGE:
            return wide(codepage_string(e.codepage));
        case DOORWAY:
            return wide(phonebook_doorway_string(e.doorway));
        case PORT_SETTINGS:
            return wide(port_settings_text(e));
        default:
            // The default branch stands for TOGGLES, the one pick without a case of its own.
            return e.use_default_toggles ? L"Default Toggles" : wide(toggles_string(e.toggles));
    }
}

// Text fields hold the text being edited; the picks and the password live in the draft.
std::string* text_of(phonebook_entry& e, int position) {
    switch (position) {
        case ADDRESS:
            return &e.address;
        case PORT:
            return &e.port;
        case SCRIPT:
            return &e.script_filename;
        case CAPTURE:
            return &e.capture_filename;
        case XLATE_8BIT:
            return &e.translate_8bit_filename;
        case XLATE_UNICODE:
            return &e.translate_unicode_filename;
        case KEY_FILE:
            return &e.keybindings_filename;
        default:
            return nullptr;
    }
}

// Brings the draft up to date with what has been typed. Call it before f.position changes and
// before anything uses the draft's text.
void read_fields(form& f) {
    auto& fields = f.set.fields;
    f.draft.name = field_get_value(fields[NAME]);
    f.draft.username = field_get_value(fields[USERNAME]);
    // Without the focus the password field holds only asterisks, and reading it then would replace
    // the password with them.
    if (f.position == PASSWORD) f.draft.password = field_get_value(fields[PASSWORD]);
    for (int i = 0; i < REVISE_FIELDS; ++i)
        if (std::string* text = text_of(f.draft, i)) *text = field_get_char_value(fields[i]);
}

// Puts the real password into the field only while it has the focus, and otherwise one asterisk
// for each character: a password of six shows six.
void show_password(form& f) {
    field& p = f.set.fields[PASSWORD];
    bool editing = f.position == PASSWORD;
    p.invisible = editing;
    field_set_value(p, editing ? f.draft.password : std::wstring(f.draft.password.size(), L'*'));
}

// Refreshes all the picks and not just the one changed, since one choice can alter another: a new
// emulation also sets the codepage.
void fill_picks(form& f) {
    for (int i = 0; i < REVISE_FIELDS; ++i)
        if (rows[i].pick) {
            field_set_value(f.set.fields[i], pick_text(f.draft, i));
            field_home(f.set.fields[i]);
        }
}

std::vector<field> make_fields(const phonebook_entry& e) {
    std::vector<field> fields;
    for (int i = 0; i < REVISE_FIELDS; ++i) {
        field fl = new_field(rows[i].width, i + 1, FIELD_COLUMN, rows[i].pick, MV_COLOR_FIELD_TEXT,
                             MV_COLOR_FIELD_LABEL);
        // The const_cast is there only because text_of hands out a writable pointer; the text is
        // merely read here. The password field stays empty until show_password fills it.
        if (const std::string* text = text_of(const_cast<phonebook_entry&>(e), i))
            field_set_char_value(fl, *text);
        fields.push_back(std::move(fl));
    }
    field_set_value(fields[NAME], e.name);
    field_set_value(fields[USERNAME], e.username);
    for (auto& fl : fields) field_home(fl);
    return fields;
}

std::string format_time(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S", &local);
    return text;
}

void draw_labels(form& f) {
    ui_window& w = *f.window;
    for (int i = 0; i < REVISE_FIELDS; ++i) {
        std::string_view label = i == ADDRESS ? address_label(f.draft.method) : rows[i].label;
        if (hidden(f, i)) continue;
        screen_win_put_str_color_yx(w, i + 1, 2, label, MV_COLOR_MENU_COMMAND);
    }
    screen_win_put_str_color_yx(w, 19, 2, "Last Call", MV_COLOR_MENU_COMMAND);
    // An entry that was never connected has no last call, and its zero would be printed as a date
    // around the start of 1970.
    if (f.entry.times_on)
        screen_win_put_str_color_yx(w, 19, 11, "    " + format_time(f.entry.last_call), MV_COLOR_MENU_TEXT);
    screen_win_put_str_color_yx(w, 20, 2, "Times On", MV_COLOR_MENU_COMMAND);
    screen_win_put_printf_color_yx(w, 20, 10, MV_COLOR_MENU_TEXT, "     %llu",
                                   static_cast<unsigned long long>(f.entry.times_on));
    // The button is no field of the fieldset, so its highlight has to be drawn here.
    bool on_button = f.position == REVISE_BUTTON;
    screen_win_put_str_color_yx(w, 17, 1, " Clear Call Info ",
                                on_button ? MV_COLOR_PHONEBOOK_SELECTED_TAGGED : MV_COLOR_MENU_COMMAND);
}

// The fields that the method hides are moved off the window, so that nothing of them shows.
void place_fields(form& f) {
    for (int i = 0; i < REVISE_FIELDS; ++i) f.set.fields[i].top = hidden(f, i) ? -1 : i + 1;
}

// Repaints the phone book first and the form over it, which also clears away what a closed list or
// question left on the screen. The fields come last, on top of the labels, once place_fields has
// moved the hidden ones.
void draw_form(form& f) {
    mv_screen_dirty = true;
    phonebook_refresh();
    ui_window& w = *f.window;
    screen_win_draw_box(w, 0, 0, FORM_WIDTH, FORM_HEIGHT);
    screen_win_put_str_color_yx(w, 21, 41, "F1 Help", MV_COLOR_WINDOW_BORDER);
    draw_dialog_title(w, FORM_WIDTH, "Revise Entry");
    draw_labels(f);
    draw_status_prompt(rows[f.position].status);
    screen_flush();
    place_fields(f);
    f.set.inactive = f.position == REVISE_BUTTON;
    // The button's position lies past the last field, so active_index keeps its old value and the
    // fieldset is marked inactive instead.
    if (f.position != REVISE_BUTTON) f.set.active_index = f.position;
    bool cursor = f.position != REVISE_BUTTON && !rows[f.position].pick;
    if (cursor)
        cursor_on();
    else
        cursor_off();
    fieldset_render(f.set);
}

// The order matters. The typed text is read while f.position still names the old field, and
// show_password runs after the change because it looks at the new one. Leaving the password thus
// saves its text before asterisks replace it.
void move_focus(form& f, int to) {
    read_fields(f);
    int from = f.position;
    f.position = to;
    if (from == PASSWORD || to == PASSWORD) show_password(f);
    if (to != REVISE_BUTTON) field_home(f.set.fields[to]);
}

// Runs a small list: the index chosen, or -1.
int run_list(int height, int width, int top, int left, const char* title, std::span<const std::string> items,
             int first, const std::function<int(int, int)>& step) {
    auto window = open_dialog(height, width, std::max(0, top), std::max(0, left), title);
    if (!window) {
        mv_screen_dirty = true;
        return -1;
    }
    input_mode_scope blocking(true);
    cursor_off();
    int selected = first;
    int result = -1;
    while (!shutdown_requested()) {
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            std::wstring text = L" " + wide(items[i]);
            // Pads or cuts the text to the inside of the frame, so that the highlight bar fills
            // the line: a list 22 wide has lines of 20.
            text.resize(std::max(0, width - 2), L' ');
            screen_win_put_wcs_color_yx(
                *window, i + 1, 1, text,
                i == selected ? MV_COLOR_PHONEBOOK_SELECTED : MV_COLOR_PHONEBOOK_ENTRY);
        }
        screen_win_flush(*window);
        keystroke k = window_get_keystroke(*window, 10000);
        if (is_cancel_key(k)) break;
        if (is_enter_key(k) || k.key == MV_KEY_F10) {
            result = selected;
            break;
        }
        // `step` sees every key that is neither cancel nor accept, so it must return the index
        // unchanged for those it does not know.
        selected = step(selected, k.key);
    }
    mv_screen_dirty = true;
    return result;
}

// The plain moves of a list of `count` items: Up and Down wrap, Home and End go to the ends.
int list_step(int selected, int key, int count) {
    if (key == MV_KEY_UP) return selected == 0 ? count - 1 : selected - 1;
    if (key == MV_KEY_DOWN) return selected == count - 1 ? 0 : selected + 1;
    if (key == MV_KEY_HOME) return 0;
    if (key == MV_KEY_END) return count - 1;
    return selected;
}

int run_plain_list(int height, int width, const char* title, std::span<const std::string> items) {
    return plain_list_form(height, width, (HEIGHT - height - 1) / 2, (WIDTH - width - 1) / 2, title, items);
}

// Enter counts as yes, in keeping with the capital in [Y/n]; any other result is no.
bool yes_answer(const char* title, const char* question, const char* status) {
    int key = notify_prompt_form(title, question, status, true, 0, "YyNn\r");
    mv_screen_dirty = true;
    return key == 'Y' || key == 'y' || key == '\r';
}

void pick_method(form& f) {
    int chosen = method_pick_form();
    if (chosen < 0) return;
    f.draft.method = static_cast<dial_method>(chosen);
    // The port typed before gives way to the method's default, even when the same method is chosen
    // again.
    f.draft.port = default_port(f.draft.method);
    // PORT is a text field, which fill_picks leaves alone. Without this line the next read_fields
    // would put the old port back into the draft.
    field_set_char_value(f.set.fields[PORT], f.draft.port);
}

void pick_emulation(form& f) {
    int chosen = emulation_pick_form();
    if (chosen < 0) return;
    f.draft.emulation = static_cast<emulation_type>(chosen);
    // The codepage chosen earlier is dropped with the old emulation, as it need not be one the new
    // emulation allows.
    f.draft.codepage = default_codepage(f.draft.emulation);
}

void pick_codepage(form& f) {
    int chosen = codepage_pick_form(f.draft.emulation);
    if (chosen >= 0) f.draft.codepage = static_cast<codepage_type>(chosen);
}

void pick_doorway(form& f) {
    int chosen = doorway_pick_form();
    if (chosen >= 0) f.draft.doorway = static_cast<phonebook_doorway>(chosen);
}

void edit_port_settings(form& f) {
    auto& d = f.draft;
    if (yes_answer("Change Port Settings", "Use Modem Config? [Y/n] ",
                   " Y-Use the Modem Settings   N-Override the Modem Settings for This Entry ")) {
        // The entry's own serial settings stay stored, so a later "N" starts from them again.
        d.use_modem_cfg = true;
        return;
    }
    d.use_modem_cfg = false;
    comm_parameters_form("Change Port Settings", d.serial);
    d.serial.lock_dte_baud =
        yes_answer("DTE Baud", "Lock DTE Baud? [Y/n] ",
                   " Y-Lock Serial Port Speed   N-Change Serial Port Speed After CONNECT ");
}

void edit_toggles(form& f) {
    auto& d = f.draft;
    if (yes_answer("Change Toggles", "Use Defaults? [Y/n] ",
                   " Y-Use the Default Settings   N-Override the Toggles for This Entry ")) {
        d.use_default_toggles = true;
        // Starts from nothing set if the defaults are declined later; toggles_form edits the bits
        // it is given.
        d.toggles = 0;
        return;
    }
    d.use_default_toggles = false;
    toggles_form(d.toggles);
}

void choose_file(form& f, int position, const std::string& directory, std::string_view pattern) {
    auto chosen = view_directory_form(directory, pattern);
    if (!chosen) return;
    // Keeps just the last part of the path, so "maps/pc.xl8" is stored as "pc.xl8". Only the field
    // is set here; the draft follows at the next read_fields.
    field_set_char_value(f.set.fields[position], std::filesystem::path(chosen->name).filename().string());
    field_home(f.set.fields[position]);
}

// The function key editor on the entry's key file; the form waits until the editor is left. The
// entry is not dialled, so the keyboard in force before comes back then, reread in case the editor
// saved its file. A build without the editor leaves the key file as it is.
void edit_key_file(form& f) {
    const std::string& name = f.draft.keybindings_filename;
    if (name.empty() || !phonebook_state_served(MV_STATE_FUNCTION_KEYS)) return;
    // A copy, because switching the keyboard changes current_keyboard_filename.
    std::optional<std::string> in_force = current_keyboard_filename;
    switch_current_keyboard(name);
    phonebook_run_state(MV_STATE_FUNCTION_KEYS);
    switch_current_keyboard(in_force.value_or(""));
    // switch_current_keyboard takes a name and cannot express that none was set, so that condition
    // is put back by hand.
    if (!in_force) current_keyboard_filename.reset();
    // If the program was told to exit while the editor ran, switching to the phone book would
    // cancel the exit.
    if (mv_program_state != MV_STATE_EXIT) switch_state(MV_STATE_PHONEBOOK);
    cursor_on();
}

void item_action(form& f) {
    // The actions below use the draft, for example the script and key file names, so text typed
    // just now has to reach it first.
    read_fields(f);
    switch (f.position) {
        case METHOD:
            pick_method(f);
            break;
        case EMULATION:
            pick_emulation(f);
            break;
        case CODEPAGE:
            pick_codepage(f);
            break;
        case DOORWAY:
            pick_doorway(f);
            break;
        case PORT_SETTINGS:
            edit_port_settings(f);
            break;
        case TOGGLES:
            edit_toggles(f);
            break;
        case SCRIPT:
            edit_linked_script(f.draft.script_filename);
            break;
        case CAPTURE:
            choose_file(f, CAPTURE, get_option(MV_OPTION_WORKING_DIR), "");
            break;
        case XLATE_8BIT:
            choose_file(f, XLATE_8BIT, mv_prefs_dir.string(), "*.xl8");
            break;
        case XLATE_UNICODE:
            choose_file(f, XLATE_UNICODE, mv_prefs_dir.string(), "*.xlu");
            break;
        case KEY_FILE:
            edit_key_file(f);
            break;
        default:
            // Plain text fields have no action; leaving here saves a redraw of the whole form.
            return;
    }
    fill_picks(f);
    if (f.position == PASSWORD) show_password(f);
    draw_form(f);
}

// Changes the entry at once and not the draft, so the cleared values remain even when the form is
// left with ESC.
void clear_call_info(form& f) {
    f.entry.times_on = 0;
    f.entry.last_call = 0;
    draw_form(f);
}

void type_alt_code(form& f) {
    int code = alt_code_form(true);
    draw_form(f);
    // Zero and negative codes mean that nothing was entered, and codes of special keys are not
    // text. What is left is typed into the field like an ordinary key.
    if (code > 0 && !is_special_key(code)) fieldset_keystroke(f.set, code);
}

// One key of the form; false when the form is done.
bool form_key(form& f, const keystroke& k, bool& save) {
    bool enter = is_enter_key(k);
    // Tested before plain Enter, because is_enter_key holds for Alt-Enter too and would only move
    // the focus on.
    if (k.key == MV_KEY_F10 || (enter && (k.flags & MV_KEY_FLAG_ALT))) {
        save = true;
        return false;
    }
    if (k.key == 27) return false;
    bool on_button = f.position == REVISE_BUTTON;
    bool pick = !on_button && rows[f.position].pick;
    if (enter && on_button) {
        clear_call_info(f);
    } else if (enter || k.key == MV_KEY_DOWN) {
        if (!on_button) move_focus(f, revise_next_position(f.position, f.draft.method));
        draw_form(f);
    } else if (k.key == MV_KEY_UP) {
        move_focus(f, revise_prev_position(f.position, f.draft.method));
        draw_form(f);
    } else if (k.key == MV_KEY_F1) {
        launch_help(4);
        // Space acts only on a pick, since in a text field it is a character to type; F2 goes to
        // item_action from any position.
        draw_form(f);
    } else if (k.key == MV_KEY_F2 || (pick && k.key == ' ')) {
        item_action(f);
    } else if (k.key == '\\' && (k.flags & MV_KEY_FLAG_ALT)) {
        if (!on_button && !pick) type_alt_code(f);
    } else if (!on_button && !pick) {
        fieldset_standard_key(f.set, k);
    }
    return true;
}
}  // namespace

// Starts at the first item and binds the item count into list_step, so the index returned lies
// between 0 and count - 1, or is -1.
int plain_list_form(int height, int width, int top, int left, const char* title,
                    std::span<const std::string> items) {
    int count = static_cast<int>(items.size());
    return run_list(height, width, top, left, title, items, 0,
                    [count](int selected, int key) { return list_step(selected, key, count); });
}

bool port_shown(dial_method method) {
    return method == MV_DIAL_METHOD_TELNET || method == MV_DIAL_METHOD_SSH || method == MV_DIAL_METHOD_SOCKET;
}

std::string_view address_label(dial_method method) {
    switch (method) {
        case MV_DIAL_METHOD_MODEM:
            return "Phone #";
        case MV_DIAL_METHOD_CMDLINE:
            return "Command Line";
        case MV_DIAL_METHOD_LOCAL:
            return "";
        default:
            return "Address";
    }
}

// Skips what `hidden` hides. From NAME a LOCAL entry goes straight to METHOD, and from ADDRESS a
// modem entry does too, because it shows no port. One past TOGGLES is the button, where the
// position stays.
int revise_next_position(int position, dial_method method) {
    if (position >= REVISE_BUTTON) return REVISE_BUTTON;
    int next = position + 1;
    if (position == NAME && method == MV_DIAL_METHOD_LOCAL) next = METHOD;
    if (next == PORT && !port_shown(method)) next = METHOD;
    return next;
}

int revise_prev_position(int position, dial_method method) {
    if (position <= NAME) return NAME;
    if (position == REVISE_BUTTON) return TOGGLES;
    int previous = position - 1;
    // These two tests work as a chain and must keep their order: for LOCAL, going up from METHOD
    // first gives PORT, which becomes ADDRESS and then NAME.
    if (previous == PORT && !port_shown(method)) previous = ADDRESS;
    if (previous == ADDRESS && method == MV_DIAL_METHOD_LOCAL) previous = NAME;
    return previous;
}

std::string port_settings_text(const phonebook_entry& entry) {
    if (entry.use_modem_cfg) return "Use Modem Config";
    const auto& s = entry.serial;
    std::string text = std::string(baud_string(s.baud)) + " " + data_bits_string(s.data_bits) +
                       parity_string(s.parity, true) + stop_bits_string(s.stop_bits);
    if (s.xonxoff) text += " XON/XOFF";
    if (s.rtscts) text += " RTS/CTS";
    if (s.lock_dte_baud) text += " DTE Locked";
    return text;
}

// Compares only the beginning, so text may follow the known words. Anything unknown, empty text
// included, means NEVER.
phonebook_doorway doorway_from_string(std::string_view text) {
    if (text.starts_with("Use Global Option")) return MV_PHONEBOOK_DOORWAY_CONFIG;
    if (text.starts_with("Always DOORWAY")) return MV_PHONEBOOK_DOORWAY_ALWAYS;
    if (text.starts_with("Always MIXED")) return MV_PHONEBOOK_DOORWAY_MIXED;
    return MV_PHONEBOOK_DOORWAY_NEVER;
}

namespace {
// These emulations are tied to the DEC codepage; the others may take any codepage except that one.
bool dec_only(emulation_type emulation) {
    switch (emulation) {
        case MV_EMUL_VT52:
        case MV_EMUL_VT100:
        case MV_EMUL_VT102:
        case MV_EMUL_VT220:
        case MV_EMUL_LINUX_UTF8:
        case MV_EMUL_XTERM_UTF8:
            return true;
        default:
            return false;
    }
}
}  // namespace

codepage_type codepage_list_first(emulation_type emulation) {
    return dec_only(emulation) ? MV_CODEPAGE_DEC : MV_CODEPAGE_CP437;
}

// A DEC emulation is held on DEC whatever the key. For the rest, Up and Down pass over DEC: when
// list_step lands on it, the index moves one further in the same direction. This needs DEC to have
// a codepage on either side of it in the enum.
codepage_type codepage_list_step(codepage_type current, emulation_type emulation, int key) {
    if (dec_only(emulation)) return MV_CODEPAGE_DEC;
    int step = list_step(current, key, MV_CODEPAGE_COUNT);
    if (step == MV_CODEPAGE_DEC) {
        if (key == MV_KEY_UP) step = MV_CODEPAGE_DEC - 1;
        if (key == MV_KEY_DOWN) step = MV_CODEPAGE_DEC + 1;
    }
    return static_cast<codepage_type>(step);
}

namespace {
// `set` and `clear` are the texts for the bit being 1 and 0, not for the feature being on and off.
struct toggle_row {
    char key;
    std::uint32_t bit;
    const char* set;
    const char* clear;
};
// Several bits switch something off, so with a value of 0 line wrap, beeps, scrollback, the status
// line and music all read ON. Letter keys must be capitals here, because toggle_bit_for_key
// compares them with the upper-case form.
constexpr toggle_row toggle_rows[] = {
    {'0', MV_TOGGLE_SESSION_LOG, "Session Log ON ", "Session Log OFF"},
    {'1', MV_TOGGLE_XONXOFF, "XON/XOFF ON ", "XON/XOFF OFF"},
    {'2', MV_TOGGLE_BACKSPACE_CTRL_H, "Backspace is ^H ", "Backspace is DEL"},
    {'3', MV_TOGGLE_LINE_WRAP_OFF, "Line Wrap OFF", "Line Wrap ON "},
    {'4', MV_TOGGLE_DISPLAY_NULL, "Display NULL ON ", "Display NULL OFF"},
    {'7', MV_TOGGLE_STATUS_INFO, "Status Line - Info  ", "Status Line - Normal"},
    {'8', MV_TOGGLE_STRIP_8TH_BIT, "Strip 8th ON ", "Strip 8th OFF"},
    {'B', MV_TOGGLE_BEEPS_OFF, "Beeps & Bells OFF", "Beeps & Bells ON "},
    {'E', MV_TOGGLE_HALF_DUPLEX, "Half Duplex", "Full Duplex"},
    {'U', MV_TOGGLE_SCROLLBACK_OFF, "Scrollback OFF", "Scrollback ON "},
    {'-', MV_TOGGLE_STATUS_LINE_OFF, "Status Line OFF", "Status Line ON "},
    {'+', MV_TOGGLE_ADD_LF, "Add LF ON ", "Add LF OFF"},
    {',', MV_TOGGLE_ANSI_MUSIC_OFF, "Ansi Music OFF", "Ansi Music ON "},
};

// Lists the names in enum order, so that a list index can be cast straight back to its enum value.
std::vector<std::string> names(int count, std::string (*name)(int)) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) list.push_back(name(i));
    return list;
}
}  // namespace

std::uint32_t toggle_bit_for_key(int key) {
    // std::toupper is defined only for EOF and the values of an unsigned char, and special keys
    // lie outside that range. The result 0 changes nothing when toggles_form applies it with XOR.
    if (key < 0 || key > 127) return 0;
    int upper = std::toupper(key);
    for (const auto& row : toggle_rows)
        if (row.key == upper) return row.bit;
    return 0;
}

int method_pick_form() {
    auto items = names(7, [](int i) { return std::string(method_string(static_cast<dial_method>(i))); });
    // Seven methods and the two frame lines make the height of 9; a further method needs both
    // numbers raised.
    return run_plain_list(9, 22, "Connection Methods", items);
}

int emulation_pick_form() {
    auto items = names(MV_EMUL_COUNT,
                       [](int i) { return std::string(emulation_string(static_cast<emulation_type>(i))); });
    return run_plain_list(14, 14, "Emulations", items);
}

int codepage_pick_form(emulation_type emulation) {
    auto items = names(MV_CODEPAGE_COUNT,
                       [](int i) { return std::string(codepage_string(static_cast<codepage_type>(i))); });
    // Starts on the first codepage that the emulation allows, not on the entry's present one, and
    // moves by codepage_list_step so that the bar does not reach a forbidden one.
    return run_list(21, 14, (HEIGHT - 22) / 2, (WIDTH - 15) / 2, "Codepages", items,
                    codepage_list_first(emulation), [emulation](int selected, int key) {
                        return codepage_list_step(static_cast<codepage_type>(selected), emulation, key);
                    });
}

int doorway_pick_form() {
    auto items = names(4, [](int i) { return phonebook_doorway_string(static_cast<phonebook_doorway>(i)); });
    return run_plain_list(6, 25, "Choose Doorway Option", items);
}

void toggles_form(std::uint32_t& toggles) {
    draw_status_prompt(" LETTER-Select a Toggle   ENTER-Done   ESC/`-Exit ");
    auto window =
        open_dialog(19, 37, std::max(0, (HEIGHT - 20) / 3), std::max(0, (WIDTH - 38) / 2), "Change Toggles");
    if (!window) {
        mv_screen_dirty = true;
        return;
    }
    input_mode_scope blocking(true);
    cursor_on();
    // Works on a copy, so leaving with ESC or through a shutdown keeps the caller's toggles as
    // they were.
    std::uint32_t value = toggles;
    while (!shutdown_requested()) {
        for (int i = 0; i < static_cast<int>(std::size(toggle_rows)); ++i) {
            const auto& row = toggle_rows[i];
            screen_win_put_char_color_yx(*window, i + 2, 4, static_cast<wchar_t>(row.key),
                                         MV_COLOR_MENU_COMMAND);
            std::string text = value & row.bit ? row.set : row.clear;
            // Pads to a fixed width so that the shorter of two texts wipes out the longer: "Full
            // Duplex" and "Status Line - Info" fill the same 22 columns.
            text.resize(22, ' ');
            screen_win_put_str_color_yx(*window, i + 2, 7, text, MV_COLOR_MENU_TEXT);
        }
        screen_win_put_str_color_yx(*window, 16, 9, "Your Choice ? ", MV_COLOR_MENU_COMMAND);
        screen_win_move_yx(*window, 16, 23);
        screen_win_flush(*window);
        keystroke k = window_get_keystroke(*window, 10000);
        if (is_cancel_key(k)) break;
        if (is_enter_key(k) || k.key == MV_KEY_F10) {
            toggles = value;
            break;
        }
        // XOR flips the bit, so the same key pressed twice restores it.
        if (is_character(k)) value ^= toggle_bit_for_key(k.key);
    }
    cursor_off();
    mv_screen_dirty = true;
}

// Copies the editable members one by one and leaves the rest of the entry alone. Assigning the
// whole draft would bring back the call information that clear_call_info had erased, because the
// draft still holds the values from when the form opened. A new editable member has to be added
// here or it is lost on saving.
void revise_store(const phonebook_entry& edited, phonebook_entry& entry) {
    entry.name = edited.name;
    entry.address = edited.address;
    entry.port = edited.port;
    entry.method = edited.method;
    entry.username = edited.username;
    entry.password = edited.password;
    entry.script_filename = edited.script_filename;
    entry.emulation = edited.emulation;
    entry.codepage = edited.codepage;
    entry.capture_filename = edited.capture_filename;
    entry.translate_8bit_filename = edited.translate_8bit_filename;
    entry.translate_unicode_filename = edited.translate_unicode_filename;
    entry.keybindings_filename = edited.keybindings_filename;
    entry.doorway = edited.doorway;
    entry.use_modem_cfg = edited.use_modem_cfg;
    entry.serial = edited.serial;
    entry.use_default_toggles = edited.use_default_toggles;
    entry.toggles = edited.toggles;
}

void revise_entry_form(phonebook_entry& entry) {
    int top = std::max(0, (HEIGHT - 23) / 3), left = std::max(0, (WIDTH - 52) / 2);
    // The first `entry` binds the reference and the second makes the draft copy.
    form f{entry, entry, nullptr, {}};
    f.window = open_dialog(FORM_HEIGHT, FORM_WIDTH, top, left, "Revise Entry");
    if (!f.window) {
        mv_screen_dirty = true;
        return;
    }
    input_mode_scope blocking(true);
    f.set = new_fieldset(make_fields(entry), *f.window);
    // Needed once before the first drawing: the focus starts on NAME, so the password shows as
    // asterisks.
    show_password(f);
    fill_picks(f);
    draw_form(f);
    bool save = false;
    while (!shutdown_requested()) {
        keystroke k = window_get_keystroke(*f.window, 10000);
        // No key came within the wait; going round again gives the shutdown test its turn.
        if (k.key < 0) continue;
        if (!form_key(f, k, save)) break;
    }
    if (save) {
        // What was typed in the field that still has the focus may not be in the draft yet. After
        // a shutdown `save` is still false, and the changes are dropped.
        read_fields(f);
        revise_store(f.draft, entry);
    }
    cursor_off();
    f.window.reset();
    mv_screen_dirty = true;
}
