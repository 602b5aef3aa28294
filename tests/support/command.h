// Runs a program to its end without a shell, for tests.
#pragma once

#include <string>
#include <vector>

struct command_result {
    int status = -1;     // the exit status, or 128 + the signal that ended it
    std::string output;  // standard output and standard error together
};

// `environment` entries ("NAME=value") are added to the test's own environment.
command_result run_command(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment = {});
