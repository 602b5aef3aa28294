// Key bindings (keyboard macros): what a function, cursor, editing or keypad key sends in place of its
// own sequence. One key file a family of emulations ("%s.key"), "default.key" for all of them, and a
// phone book entry's own file, all in the preferences directory.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

constexpr int MV_KEY_BINDING_COUNT = 75;

// The binding slots, in the record's order.
enum key_binding_slot : int {
    MV_BIND_KF1 = 0,  // kf1 to kf36: F1-F12, Shift-F1-F12, Ctrl-F1-F12
    MV_BIND_KNP = 36,
    MV_BIND_KPP,
    MV_BIND_KCUU1,
    MV_BIND_KCUD1,
    MV_BIND_KCUF1,
    MV_BIND_KCUB1,
    MV_BIND_KBS,
    MV_BIND_KHOME,
    MV_BIND_KEND,
    MV_BIND_KICH1,
    MV_BIND_KDCH1,
    MV_BIND_NP_0,  // np_0 to np_9
    MV_BIND_NP_PERIOD = MV_BIND_NP_0 + 10,
    MV_BIND_NP_DIVIDE,
    MV_BIND_NP_MULTIPLY,
    MV_BIND_NP_SUBTRACT,
    MV_BIND_NP_ADD,
    MV_BIND_NP_ENTER,
    MV_BIND_ALT_F1,  // alt_f1 to alt_f12
};
static_assert(MV_BIND_ALT_F1 + 12 == MV_KEY_BINDING_COUNT);

// One keyboard: the emulation it serves, its file's base name, and the binding texts as typed in the
// editor (caret notation, "$USERNAME", "$PASSWORD"); an empty text is no binding.
struct key_bindings {
    emulation_type emulation = MV_EMUL_TTY;
    std::string name;
    std::array<std::wstring, MV_KEY_BINDING_COUNT> bindings;
};

// One record an emulation, in emulation_type order; the emulations of one family share a file.
extern std::array<key_bindings, MV_EMUL_COUNT> emulation_keyboards;
extern key_bindings default_keyboard;
// A phone book entry's own file, in force while custom_keyboard_filename is set.
extern key_bindings custom_keyboard;
extern std::optional<std::string> custom_keyboard_filename;
// The file whose bindings the function key editor shows and saves.
extern std::optional<std::string> current_keyboard_filename;

// The name of a slot as key files write it ("kf1", "knp", "np_enter", "alt_f12").
std::string_view key_binding_name(int slot);

// The text of a key file for a keyboard.
std::string keybindings_file_text(const key_bindings& keyboard);
// Applies the lines of a key file: every known name replaces its binding; others are ignored.
void apply_keybindings_lines(const std::vector<std::string>& lines, key_bindings& keyboard);

// Writes one key file in the preferences directory (a name starting with "/" is used as it is).
// False after the notice "Error opening file ..." when it cannot be written.
bool write_keybindings_file(std::string_view name, const key_bindings& keyboard);
// Reads one key file into a record; a file that cannot be read leaves the record as it was.
void load_keybindings_file(std::string_view name, key_bindings& keyboard);
// First run: writes every emulation's file and "default.key", all bindings empty.
void create_keybindings_files();
// Start-up: every record emptied, named, and loaded from its file.
void initialize_keyboard();
// Selects the bindings in force and reloads them from their file: an empty name is the current
// emulation's own file, an emulation's file name or "default.key" that record, any other name a
// phone book entry's own file. Gives the record selected.
key_bindings& switch_current_keyboard(std::string_view name);
