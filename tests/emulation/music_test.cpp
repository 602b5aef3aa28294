/*
 * Checks ANSI music from the text of a tune to the sound it makes. The first tests compare the
 * notes that parse_ansi_music returns, each a pitch and a duration in milliseconds, with pitch 0
 * for silence. The last two send the sound to a file or a fifo and measure the samples or the time
 * still queued. Tempo, octave, length and articulation persist in the parser between tunes, so the
 * fixture calls music_init before each test.
 */
#include "emulation/music.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "platform/files.h"
#include "platform/tone.h"
#include "support/scratch.h"
#include "support/sound.h"

namespace {
using notes = std::vector<music_note>;

// A note: its tone, then the silence that the articulation leaves.
notes note(int hertz, int sounding, int silent) {
    // Both parts are cut to whole milliseconds, so they may sum to less than the note: a sixteenth
    // of 125 ms becomes 109 + 15.
    return {{hertz, sounding}, {0, silent}};
}

notes repeat(const notes& part, int times) {
    notes all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
    return all;
}

notes concat(std::initializer_list<notes> parts) {
    notes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class Music : public testing::Test {
  protected:
    void SetUp() override { music_init(); }
};
}  // namespace

TEST_F(Music, NotesTableRunsFromTheCBelow110HzBySemitones) {
    // The arguments are an octave and a semitone within it, both from 0, so A is 9.
    EXPECT_NEAR(music_frequency(0, 0), 65.406, 0.01);
    EXPECT_NEAR(music_frequency(0, 9), 110, 0.01);
    EXPECT_NEAR(music_frequency(4, 9), 1760, 0.1);
    EXPECT_NEAR(music_frequency(6, 11), 7902, 1);
    EXPECT_EQ(note_duration(120, 4), 500);
    EXPECT_EQ(note_duration(120, 16), 125);
}

// Normal articulation sounds seven eighths of a note, staccato three quarters and legato all of
// it. Each dot multiplies by one and a half: C8.. is 250 ms, then 375, then 562, split into 491
// and 70. A sound effect lists pitch, duration, count, gap and pitch step, so 1000;100;3;50;100
// climbs 1000, 1100, 1200.
TEST_F(Music, TunesBecomeTones) {
    struct row {
        const char* what;
        const char* tune;
        notes expected;
    };
    const notes a4 = note(1760, 109, 15), b4 = note(1975, 109, 15), c5 = note(2093, 109, 15);
    const std::vector<row> rows = {
        {"the modem tune: '>' lifts only the next note", "MN L16 T120 O4 AB>CAB>CAB>C",
         repeat(concat({a4, b4, c5}), 3)},
        {"staccato", "MS L8 T120 O5 EEEEE", repeat(note(2637, 187, 62), 5)},
        {"a blank before a number", "T 120 L4 O4 A", note(1760, 437, 62)},
        {"a dotted quarter", "O4 C4.", note(1046, 656, 93)},
        {"two dots multiply", "O4 C8..", note(1046, 491, 70)},
        {"legato and lower case", "ml o4 c", {{1046, 500}}},
        {"sharp and flat", "O4 C# D-", concat({note(1108, 437, 62), note(1108, 437, 62)})},
        {"an octave out of range is octave 4", "O9 A", note(1760, 437, 62)},
        {"'<' stays in the table at octave 0", "O0 <C", note(65, 437, 62)},
        {"a numbered note", "N9", note(110, 437, 62)},
        {"a pause between notes", "O4 A P4 A",
         concat({note(1760, 437, 62), {{0, 500}}, note(1760, 437, 62)})},
        {"a final pause is not kept", "O4 A P4", note(1760, 437, 62)},
        {"a sound effect",
         "1000;100;3;50;100",
         {{1000, 100}, {0, 50}, {1100, 100}, {0, 50}, {1200, 100}, {0, 50}}},
        {"a sound effect with fractions", "M440.9;20.5;1;0;0", {{440, 20}}},
        {"a sound effect too long plays nothing", "1000;5000;1;0;0", {}},
        {"unknown bytes are passed over", "XO4 A!", note(1760, 437, 62)},
    };
    for (const auto& r : rows) {
        // Without this a row would inherit the settings of the one before: the staccato of the
        // second would shorten the notes of the third.
        music_init();
        auto parsed = parse_ansi_music(r.tune);
        // An effect that is too long still parses, to an empty list, unlike a tune that is
        // rejected.
        ASSERT_TRUE(parsed) << r.what;
        EXPECT_EQ(*parsed, r.expected) << r.what;
    }
}

TEST_F(Music, BadArgumentsRejectTheWholeTune) {
    // Good notes before the error are given up too, as in CDE OX. The table has seven octaves of
    // twelve notes, numbered to 83, so N84 is outside, and B# in octave 6 and C- in octave 0 step
    // off its ends. An octave of 9 is no error, since it falls back to 4.
    for (const char* tune : {"C LA", "CDE OX", "C NX", "T0 C", "T300 C", "L0 C", "L65 C", "C0", "C99", "P0",
                             "N84", "O6 B#", "O0 C-", "1000;100;x", "1000;100;1;0;0;5"}) {
        music_init();
        EXPECT_FALSE(parse_ansi_music(tune)) << tune;
    }
}

TEST_F(Music, SettingsCarryOverToTheNextTune) {
    // A tune of settings alone succeeds without notes. At tempo 60 a half note lasts 2000 ms,
    // split into 1750 and 250.
    ASSERT_TRUE(parse_ansi_music("T60 O2 L2"));
    EXPECT_EQ(*parse_ansi_music("C"), note(261, 1750, 250));
}

TEST_F(Music, NoTuneLastsLongerThanAMinute) {
    // Each repeat takes 3000 ms of sound and 3000 of gap, so ten of them, 20 entries, fill the
    // minute. The size check below fails if the list runs on towards 100000 repeats.
    auto parsed = parse_ansi_music("1000;3000;100000;3000;1");
    ASSERT_TRUE(parsed);
    long long total = 0;
    for (const auto& n : *parsed) total += n.duration;
    EXPECT_EQ(total, music_longest_tune_ms);
    EXPECT_LT(parsed->size(), 30u);

    // The whole note starts at 7500 ms and passes a minute at the sixth dot; 500 dots would
    // overflow an integer unless the growth is held.
    std::string dots = "T32 L1 C" + std::string(500, '.');
    parsed = parse_ansi_music(dots);
    ASSERT_TRUE(parsed);
    total = 0;
    for (const auto& n : *parsed) total += n.duration;
    EXPECT_EQ(total, music_longest_tune_ms);
}

TEST_F(Music, ATuneSoundsAtItsPitchAndPace) {
    scratch_directory dir;
    route_sound_to(dir.path, dir.path / "tune.raw");
    mv_status.sound = true;
    play_ansi_music("MS L8 T120 O5 EEEEE");
    music_wait();
    music_teardown();

    auto raw = read_file(dir.path / "tune.raw");
    ASSERT_TRUE(raw);
    const std::size_t sounding = 187 * tone_sample_rate / 1000, silent = 62 * tone_sample_rate / 1000;
    // Two bytes a sample, five notes, each with its silence.
    ASSERT_EQ(raw->size(), 2 * 5 * (sounding + silent));
    for (std::size_t note = 0; note < 5; ++note) {
        std::size_t first = note * (sounding + silent);
        EXPECT_NEAR(measure_hertz(*raw, first, sounding, tone_sample_rate), 2637, 10) << note;
        EXPECT_EQ(measure_hertz(*raw, first + sounding, silent, tone_sample_rate), 0) << note;
    }
}

TEST_F(Music, TheRemoteSideQueuesAMinuteAtMost) {
    scratch_directory dir;
    auto fifo = dir.path / "tune.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening without blocking lets the reader come first, before anything has the fifo open for
    // writing.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    route_sound_to(dir.path, fifo);
    mv_status.sound = true;

    play_ansi_music("1000;3000;20;0;0");  // a minute of sound effect
    pollfd wait_for_sound{reader, POLLIN, 0};
    // Waits until sound has begun to arrive. Nothing is read yet, so the player soon stalls on a
    // full fifo and most of the minute stays queued for the checks below.
    ASSERT_EQ(poll(&wait_for_sound, 1, -1), 1);
    play_ansi_music("T255 L64 CDEFGAB");
    EXPECT_LE(tone_pending_milliseconds(), music_longest_tune_ms);
    EXPECT_GT(tone_pending_milliseconds(), music_longest_tune_ms - 5000);

    stop_music();
    // Reads block from here on, so the loop empties the fifo and ends when the writing side closes
    // it.
    fcntl(reader, F_SETFL, 0);
    char buffer[4096];
    while (read(reader, buffer, sizeof buffer) > 0) {
    }
    close(reader);
    music_wait();
    EXPECT_EQ(tone_pending_milliseconds(), 0);
    music_teardown();

    mv_status.sound = false;
    play_ansi_music("C");
    EXPECT_EQ(tone_pending_milliseconds(), 0) << "nothing plays with sounds off";
}
