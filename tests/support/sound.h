// Sound for tests: the sound library's default device routed into a file of raw samples (16-bit,
// one channel), and the pitch of a run of those samples measured from its zero crossings.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Writes a configuration into `directory` that sends the default device's samples to `samples`
// (a file, or a fifo the test reads), and makes the sound library read it.
void route_sound_to(const std::filesystem::path& directory, const std::filesystem::path& samples);
// A configuration whose default device cannot be opened.
void route_sound_nowhere(const std::filesystem::path& directory);

// The frequency in hertz of `count` samples from sample `first`, at `rate` samples a second.
double measure_hertz(const std::string& raw, std::size_t first, std::size_t count, int rate);
