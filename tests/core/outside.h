// What core/ said upward during a test.
#pragma once

#include <string>

struct core_calls {
    std::string notices;
    std::string errors;
    int key_waits = 0;
    int prefs_created = 0;
};
extern core_calls core_seen;
