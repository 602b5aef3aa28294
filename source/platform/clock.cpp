#include "platform/clock.h"

#include <chrono>
#include <optional>

namespace {
struct {
    std::optional<std::int64_t> frozen;  // microseconds, while a test holds the clock
} state;
}  // namespace

std::int64_t clock_microseconds() {
    if (state.frozen) return *state.frozen;
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t clock_seconds() {
    return clock_microseconds() / 1000000;
}

std::int64_t clock_milliseconds() {
    if (state.frozen) return *state.frozen / 1000;
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void clock_freeze(std::int64_t microseconds) {
    state.frozen = microseconds;
}
void clock_advance(std::int64_t microseconds) {
    if (state.frozen) *state.frozen += microseconds;
}
void clock_thaw() {
    state.frozen.reset();
}
