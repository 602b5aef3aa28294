// Running a script as the main loop does, for the tests of scripts and QuickLearn.
#pragma once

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

// Bytes as the terminal tests hand them to TERMINAL mode.
void show_received(std::string_view bytes);
