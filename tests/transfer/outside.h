// What the transfer engines asked of the rest of the program, recorded for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct outside_record {
    std::vector<std::string> notices;
    std::vector<std::string> log;
    std::vector<bool> tunes;  // true for an upload's tune
    std::vector<std::uint8_t> written_now;
    std::vector<std::uint8_t> shown;  // received during an ASCII transfer
    int window_refreshes = 0;
};

extern outside_record outside;
