// Music: tunes in the note language of ANSI music (from the remote side, the tune given at start-up,
// the event tunes of the configuration) and the numeric sound effects, turned into tones.
// Playing never holds up the program: the tones go to the speaker and the call returns.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

enum music_event : int {
    MV_MUSIC_CONNECT = 0,
    MV_MUSIC_MODEM_CONNECT = 1,
    MV_MUSIC_UPLOAD_DONE = 2,
    MV_MUSIC_DOWNLOAD_DONE = 3,
    MV_MUSIC_PAGE_SYSOP = 4,
};

// One tone of a tune; a hertz of 0 is silence.
struct music_note {
    int hertz = 0;
    int duration = 0;  // milliseconds
    bool operator==(const music_note&) const = default;
};

// No tune lasts longer than this, so that the remote side cannot keep the speaker busy.
constexpr int music_longest_tune_ms = 60000;

// Sets the tune settings that tunes carry from one to the next to their start (T120 O4 L4 MN).
void music_init();
// Stops what plays; at shutdown.
void music_teardown();

// The frequency of note `note` (0 = C to 11 = B) of octave `octave` (0 to 6): A is 110 * 2^octave Hz.
// 0 beyond the seven octaves.
float music_frequency(int octave, int note);
// The milliseconds of a note of `length` (4: a quarter) at `tempo` quarter notes a minute.
int note_duration(int tempo, int length);

// The tones of a tune, cut at a minute; nullopt when the tune is rejected (a bad command argument, or
// a tempo, length or note out of range), in which case nothing of it plays. The settings that the tune
// changes (tempo, octave, length, articulation) stay changed for the next one, rejected or not.
std::optional<std::vector<music_note>> parse_ansi_music(std::string_view text);

// With sounds on, queues the tones behind those playing.
void play_music(std::span<const music_note> notes);
// With sounds on, parses a tune and queues it unless it is rejected. Tunes queued and not yet played
// never add up to more than a minute: what would go past that is cut.
void play_ansi_music(std::string_view text);
// With sounds on, plays the event's tune from the configuration, unless it is "none".
void play_sequence(music_event event);
// Ends the tune that plays and drops those queued behind it; a key does this.
void stop_music();
// Waits until every queued tune has played (for a tune played before the program ends).
void music_wait();
