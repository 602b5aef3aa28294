// What the emulations sent upward during a test: replies, bells and the text that scripts would see.
#pragma once

#include <string>

struct outside_record {
    std::string replies;
    int bells = 0;
    int redraws = 0;
    std::string cursor;      // "h" or "s" each time the host hid or showed the cursor
    std::u32string printed;  // characters and "\r", "\n" as a script receives them
    int reply_fd = -1;       // when set, replies are also written there (a program's terminal)
};
extern outside_record recorded;
