// Runs a program to its end without a shell, for tests.
#pragma once

#include <string>
#include <vector>

struct command_result {
    int status = -1;     // the exit status, or 128 + the signal that ended it
    std::string output;  // standard output and standard error together
};

// The test's own environment with `changes` ("NAME=value") in place of its variables of those names.
std::vector<std::string> changed_environment(const std::vector<std::string>& changes);
// Pointers to the texts and a null one after them, as exec and posix_spawn take them.
std::vector<char*> c_strings(const std::vector<std::string>& texts);

// `environment` entries ("NAME=value") take the place of the test's own of those names.
command_result run_command(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment = {});
