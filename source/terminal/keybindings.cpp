#include "terminal/keybindings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/common.h"
#include "core/outside.h"
#include "platform/files.h"
#include "terminal/function_key_editor.h"

std::array<key_bindings, MV_EMUL_COUNT> emulation_keyboards;
key_bindings default_keyboard;
key_bindings custom_keyboard;
std::optional<std::string> custom_keyboard_filename;
std::optional<std::string> current_keyboard_filename;

namespace {
// The file base name of each emulation, in emulation_type order.
constexpr std::array<std::string_view, MV_EMUL_COUNT> keyboard_names{
    "tty", "ansi", "vt52", "vt100", "vt102", "vt220", "avatar", "tty", "linux", "linux", "xterm", "xterm",
};

std::array<std::string, MV_KEY_BINDING_COUNT> make_names() {
    std::array<std::string, MV_KEY_BINDING_COUNT> names;
    for (int i = 0; i < 36; ++i) names[MV_BIND_KF1 + i] = "kf" + std::to_string(i + 1);
    const char* editing[] = {"knp", "kpp",   "kcuu1", "kcud1", "kcuf1", "kcub1",
                             "kbs", "khome", "kend",  "kich1", "kdch1"};
    for (int i = 0; i < 11; ++i) names[MV_BIND_KNP + i] = editing[i];
    for (int i = 0; i < 10; ++i) names[MV_BIND_NP_0 + i] = "np_" + std::to_string(i);
    const char* keypad[] = {"np_period", "np_divide", "np_multiply", "np_subtract", "np_add", "np_enter"};
    for (int i = 0; i < 6; ++i) names[MV_BIND_NP_PERIOD + i] = keypad[i];
    for (int i = 0; i < 12; ++i) names[MV_BIND_ALT_F1 + i] = "alt_f" + std::to_string(i + 1);
    return names;
}
const std::array<std::string, MV_KEY_BINDING_COUNT> binding_names = make_names();

// Key files list the Alt function keys before the keypad.
std::array<int, MV_KEY_BINDING_COUNT> make_file_order() {
    std::array<int, MV_KEY_BINDING_COUNT> order{};
    int n = 0;
    for (int slot = MV_BIND_KF1; slot < MV_BIND_NP_0; ++slot) order[n++] = slot;
    for (int slot = MV_BIND_ALT_F1; slot < MV_KEY_BINDING_COUNT; ++slot) order[n++] = slot;
    for (int slot = MV_BIND_NP_0; slot < MV_BIND_ALT_F1; ++slot) order[n++] = slot;
    return order;
}
const std::array<int, MV_KEY_BINDING_COUNT> file_order = make_file_order();

std::string_view trim(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

void reset_keybindings(key_bindings& keyboard) {
    for (auto& binding : keyboard.bindings) binding.clear();
}

// A name in the preferences directory, or a path of its own when it starts with "/".
std::filesystem::path key_file_path(std::string_view name) {
    return path_in(mv_prefs_dir, name);
}

std::string file_name_of(const key_bindings& keyboard) {
    return keyboard.name + ".key";
}
}  // namespace

std::string_view key_binding_name(int slot) {
    if (slot < 0 || slot >= MV_KEY_BINDING_COUNT) return {};
    return binding_names[static_cast<std::size_t>(slot)];
}

std::string keybindings_file_text(const key_bindings& keyboard) {
    std::string text = "# Mivro key bindings file\n#\n\n";
    for (int slot : file_order)
        text += binding_names[static_cast<std::size_t>(slot)] + "=" +
                wcs_to_mbs(keyboard.bindings[static_cast<std::size_t>(slot)]) + "\n";
    return text;
}

void apply_keybindings_lines(const std::vector<std::string>& lines, key_bindings& keyboard) {
    for (const auto& raw : lines) {
        std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#') continue;
        auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view name = line.substr(0, equals);
        for (std::size_t slot = 0; slot < binding_names.size(); ++slot)
            if (binding_names[slot] == name) keyboard.bindings[slot] = mbs_to_wcs(line.substr(equals + 1));
    }
}

bool write_keybindings_file(std::string_view name, const key_bindings& keyboard) {
    auto path = key_file_path(name);
    if (!replace_file(path, keybindings_file_text(keyboard))) {
        core_notice("Error opening file \"" + std::string(name) + "\" for writing: " + std::strerror(errno));
        return false;
    }
    return true;
}

void load_keybindings_file(std::string_view name, key_bindings& keyboard) {
    if (auto lines = read_lines(key_file_path(name))) apply_keybindings_lines(*lines, keyboard);
}

void create_keybindings_files() {
    key_bindings empty;
    for (auto name : keyboard_names) {
        empty.name = name;
        write_keybindings_file(file_name_of(empty), empty);
    }
    empty.name = "default";
    write_keybindings_file("default.key", empty);
}

void initialize_keyboard() {
    for (int i = 0; i < MV_EMUL_COUNT; ++i) {
        auto& keyboard = emulation_keyboards[static_cast<std::size_t>(i)];
        keyboard.emulation = static_cast<emulation_type>(i);
        keyboard.name = keyboard_names[static_cast<std::size_t>(i)];
        reset_keybindings(keyboard);
        load_keybindings_file(file_name_of(keyboard), keyboard);
    }
    default_keyboard.name = "default";
    reset_keybindings(default_keyboard);
    load_keybindings_file("default.key", default_keyboard);
    reset_keybindings(custom_keyboard);
    custom_keyboard_filename.reset();
    current_keyboard_filename.reset();
}

key_bindings& switch_current_keyboard(std::string_view name) {
    if (custom_keyboard_filename != name) custom_keyboard_filename.reset();
    key_bindings* keyboard = nullptr;
    std::string file(name);
    if (name.empty()) {
        keyboard = &emulation_keyboards[static_cast<std::size_t>(mv_status.emulation) % MV_EMUL_COUNT];
        file = file_name_of(*keyboard);
    } else if (name == "default.key") {
        keyboard = &default_keyboard;
    } else {
        // The emulations of a family share a file: every one of them takes it again, so that what the
        // editor saved is in force whichever of them is in use. The last is the one selected, and takes
        // the file below with every other keyboard.
        for (auto& candidate : emulation_keyboards)
            if (file_name_of(candidate) == name) {
                if (keyboard) load_keybindings_file(file, *keyboard);
                keyboard = &candidate;
            }
        if (!keyboard) {
            keyboard = &custom_keyboard;
            reset_keybindings(custom_keyboard);
            custom_keyboard_filename = file;
        }
    }
    current_keyboard_filename = file;
    load_keybindings_file(file, *keyboard);
    function_key_editor_load(*keyboard);
    return *keyboard;
}
