// Tables of byte streams and the screens they should leave, each fed whole and a byte at a time.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/status.h"

struct screen_case {
    screen_case(std::string name, std::string input, std::vector<std::string> rows, int cursor_row = -1,
                int cursor_column = -1, std::string replies = {})
        : name(std::move(name)),
          input(std::move(input)),
          rows(std::move(rows)),
          cursor_row(cursor_row),
          cursor_column(cursor_column),
          replies(std::move(replies)) {}
    std::string name;
    std::string input;
    std::vector<std::string> rows;  // the screen's text, as screen_text gives it
    int cursor_row = -1;            // -1: not looked at
    int cursor_column = -1;
    std::string replies;  // what the emulation sent back
};

// Runs each case on a fresh screen of the size given.
void expect_screens(emulation_type emulation, const std::vector<screen_case>& cases, int columns = 80,
                    int rows = 24);
// Feeds bytes as the program does, through the short road for runs of text.
void feed(const std::string& bytes);
// Feeds bytes one call at a time, printing what each call gives.
void feed_bytewise(const std::string& bytes);
