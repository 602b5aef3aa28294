// Running a script as the main loop does, for the tests of scripts and QuickLearn.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct script_run {
    bool started = false;
    std::string sent;  // every byte the script had sent, in order
    std::optional<int> status;
};

// Starts a script and serves it until it ends (at most ten seconds): `screen` is what the remote side
// shows it, handed over as the script makes room for it.
script_run run_script(const std::string& name, std::string screen = "");

// TERMINAL mode from a fresh status at 80 by 24 and a status line, scripts kept in `scripts_dir`, and
// online to a child that reads and drops all it is sent; false, with `why`, when the child cannot start.
bool go_online(const std::filesystem::path& scripts_dir, std::string& why);

// Bytes as the terminal tests hand them to TERMINAL mode.
void show_received(std::string_view bytes);
