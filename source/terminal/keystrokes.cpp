#include "terminal/keystrokes.h"

#include <array>

#include "core/codepage.h"
#include "core/common.h"
#include "core/keys.h"
#include "core/states.h"
#include "core/translate.h"
#include "emulation/ansi.h"
#include "emulation/debug_dump.h"
#include "emulation/emulation.h"
#include "emulation/screen.h"
#include "emulation/tty.h"
#include "emulation/vt100.h"
#include "emulation/vt52.h"
#include "link/connection.h"
#include "link/telnet.h"

namespace {
using key_encoder = std::optional<std::wstring> (*)(int key);

struct encoder_row {
    emulation_type emulation;
    key_encoder encode;
};

// The emulations' own key encoders.
constexpr encoder_row encoders[] = {
    {MV_EMUL_TTY, tty_keystroke},     {MV_EMUL_DEBUG, tty_keystroke},
    {MV_EMUL_ANSI, ansi_keystroke},   {MV_EMUL_AVATAR, ansi_keystroke},
    {MV_EMUL_VT52, vt52_keystroke},   {MV_EMUL_VT100, vt100_keystroke},
    {MV_EMUL_VT102, vt100_keystroke}, {MV_EMUL_VT220, vt100_keystroke},
    {MV_EMUL_LINUX, linux_keystroke}, {MV_EMUL_LINUX_UTF8, linux_keystroke},
    {MV_EMUL_XTERM, xterm_keystroke}, {MV_EMUL_XTERM_UTF8, xterm_keystroke},
};

std::optional<std::wstring> emulation_sequence(int key) {
    for (const auto& row : encoders)
        if (row.emulation == mv_status.emulation) return row.encode(key);
    return std::nullopt;
}

struct slot_row {
    int first_key;
    int last_key;
    int first_slot;
};

// Which binding a key code selects; a range of keys selects consecutive slots.
constexpr slot_row key_slots[] = {
    {MV_KEY_F1, MV_KEY_F36, MV_BIND_KF1},
    {MV_KEY_NPAGE, MV_KEY_NPAGE, MV_BIND_KNP},
    {MV_KEY_PPAGE, MV_KEY_PPAGE, MV_BIND_KPP},
    {MV_KEY_UP, MV_KEY_UP, MV_BIND_KCUU1},
    {MV_KEY_SR, MV_KEY_SR, MV_BIND_KCUU1},
    {MV_KEY_DOWN, MV_KEY_DOWN, MV_BIND_KCUD1},
    {MV_KEY_SF, MV_KEY_SF, MV_BIND_KCUD1},
    {MV_KEY_RIGHT, MV_KEY_RIGHT, MV_BIND_KCUF1},
    {MV_KEY_SRIGHT, MV_KEY_SRIGHT, MV_BIND_KCUF1},
    {MV_KEY_LEFT, MV_KEY_LEFT, MV_BIND_KCUB1},
    {MV_KEY_SLEFT, MV_KEY_SLEFT, MV_BIND_KCUB1},
    {MV_KEY_BACKSPACE, MV_KEY_BACKSPACE, MV_BIND_KBS},
    {MV_KEY_HOME, MV_KEY_HOME, MV_BIND_KHOME},
    {MV_KEY_END, MV_KEY_END, MV_BIND_KEND},
    {MV_KEY_IC, MV_KEY_IC, MV_BIND_KICH1},
    {MV_KEY_SIC, MV_KEY_SIC, MV_BIND_KICH1},
    {MV_KEY_DC, MV_KEY_DC, MV_BIND_KDCH1},
    {MV_KEY_SDC, MV_KEY_SDC, MV_BIND_KDCH1},
    {MV_KEY_PAD0, MV_KEY_PAD9, MV_BIND_NP_0},
    {MV_KEY_C1, MV_KEY_C3, MV_BIND_NP_0 + 1},
    {MV_KEY_B1, MV_KEY_B3, MV_BIND_NP_0 + 4},
    {MV_KEY_A1, MV_KEY_A3, MV_BIND_NP_0 + 7},
    {MV_KEY_PAD_STOP, MV_KEY_PAD_STOP, MV_BIND_NP_PERIOD},
    {MV_KEY_PAD_SLASH, MV_KEY_PAD_SLASH, MV_BIND_NP_DIVIDE},
    {MV_KEY_PAD_STAR, MV_KEY_PAD_STAR, MV_BIND_NP_MULTIPLY},
    {MV_KEY_PAD_MINUS, MV_KEY_PAD_MINUS, MV_BIND_NP_SUBTRACT},
    {MV_KEY_PAD_PLUS, MV_KEY_PAD_PLUS, MV_BIND_NP_ADD},
    {MV_KEY_PAD_ENTER, MV_KEY_PAD_ENTER, MV_BIND_NP_ENTER},
};

std::wstring enter_text(const keystroke_context& context) {
    return context.telnet_ascii ? L"\r\n" : L"\r";
}

std::wstring binding_of(int key, int flags, const keystroke_context& context) {
    if (mv_status.doorway == MV_DOORWAY_FULL) return {};
    const auto& emulation =
        emulation_keyboards[static_cast<std::size_t>(mv_status.emulation) % MV_EMUL_COUNT];
    if (custom_keyboard_filename) {
        auto text = key_binding_lookup(key, flags, custom_keyboard, false, context);
        if (!text.empty()) return text;
    }
    auto text = key_binding_lookup(key, flags, emulation, false, context);
    if (!text.empty()) return text;
    return key_binding_lookup(key, flags, default_keyboard, true, context);
}

bool adds_line_feed(const keystroke_context& context) {
    if (is_vt100_family(mv_status.emulation)) return context.new_line_mode || context.telnet_ascii;
    return context.telnet_ascii;
}

std::vector<std::string> character_writes(int key, int flags, const keystroke_context& context) {
    std::vector<std::string> writes;
    if (flags & MV_KEY_FLAG_ALT) writes.emplace_back("\033");
    if (key == 0 && (flags & MV_KEY_FLAG_CTRL)) {
        writes.emplace_back(1, '\0');
    } else {
        auto bytes = encode_keystroke_char(static_cast<wchar_t>(key));
        if (!bytes.empty()) writes.push_back(bytes);
    }
    // A pseudo-terminal turns CR into a line end itself, so local connections get no LF added.
    if (key == '\r' && adds_line_feed(context)) writes.emplace_back("\n");
    return writes;
}

std::vector<std::string> special_key_writes(int key, int flags, const keystroke_context& context) {
    // Most terminals report Alt-F1 to Alt-F12 as keys of their own, F37 to F48; after an ESC they come
    // as F1 to F12 with Alt. Both are the same twelve keys here.
    if (key >= MV_KEY_F37 && key <= MV_KEY_F48) {
        key = MV_KEY_F1 + (key - MV_KEY_F37);
        flags |= MV_KEY_FLAG_ALT;
    }
    std::wstring text = binding_of(key, flags, context);
    if (!text.empty()) text = expand_keyboard_macro(text);
    if (text.empty() || text == L"\r") {
        auto sequence = emulation_sequence(key);
        if (!sequence) return {};
        text = sequence->empty() ? initial_keystroke(key, context) : *sequence;
    }
    std::vector<std::string> writes;
    for (wchar_t ch : text) {
        auto bytes = encode_keystroke_char(ch);
        if (!bytes.empty()) writes.push_back(bytes);
    }
    return writes;
}
}  // namespace

std::optional<int> key_binding_slot(int key, int flags) {
    // Alt-F1 comes as F1 with Alt after an ESC, and as F37 from terminals that report modifiers.
    if ((flags & MV_KEY_FLAG_ALT) && key >= MV_KEY_F1 && key <= MV_KEY_F12)
        return MV_BIND_ALT_F1 + key - MV_KEY_F1;
    if (key >= MV_KEY_F37 && key <= MV_KEY_F48) return MV_BIND_ALT_F1 + key - MV_KEY_F37;
    for (const auto& row : key_slots)
        if (key >= row.first_key && key <= row.last_key) return row.first_slot + key - row.first_key;
    return std::nullopt;
}

std::wstring key_binding_lookup(int key, int flags, const key_bindings& keyboard, bool is_default,
                                const keystroke_context& context) {
    if (key == MV_KEY_ENTER) return enter_text(context);
    if (auto slot = key_binding_slot(key, flags)) {
        const auto& text = keyboard.bindings[static_cast<std::size_t>(*slot)];
        // Alt with a function key that has no Alt binding is the plain function key.
        if (text.empty() && *slot >= MV_BIND_ALT_F1)
            return keyboard.bindings[static_cast<std::size_t>(MV_BIND_KF1 + *slot - MV_BIND_ALT_F1)];
        return text;
    }
    if (key == MV_KEY_BTAB && is_default) return L"\033[Z";
    return {};
}

std::wstring expand_keyboard_macro(std::wstring_view binding) {
    std::wstring text;
    for (std::size_t i = 0; i < binding.size(); ++i) {
        wchar_t ch = binding[i];
        wchar_t next = i + 1 < binding.size() ? binding[i + 1] : 0;
        if (ch == L'^' && next == L'^') {
            text.push_back(L'^');
            ++i;
        } else if (ch == L'^' && next >= L'A' && next <= L'_') {
            text.push_back(static_cast<wchar_t>(next - 64));
            ++i;
        } else if (ch == L'^' && next >= L'a' && next <= L'z') {
            text.push_back(static_cast<wchar_t>(next - 96));
            ++i;
        } else {
            text.push_back(ch);
        }
    }
    // The user name and password are the connection's own: their carets are not controls.
    if (!mv_status.remote_username.empty())
        text = substitute_wcs(text, L"$USERNAME", mv_status.remote_username);
    if (!mv_status.remote_password.empty())
        text = substitute_wcs(text, L"$PASSWORD", mv_status.remote_password);
    return text;
}

std::optional<std::wstring> tty_keystroke(int key) {
    switch (key) {
        case MV_KEY_BACKSPACE:
            return mv_status.hard_backspace ? L"\b" : L"\x7f";
        case MV_KEY_DC:
            return L"\x7f";
        case MV_KEY_ENTER:
        case MV_KEY_PAD_ENTER:
            return L"\r";
        case MV_KEY_PAD_SLASH:
            return L"/";
        case MV_KEY_PAD_PLUS:
            return L"+";
        case MV_KEY_PAD_MINUS:
            return L"-";
        case MV_KEY_PAD_STAR:
            return L"*";
        case MV_KEY_PAD_STOP:
            return L".";
        case MV_KEY_UP:
        case MV_KEY_DOWN:
        case MV_KEY_LEFT:
        case MV_KEY_RIGHT:
        case MV_KEY_HOME:
        case MV_KEY_END:
        case MV_KEY_IC:
        case MV_KEY_NPAGE:
        case MV_KEY_PPAGE:
        case MV_KEY_SDC:
        case MV_KEY_SIC:
            return L"";
        default:
            break;
    }
    if (key >= MV_KEY_PAD0 && key <= MV_KEY_PAD9)
        return std::wstring(1, static_cast<wchar_t>(L'0' + key - MV_KEY_PAD0));
    if (auto slot = key_binding_slot(key, 0); slot && key >= MV_KEY_A1 && key <= MV_KEY_C3)
        return std::wstring(1, static_cast<wchar_t>(L'0' + *slot - MV_BIND_NP_0));
    if (key >= MV_KEY_F1 && key <= MV_KEY_F36) return L"";
    return std::nullopt;
}

std::wstring initial_keystroke(int key, const keystroke_context& context) {
    switch (key) {
        case MV_KEY_ENTER:
            return enter_text(context);
        case MV_KEY_A1:
            return L"7";
        case MV_KEY_A3:
            return L"9";
        case MV_KEY_B2:
            return L"5";
        case MV_KEY_C1:
            return L"1";
        case MV_KEY_C3:
            return L"3";
        default:
            return {};
    }
}

std::string encode_keystroke_char(wchar_t ch) {
    if (is_utf8_emulation(mv_status.emulation)) {
        std::array<char, 4> bytes{};
        int n = utf8_encode(translate_unicode_output(ch), bytes);
        return n == 1 && bytes[0] == 0 ? std::string()
                                       : std::string(bytes.data(), static_cast<std::size_t>(n));
    }
    if (ch == 0) return {};
    if (ch < 128) return std::string(1, static_cast<char>(ch));
    auto byte = translate_unicode_to_8bit(ch, mv_status.codepage);
    return byte == 0 ? std::string() : std::string(1, static_cast<char>(byte));
}

std::vector<std::string> keystroke_writes(int key, int flags, const keystroke_context& context) {
    if (is_special_key(key) && !(flags & MV_KEY_FLAG_UNICODE)) return special_key_writes(key, flags, context);
    return character_writes(key, flags, context);
}

namespace {
keystroke_context current_keystroke_context() {
    return {.new_line_mode = mv_new_line_mode, .telnet_ascii = telnet_is_ascii()};
}
}  // namespace

void post_keystroke(int key, int flags) {
    if (!mv_status.online && !mv_status.serial_open) return;
    bool debug = mv_status.emulation == MV_EMUL_DEBUG;
    for (const auto& bytes : keystroke_writes(key, flags, current_keystroke_context())) {
        mivro_write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, true);
        if (debug)
            for (char byte : bytes) debug_local_echo(static_cast<unsigned char>(byte));
    }
    bool character = !is_special_key(key) || (flags & MV_KEY_FLAG_UNICODE);
    if (character && !debug && !mv_status.full_duplex) {
        if (key < 32)
            generic_handle_control_char(static_cast<unsigned char>(key));
        else
            print_character(static_cast<char32_t>(key));
    }
    mv_screen_dirty = true;
}
