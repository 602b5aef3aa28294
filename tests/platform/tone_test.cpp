#include "platform/tone.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "support/scratch.h"
#include "support/sound.h"

TEST(Tone, PlaysEachToneAtItsPitchAndLength) {
    scratch_directory dir;
    auto raw_path = dir.path / "tone.raw";
    route_sound_to(dir.path, raw_path);
    const tone tune[] = {{440, 500}, {0, 100}, {1000, 250}};
    tone_play(tune);
    tone_wait();
    EXPECT_EQ(tone_pending_milliseconds(), 0);
    tone_shutdown();

    auto raw = read_file(raw_path);
    ASSERT_TRUE(raw);
    const std::size_t rate = tone_sample_rate;
    ASSERT_EQ(raw->size(), 2 * rate * 850 / 1000);
    EXPECT_NEAR(measure_hertz(*raw, 0, rate / 2, tone_sample_rate), 440, 3);
    EXPECT_EQ(measure_hertz(*raw, rate / 2, rate / 10, tone_sample_rate), 0);
    EXPECT_NEAR(measure_hertz(*raw, rate * 600 / 1000, rate / 4, tone_sample_rate), 1000, 5);
}

// Without a device a tune is dropped: nothing waits for two minutes of it, and nothing is written to
// the terminal. A player that sounded it anyway is still at its first tone when the test gives up.
TEST(Tone, WithoutADeviceTonesAreDroppedQuietly) {
    scratch_directory dir;
    route_sound_nowhere(dir.path);
    testing::internal::CaptureStderr();
    const tone tune[] = {{440, 60000}, {880, 60000}};
    tone_play(tune);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (tone_pending_milliseconds() > 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(tone_pending_milliseconds(), 0) << "the tune was kept for a device that is not there";
    tone_stop();
    tone_wait();
    tone_shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Tone, StopSilencesTheToneAndDropsTheQueue) {
    scratch_directory dir;
    auto fifo = dir.path / "tone.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    route_sound_to(dir.path, fifo);
    const tone tune[] = {{440, 10000}, {880, 10000}};
    tone_play(tune);
    pollfd wait_for_sound{reader, POLLIN, 0};  // a fifo that never had a writer does not read as ended
    ASSERT_EQ(poll(&wait_for_sound, 1, -1), 1);
    fcntl(reader, F_SETFL, 0);
    char buffer[4096];
    ASSERT_GT(read(reader, buffer, sizeof buffer), 0);  // the first tone has begun
    EXPECT_GT(tone_pending_milliseconds(), 10000);
    tone_stop();
    std::size_t total = 0;
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(n);
    close(reader);
    tone_wait();
    EXPECT_EQ(tone_pending_milliseconds(), 0);
    tone_shutdown();
    EXPECT_LT(total, 2u * tone_sample_rate) << "far less than the 20 seconds queued";
}
