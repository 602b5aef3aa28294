// Dialing a phone book entry by its connection method, and the common end of every connect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dial_method.h"
#include "core/phonebook_entry.h"

enum dial_state : int {
    MV_DIAL_DIALING = 0,       // an attempt runs, for dial_connect_time seconds
    MV_DIAL_MANUAL_CYCLE = 1,  // the user cut the attempt short
    MV_DIAL_TIMEOUT = 2,
    MV_DIAL_KILLED = 3,  // the entry was untagged during its attempt
    MV_DIAL_FAILED = 4,
    MV_DIAL_BETWEEN = 5,     // the pause of dial_between_time seconds before the next entry
    MV_DIAL_NO_NUMBERS = 6,  // nothing tagged is left
    MV_DIAL_ABORTED = 7,
    MV_DIAL_CONNECTED = 8,
};
// The redialer's state, shown and advanced by the dialer screen.
extern dial_state mv_dial_state;
extern std::int64_t mv_dialer_time;        // when the attempt or the connection began (seconds)
extern std::int64_t mv_dialer_cycle_time;  // seconds an attempt may take
extern int mv_dialer_attempts;
extern std::int64_t mv_dialer_start_time;  // when the run began (seconds)
extern std::string mv_dialer_status_message;
extern std::string mv_dialer_modem_message;  // the last modem reply or progress text

// The program and its words that an entry's connection runs as a child: the shell for LOCAL, /bin/sh
// with the address for CMDLINE (or the entry's own words), and the external telnet, rlogin and ssh
// commands with the user name, host and port put in as words of their own. nullopt, with `why`, for
// the methods that run no program, and when a value would turn into an option of the program.
std::optional<std::vector<std::string>> connect_command_line(const phonebook_entry& entry, std::string& why);

// Whether a connection by `method` is a program of its own on a pseudo-terminal: the shell, a command
// line, or telnet, rlogin and ssh when the options ask for the external programs.
bool runs_as_child(dial_method method);

// The environment a child connection gets for an emulation: TERM, LINES, COLUMNS and LANG.
std::vector<std::pair<std::string, std::string>> child_environment(emulation_type emulation);

// Dials mv_current_dial_entry: settles the credentials, copies the connection data into mv_status,
// saves the book, opens the connection and applies the entry's key bindings and capture file.
// False when nothing was dialed.
bool dial_entry();
// Starts a run of dials of `entry`: its start time now, no attempt yet, then dial_entry; the entry
// stays current only when something was dialed.
void start_dial_run(phonebook_entry* entry);
// Opens an entry's connection by its method. A child that cannot start says why.
void dial_out(phonebook_entry& entry);
// The common end of a successful connect, for mv_current_dial_entry.
void dial_success();
// Starts the script linked to mv_current_dial_entry once its connection is up in TERMINAL mode; not
// while QuickLearn records, nor for an entry that is to record its script.
void start_linked_script();
// The rule for an entry's file names (stays_in_directory): false, after telling the user, for a name
// that leads out of its directory.
bool entry_file_usable(const std::string& name);
// Asks whether QuickLearn may replace an existing script, with the keys' help on the status line: true
// for yes.
bool ask_replace_script(std::string_view status_line);
// Begins a dial attempt: the dialer screen counts it down.
void dialer_start_cycle();
// Applies an entry's session toggles (phonebook_toggles bits).
void apply_toggles(std::uint32_t bits);
