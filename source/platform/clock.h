// The program's one clock. Every timeout reads it, so a test can stop or move time instead of sleeping.
#pragma once

#include <cstdint>

// Wall-clock time in whole seconds since the epoch.
std::int64_t clock_seconds();
// Wall-clock time in microseconds since the epoch.
std::int64_t clock_microseconds();
// A monotonic time in milliseconds, for measuring intervals.
std::int64_t clock_milliseconds();

// For tests: from now on the clock reads `microseconds` and moves only by clock_advance.
void clock_freeze(std::int64_t microseconds);
void clock_advance(std::int64_t microseconds);
// Lets the clock run with the system's again.
void clock_thaw();
