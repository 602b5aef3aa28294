// One phone book entry: a system to call and the settings that dialing it applies.
// The phone book file and the list of entries live in phonebook/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/status.h"

enum phonebook_doorway : int {
    MV_PHONEBOOK_DOORWAY_CONFIG = 0,  // as the option doorway_mode_on_connect says
    MV_PHONEBOOK_DOORWAY_ALWAYS = 1,
    MV_PHONEBOOK_DOORWAY_MIXED = 2,
    MV_PHONEBOOK_DOORWAY_NEVER = 3,
};

// Session toggles that an entry applies on connect; each stands for a TERMINAL-mode toggle key.
enum phonebook_toggles : std::uint32_t {
    MV_TOGGLE_SESSION_LOG = 0x1,
    MV_TOGGLE_XONXOFF = 0x2,
    MV_TOGGLE_BACKSPACE_CTRL_H = 0x4,
    MV_TOGGLE_LINE_WRAP_OFF = 0x8,
    MV_TOGGLE_DISPLAY_NULL = 0x10,
    MV_TOGGLE_STATUS_INFO = 0x20,
    MV_TOGGLE_STRIP_8TH_BIT = 0x40,
    MV_TOGGLE_BEEPS_OFF = 0x80,
    MV_TOGGLE_HALF_DUPLEX = 0x100,
    MV_TOGGLE_SCROLLBACK_OFF = 0x200,
    MV_TOGGLE_STATUS_LINE_OFF = 0x400,
    MV_TOGGLE_ADD_LF = 0x800,
    MV_TOGGLE_ANSI_MUSIC_OFF = 0x1000,
};

struct phonebook_entry {
    dial_method method = MV_DIAL_METHOD_MODEM;
    std::wstring name;
    std::string address;  // host name, telephone number, or a CMDLINE entry's command line for /bin/sh
    // The words of the program's own command line, run exactly as given; when set, a CMDLINE entry runs
    // these in place of its address. Never stored in the phone book file.
    std::vector<std::string> command_words;
    std::string port;
    std::wstring username;
    std::wstring password;
    std::optional<std::vector<std::wstring>> notes;  // none, or the lines (an empty list is kept)
    std::string script_filename;
    std::string capture_filename;
    std::string translate_8bit_filename;
    std::string translate_unicode_filename;
    std::string keybindings_filename;
    emulation_type emulation = MV_EMUL_XTERM_UTF8;
    codepage_type codepage = MV_CODEPAGE_DEC;
    std::int64_t last_call = 0;  // seconds since 1970
    std::uint64_t times_on = 0;
    phonebook_doorway doorway = MV_PHONEBOOK_DOORWAY_CONFIG;
    bool use_default_toggles = true;
    std::uint32_t toggles = 0;
    bool tagged = false;
    bool use_modem_cfg = true;
    serial_settings serial{.rtscts = true,
                           .xonxoff = false,
                           .lock_dte_baud = true,
                           .baud = MV_BAUD_115200,
                           .data_bits = MV_DATA_BITS_8,
                           .stop_bits = MV_STOP_BITS_1,
                           .parity = MV_PARITY_NONE};
    bool quicklearn = false;  // start QuickLearn at the next dial
    // The user has agreed (Q) that the next dial's QuickLearn replaces the existing script. Never stored
    // in the phone book file.
    bool quicklearn_replaces = false;
};
