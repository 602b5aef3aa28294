// The speaker tone: square-wave tones played one after another on the default sound device.
// Playing never holds up the caller: a player thread of this module alone feeds the device, and it
// touches nothing but its own queue.
#pragma once

#include <cstdint>
#include <span>

struct tone {
    int hertz = 0;  // 0 (or a pitch the device cannot carry) is silence of that length
    int milliseconds = 0;
};

// Queues tones behind those still playing and returns at once. Without a sound device they are
// dropped at once, silently: nothing is written to the terminal.
void tone_play(std::span<const tone> tones);

// Silences the tone that sounds and drops every queued one.
void tone_stop();

// Milliseconds of sound queued or still to come from the device; 0 when nothing plays.
std::int64_t tone_pending_milliseconds();

// Waits until every queued tone has played (or been dropped).
void tone_wait();

// Stops playing and ends the player thread; called at shutdown. tone_play starts it again.
void tone_shutdown();

// The sample rate of what the device is given, for measuring it.
constexpr int tone_sample_rate = 44100;
