// What the link tests' upward calls recorded, and what they answer.
#pragma once

#include <string>
#include <vector>

#include "link/outside.h"

struct link_outside_record {
    std::vector<std::string> messages;
    std::vector<std::string> notices;
    std::vector<std::string> prompts;
    std::vector<std::string> prompt_lines;
    std::string outgoing;  // what the QuickLearn recorder was given, while mv_status.quicklearn is on
    int failures = 0;
    int successes = 0;
    int answer = 'Z';
    std::string terminal_type = "xterm";
    std::string terminal_lang = "C.UTF-8";
    link_window_size window{24, 80};
};
extern link_outside_record outside;
