/*
 * Points ALSA at a configuration file written for the test, and estimates the pitch of raw 16-bit
 * samples by counting sign changes.
 */
#include "support/sound.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace {
void use_config(const std::filesystem::path& directory, const std::string& text) {
    auto config = directory / "asound.conf";
    std::ofstream(config) << text;
    // The environment reaches this process and the children it starts later, so the call has to
    // come before the default device is opened.
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
}
}  // namespace

void route_sound_to(const std::filesystem::path& directory, const std::filesystem::path& samples) {
    use_config(directory, "pcm.!default {\n type file\n slave.pcm { type null }\n file \"" +
                              samples.string() + "\"\n format \"raw\"\n}\n");
}

void route_sound_nowhere(const std::filesystem::path& directory) {
    use_config(directory, "pcm.!default { type hw card 97 }\n");
}

double measure_hertz(const std::string& raw, std::size_t first, std::size_t count, int rate) {
    auto sample = [&](std::size_t i) {
        return static_cast<std::int16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                         static_cast<unsigned char>(raw[2 * i + 1]) << 8);
    };
    int crossings = 0;
    for (std::size_t i = first + 1; i < first + count; ++i)
        if ((sample(i - 1) < 0) != (sample(i) < 0) && sample(i) != 0 && sample(i - 1) != 0) ++crossings;
    // A full wave crosses zero twice: 880 crossings in 44100 samples at a rate of 44100 give 440
    // Hz.
    return crossings / 2.0 / (static_cast<double>(count) / rate);
}
