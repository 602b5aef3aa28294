#include "platform/tone.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/files.h"
#include "support/scratch.h"

namespace {
// Routes the sound library's default device into a file of raw samples, or to no device at all.
void use_sound_config(const std::filesystem::path& config, const std::string& text) {
    std::ofstream(config) << text;
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
}

struct measured {
    double seconds;
    double hertz;
};

// The length and the pitch of a run of samples, from its zero crossings.
measured measure(const std::string& raw, std::size_t first, std::size_t count) {
    auto sample = [&](std::size_t i) {
        return static_cast<std::int16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                         static_cast<unsigned char>(raw[2 * i + 1]) << 8);
    };
    int crossings = 0;
    for (std::size_t i = first + 1; i < first + count; ++i)
        if ((sample(i - 1) < 0) != (sample(i) < 0) && sample(i) != 0 && sample(i - 1) != 0) ++crossings;
    double seconds = static_cast<double>(count) / tone_sample_rate;
    return {seconds, crossings / 2.0 / seconds};
}
}  // namespace

TEST(Tone, PlaysEachToneAtItsPitchAndLength) {
    scratch_directory dir;
    auto raw_path = dir.path / "tone.raw";
    use_sound_config(dir.path / "asound.conf",
                     "pcm.!default {\n type file\n slave.pcm { type null }\n file \"" + raw_path.string() +
                         "\"\n format \"raw\"\n}\n");
    const tone tune[] = {{440, 500}, {0, 100}, {1000, 250}};
    tone_play(tune);
    tone_wait();
    EXPECT_EQ(tone_pending_milliseconds(), 0);
    tone_shutdown();

    auto raw = read_file(raw_path);
    ASSERT_TRUE(raw);
    const std::size_t rate = tone_sample_rate;
    ASSERT_EQ(raw->size(), 2 * rate * 850 / 1000);
    auto a = measure(*raw, 0, rate / 2);
    EXPECT_NEAR(a.hertz, 440, 3);
    auto silence = measure(*raw, rate / 2, rate / 10);
    EXPECT_EQ(silence.hertz, 0);
    auto b = measure(*raw, rate * 600 / 1000, rate / 4);
    EXPECT_NEAR(b.hertz, 1000, 5);
}

TEST(Tone, WithoutADeviceTonesAreDroppedQuietly) {
    scratch_directory dir;
    use_sound_config(dir.path / "asound.conf", "pcm.!default { type hw card 97 }\n");
    testing::internal::CaptureStderr();
    const tone tune[] = {{440, 60000}, {880, 60000}};
    tone_play(tune);
    tone_wait();
    EXPECT_EQ(tone_pending_milliseconds(), 0);
    tone_shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Tone, StopSilencesTheToneAndDropsTheQueue) {
    scratch_directory dir;
    auto fifo = dir.path / "tone.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    use_sound_config(dir.path / "asound.conf",
                     "pcm.!default {\n type file\n slave.pcm { type null }\n file \"" + fifo.string() +
                         "\"\n format \"raw\"\n}\n");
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
