// Parses any text as a tune, the way ANSI music from the remote side is parsed, and checks that the
// tune stays within its minute and that every tone is a real one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "emulation/music.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    music_init();
    auto notes = parse_ansi_music(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!notes) return 0;
    long long total = 0;
    for (const auto& note : *notes) {
        if (note.duration <= 0 || note.hertz < 0) std::abort();
        total += note.duration;
    }
    if (total > music_longest_tune_ms) std::abort();
    return 0;
}
