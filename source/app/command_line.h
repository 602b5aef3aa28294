// The program's arguments: the help and version check that runs first, and the long options with the
// trailing command line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

// What the arguments ask for. The connection fields form the entry that --connect, --connect-method and
// a trailing command line build.
struct command_line {
    dial_method method = MV_DIAL_METHOD_SSH;
    std::optional<std::string> address;  // set by --connect, --connect-method shell or a command line
    std::string port = "22";
    std::wstring name;
    std::wstring username;  // the login name unless --username gives one
    // The trailing command line, word for word as given; the child runs exactly these words.
    std::vector<std::string> command_words;

    int dial = -1;  // the --dial entry number, -1 for none
    std::optional<std::string> play;
    bool play_exit = false;
    std::optional<std::string> capture_file;
    std::optional<std::string> log_file;

    std::string error;              // an unknown option, or one without its argument: what to tell the user
    std::string printed;            // the usage or version text that an abbreviated option asked for
    bool exit_at_once = false;      // end after start-up without entering the main loop
    bool connect_conflict = false;  // --connect (or shell) together with a command line
};

// Every argument, a command line's too, is looked at: 1 after printing the usage text, 2 after printing
// the version text, else 0.
int check_for_help(std::span<char* const> arguments);
std::string_view usage_string();
std::string_view version_string();

// Reads the long options up to the first word that is not one (or up to "--"); what follows is the
// command line. An unknown option, or one missing its argument, is named in `error`.
command_line parse_command_line(std::span<char* const> arguments, std::wstring login_name);

// The command line as one text: each word preceded by one blank.
std::string joined_command_line(const std::vector<std::string>& words);
