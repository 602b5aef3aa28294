/*
 * Parses ANSI music strings into notes and hands them to the tone player. parse_ansi_music runs a
 * state machine: the handler for the current state reads the text at the parser's position,
 * changes state and adds tones to the list. Tempo, octave, length and articulation live in the
 * module's state, so they carry over between tunes until music_init. play_ansi_music also fits the
 * result into the time left in the player's queue, and play_sequence feeds it tunes from the
 * options.
 */
#include "emulation/music.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>

#include "core/options.h"
#include "core/status.h"
#include "platform/tone.h"

namespace {
constexpr int octaves = 7;
constexpr float semitone = 1.05946309436f;

// Seven octaves from the C below 110 Hz, each note a semitone above the one before.
const std::array<float, octaves* 12> notes_table = [] {
    std::array<float, octaves * 12> table{};
    float hertz = 110.0f;
    // Nine semitones down from 110 Hz gives about 65.4 Hz, so entry 0 is a C and entry 9 is the A
    // at 110 Hz.
    for (int i = 0; i < 9; ++i) hertz /= semitone;
    for (auto& entry : table) {
        entry = hertz;
        hertz *= semitone;
    }
    return table;
}();

// What tunes carry from one to the next.
struct tune_settings {
    int tempo = 120;
    int octave = 4;
    int length = 4;
    double articulation = 0.875;
};

struct module_state {
    tune_settings tune;
};
module_state m;

constexpr int lowest_tempo = 32, highest_tempo = 255;
constexpr int longest_length = 64;

// The values index the handlers table, so both must keep the same order.
enum parse_state : int {
    GROUND,
    NOTE,
    LENGTH,
    MODE,
    NUMBERED_NOTE,
    OCTAVE,
    PAUSE,
    TEMPO,
    DIGITAL_FREQUENCY,  // the five numbers of a sound effect follow in this order
    DIGITAL_DURATION,
    DIGITAL_CYCLES,
    DIGITAL_CYCLE_DELAY,
    DIGITAL_VARIATION,
};

struct parser {
    std::string_view text;
    std::size_t pos = 0;
    parse_state state = GROUND;
    // A copy for the next note only: '<' and '>' change it without touching the tune's octave.
    int note_octave = m.tune.octave;
    int note = 0;  // 0 to 11, or beyond after sharps and flats
    int length = m.tune.length;
    double dots = 1;
    std::int64_t digital[5] = {};
    bool variation_read = false;
    bool rejected = false;
    std::vector<music_note> notes;
    std::int64_t total_ms = 0;

    bool at_end() const { return pos >= text.size(); }
    char upper() const { return static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos]))); }
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the digits at the parser's position; large values stay large without overflowing.
int read_integer(parser& p) {
    std::int64_t value = 0;
    while (!p.at_end() && is_digit(p.text[p.pos])) {
        // The limit is applied at each digit, so a long number is read to its end and stays at
        // 1,000,000.
        value = std::min<std::int64_t>(value * 10 + (p.text[p.pos] - '0'), 1'000'000);
        ++p.pos;
    }
    return static_cast<int>(value);
}

// Reads a decimal number with an optional sign and fraction, cut to an integer.
std::int64_t read_decimal(parser& p) {
    // Of several signs the last one counts, so "+-5" is -5.
    bool negative = false;
    while (!p.at_end() && (p.text[p.pos] == '+' || p.text[p.pos] == '-')) negative = p.text[p.pos++] == '-';
    double value = 0, scale = 0;
    while (!p.at_end() && (is_digit(p.text[p.pos]) || p.text[p.pos] == '.')) {
        char c = p.text[p.pos++];
        if (c == '.') {
            // A scale of 0 means that no point has been read yet. Later points are skipped:
            // "1.2.5" is read as 1.25 and cut to 1.
            if (scale == 0) scale = 1;
            continue;
        }
        if (scale == 0) {
            value = std::min(value * 10 + (c - '0'), 1e9);
        } else {
            scale /= 10;
            value += (c - '0') * scale;
        }
    }
    return static_cast<std::int64_t>(negative ? -value : value);
}

void add_tone(parser& p, std::int64_t hertz, std::int64_t ms) {
    // Trims the tone to what is left of the longest tune; a tone with no time left, or a rest of 0
    // ms, is not added.
    ms = std::min(ms, music_longest_tune_ms - p.total_ms);
    if (ms <= 0) return;
    // A pitch of 0 is silence, and a frequency that has fallen below 0 becomes silence too.
    int pitch = static_cast<int>(std::clamp<std::int64_t>(hertz, 0, 1'000'000));
    p.notes.push_back({pitch, static_cast<int>(ms)});
    p.total_ms += ms;
}

std::int64_t scaled_length(const parser& p) {
    double ms = note_duration(m.tune.tempo, p.length) * p.dots;
    // Each dot multiplies the length by 1.5, so the limit has to come before the cast: a long row
    // of dots would exceed what an integer can hold.
    return static_cast<std::int64_t>(std::min<double>(ms, music_longest_tune_ms));
}

// Ends the effect of an octave shift, a length or dots, which hold for one note.
void reset_note(parser& p) {
    p.note_octave = m.tune.octave;
    p.length = m.tune.length;
    p.dots = 1;
}

// Plays entry `index` of the table as a note of the current length, sounding for the articulation's
// share of it.
void play_note(parser& p, int index) {
    // Sharps, flats and N can lead outside the table: a flat C in octave 0 gives -1 and rejects
    // the tune.
    if (index < 0 || index >= octaves * 12) {
        p.rejected = true;
        return;
    }
    std::int64_t d = scaled_length(p);
    // At tempo 120 a quarter note lasts 500 ms; the share of 0.875 gives 437 ms of tone and then
    // 62 ms of silence, both cut to whole milliseconds.
    add_tone(p, static_cast<std::int64_t>(notes_table[index]),
             static_cast<std::int64_t>(d * m.tune.articulation));
    add_tone(p, 0, static_cast<std::int64_t>(d * (1 - m.tune.articulation)));
    reset_note(p);
}

void play_waiting_note(parser& p) {
    play_note(p, p.note_octave * 12 + p.note);
}

// A length argument of L, of a note or of a pause; out of range rejects the tune.
bool read_length(parser& p, int& length) {
    int value = read_integer(p);
    if (value < 1 || value > longest_length) return false;
    length = value;
    return true;
}

// Gives semitones above C, the start of each octave in the table, so A and B are the highest. The
// letter must have passed is_note_letter.
int note_of_letter(char letter) {
    constexpr int notes[] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    return notes[letter - 'A'];
}

bool is_note_letter(char c) {
    return c >= 'A' && c <= 'G';
}

void shift_octave(parser& p, int by) {
    // Counts from the tune's octave and not from an earlier shift, so ">>C" sounds the same as
    // ">C".
    p.note_octave = std::clamp(m.tune.octave + by, 0, octaves - 1);
}

void on_ground(parser& p) {
    char c = p.upper();
    // The length and dots start afresh for each command, but the octave is left alone so that a
    // '<' or '>' just read still reaches its note.
    p.length = m.tune.length;
    p.dots = 1;
    // The character is consumed before it is examined, so one that opens no command is simply
    // skipped.
    ++p.pos;
    switch (c) {
        case 'L':
            p.state = LENGTH;
            return;
        case 'M':
            p.state = MODE;
            return;
        case 'N':
            p.state = NUMBERED_NOTE;
            return;
        case 'O':
            p.state = OCTAVE;
            return;
        case 'P':
            p.state = PAUSE;
            return;
        case 'T':
            p.state = TEMPO;
            return;
        case '<':
            shift_octave(p, -1);
            return;
        case '>':
            shift_octave(p, +1);
            return;
        case ';':
            p.state = DIGITAL_DURATION;
            return;
        default:
            break;
    }
    if (is_note_letter(c)) {
        p.note = note_of_letter(c);
        p.state = NOTE;
    } else if (is_digit(c)) {
        --p.pos;  // the digit opens the frequency of a sound effect
        p.state = DIGITAL_FREQUENCY;
    }
}

// The note is held back while sharps, flats, dots and a length may still follow. The next note
// letter, a character of another kind or the end of the text plays it.
void on_note(parser& p) {
    char c = p.upper();
    if (c == '#' || c == '+' || c == '-') {
        p.note += c == '-' ? -1 : 1;
        ++p.pos;
    } else if (c == '.') {
        p.dots *= 1.5;
        ++p.pos;
    } else if (is_digit(c)) {
        if (!read_length(p, p.length)) p.rejected = true;
    } else if (is_note_letter(c)) {
        play_waiting_note(p);
        p.note = note_of_letter(c);
        ++p.pos;
    } else {
        // Anything else ('<' and '>' among them) ends the note and is read again between commands.
        play_waiting_note(p);
        p.state = GROUND;
    }
}

void on_length(parser& p) {
    // Writes the tune's own length, which later notes and later tunes then use.
    if (!is_digit(p.text[p.pos]) || !read_length(p, m.tune.length)) p.rejected = true;
    p.state = GROUND;
}

void on_mode(parser& p) {
    char c = p.upper();
    constexpr std::pair<char, double> articulations[] = {{'N', 0.875}, {'L', 1.0}, {'S', 0.75}};
    p.state = GROUND;
    // F and B are accepted and change nothing.
    if (c == 'F' || c == 'B') {
        ++p.pos;
        return;
    }
    for (auto [letter, share] : articulations)
        if (c == letter) {
            m.tune.articulation = share;
            ++p.pos;
            return;
        }
    // The digit stays unread for on_digital. A character that matches nothing here is also left in
    // place and read again as a command.
    if (is_digit(c)) {
        p.state = DIGITAL_FREQUENCY;
    } else if (c == ';') {
        p.state = DIGITAL_DURATION;
        ++p.pos;
    }
}

void on_numbered_note(parser& p) {
    if (!is_digit(p.text[p.pos])) {
        p.rejected = true;
        return;
    }
    play_note(p, read_integer(p));
    p.state = GROUND;
}

void on_octave(parser& p) {
    if (!is_digit(p.text[p.pos])) {
        p.rejected = true;
        return;
    }
    int octave = read_integer(p);
    // An octave of 7 or more does not reject the tune but selects octave 4.
    m.tune.octave = octave < octaves ? octave : 4;
    // on_ground does not refresh this copy, so the next note would otherwise keep the old octave.
    p.note_octave = m.tune.octave;
    p.state = GROUND;
}

// Collects a length and dots as a note does; the first other character adds the silence and is
// then read as a command.
void on_pause(parser& p) {
    char c = p.text[p.pos];
    if (c == '.') {
        p.dots *= 1.5;
        ++p.pos;
    } else if (is_digit(c)) {
        if (!read_length(p, p.length)) p.rejected = true;
    } else {
        add_tone(p, 0, scaled_length(p));
        p.state = GROUND;
    }
}

void on_tempo(parser& p) {
    // A missing number counts as 0, which the range test below rejects along with real values
    // outside 32 to 255.
    int tempo = is_digit(p.text[p.pos]) ? read_integer(p) : 0;
    if (tempo < lowest_tempo || tempo > highest_tempo)
        p.rejected = true;
    else
        m.tune.tempo = tempo;
    p.state = GROUND;
}

void on_digital(parser& p) {
    char c = p.text[p.pos];
    if (is_digit(c) || c == '.' || c == '+' || c == '-') {
        // The state's distance from DIGITAL_FREQUENCY is the number's place in the array, and each
        // ';' moves one place on.
        p.digital[p.state - DIGITAL_FREQUENCY] = read_decimal(p);
        if (p.state == DIGITAL_VARIATION) p.variation_read = true;
    } else if (c == ';' && p.state != DIGITAL_VARIATION) {
        p.state = static_cast<parse_state>(p.state + 1);
        ++p.pos;
    } else {
        p.rejected = true;
    }
}

// A sound effect: `cycles` tones of a frequency that grows by the variation after each, each followed
// by the cycle delay's silence.
void build_digital_sound(parser& p) {
    // These are copies, so raising the frequency in the loop leaves the parsed numbers alone.
    // "500;100;3;20;50" gives 500, 550 and 600 Hz for 100 ms each, with 20 ms of silence after
    // each.
    auto [hertz, duration, cycles, delay, variation] = p.digital;
    if (hertz <= 0 || duration < 1 || duration > 3000 || cycles < 1 || delay < 0) return;
    // Each pass adds at least 1 ms, so the limit on the total ends the loop however large the
    // cycle count is.
    for (std::int64_t i = 0; i < cycles && p.total_ms < music_longest_tune_ms; ++i) {
        add_tone(p, hertz, duration);
        if (delay > 0) add_tone(p, 0, delay);
        hertz += variation;
    }
}

using state_handler = void (*)(parser&);
constexpr state_handler handlers[] = {
    on_ground, on_note,    on_length,  on_mode,    on_numbered_note, on_octave,  on_pause,
    on_tempo,  on_digital, on_digital, on_digital, on_digital,       on_digital,
};
}  // namespace

void music_init() {
    m = {};
}

void music_teardown() {
    tone_shutdown();
}

float music_frequency(int octave, int note) {
    int index = octave * 12 + note;
    // Returns 0 for a note outside the table, where play_note would reject the tune.
    return index >= 0 && index < octaves * 12 ? notes_table[index] : 0.0f;
}

int note_duration(int tempo, int length) {
    if (tempo <= 0 || length <= 0) return 0;
    // The tempo counts quarter notes a minute: at 120, length 8 gives 4 notes a second, or 250 ms.
    return static_cast<int>(1000.0 / (tempo / 60.0 * length / 4.0));
}

// Settings change while the text is read, so a rejected tune still leaves its earlier ones behind:
// after "T200 L99" the tempo is 200.
std::optional<std::vector<music_note>> parse_ansi_music(std::string_view text) {
    parser p;
    p.text = text;
    while (!p.at_end() && !p.rejected) {
        char c = p.text[p.pos];
        // Blanks and line ends are skipped in every state, so "C 8" means the same as "C8".
        if (c == ' ' || c == '\r' || c == '\n') {
            ++p.pos;
            continue;
        }
        // A handler that does not consume its character either rejects the tune or changes to a
        // state that will consume it, so the loop ends.
        handlers[p.state](p);
    }
    // No character follows the last note to end it, so it is played here.
    if (!p.rejected && p.state == NOTE) play_waiting_note(p);
    // A sound effect needs its fifth number; text that stops sooner gives no tones from it.
    if (!p.rejected && p.state == DIGITAL_VARIATION && p.variation_read) build_digital_sound(p);
    if (p.rejected) return std::nullopt;
    return std::move(p.notes);
}

void play_music(std::span<const music_note> notes) {
    if (!mv_status.sound) return;
    std::vector<tone> tones;
    tones.reserve(notes.size());
    for (const auto& note : notes) tones.push_back({note.hertz, note.duration});
    tone_play(tones);
}

void play_ansi_music(std::string_view text) {
    // With sound off the text is not even parsed, so it leaves the tune settings unchanged.
    if (!mv_status.sound) return;
    auto notes = parse_ansi_music(text);
    if (!notes) return;
    // Time already queued in the player counts against the same limit, so a stream of tunes cannot
    // build up an ever longer queue.
    std::int64_t room = music_longest_tune_ms - tone_pending_milliseconds();
    std::size_t keep = 0;
    for (; keep < notes->size() && room > 0; ++keep) {
        auto& note = (*notes)[keep];
        // The note that crosses the limit is shortened, and those after it are cut off by the
        // resize.
        note.duration = static_cast<int>(std::min<std::int64_t>(note.duration, room));
        room -= note.duration;
    }
    notes->resize(keep);
    play_music(*notes);
}

void play_sequence(music_event event) {
    // The event's value is the index, so this order must match music_event; values outside the
    // list are ignored.
    constexpr option_type options[] = {MV_OPTION_MUSIC_ON_CONNECT, MV_OPTION_MUSIC_ON_MODEM_CONNECT,
                                       MV_OPTION_MUSIC_ON_UPLOAD_COMPLETE,
                                       MV_OPTION_MUSIC_ON_DOWNLOAD_COMPLETE, MV_OPTION_MUSIC_ON_PAGE_SYSOP};
    if (!mv_status.sound || event < 0 || event >= static_cast<int>(std::size(options))) return;
    std::string_view tune = get_option(options[event]);
    // Only the first 127 characters are used.
    tune = tune.substr(0, 127);
    if (tune != "none") play_ansi_music(tune);
}

void stop_music() {
    tone_stop();
}

void music_wait() {
    tone_wait();
}
