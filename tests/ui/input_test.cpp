// Key translation: bytes as a terminal of each kind sends them, read through curses as the program
// reads them, give Mivro's keys and flags.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "core/keys.h"
#include "core/status.h"
#include "ui/curses_bridge.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace {
// Feeds bytes to curses as the terminal `term` would send them and gives every keystroke read.
std::vector<keystroke> keys_from(const std::string& term, const std::string& bytes) {
    // The locale has to be set before curses starts, or the bytes of a UTF-8 character would not
    // be read as one character.
    std::setlocale(LC_ALL, "C.UTF-8");
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    // The bytes go in before anything reads, which works because the cases are far shorter than
    // what a pipe holds; a longer text would block here.
    EXPECT_EQ(write(pipe_ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // With the write end closed, a read past the last byte meets the end of input and does not
    // wait for more.
    close(pipe_ends[1]);
    // The stream takes over the read end, so closing it later closes the descriptor as well.
    std::FILE* in = fdopen(pipe_ends[0], "r");
    std::FILE* out = std::fopen("/dev/null", "w");
    std::vector<keystroke> keys;
    EXPECT_TRUE(screen_open(term.c_str(), out, in)) << term;
    // If the screen did not open, the failure is already recorded and there is nothing to read or
    // tear down.
    if (screen_active()) {
        // Every byte is waiting before the first read, so a few empty reads in a row mean the end.
        for (int empty = 0; empty < 5;) {
            keystroke k = get_keystroke(0);
            // A negative key means that this read gave no keystroke. That can also happen in the
            // middle of the input, after a sequence that is swallowed, so one empty read does not
            // end the loop.
            if (k.key < 0) {
                ++empty;
                continue;
            }
            empty = 0;
            keys.push_back(k);
        }
        // The screen uses both streams, so it has to go down before they are closed.
        screen_teardown();
    }
    std::fclose(in);
    std::fclose(out);
    return keys;
}

struct key_case {
    const char* what;
    std::string bytes;
    std::vector<keystroke> keys;
};

// Each case gets a screen and a pipe of its own, so a half-read sequence can't run into the next
// case.
void expect_keys(const std::string& term, const std::vector<key_case>& cases) {
    for (const auto& c : cases) {
        auto keys = keys_from(term, c.bytes);
        std::string got;
        // Lists what was read as key/flags, so that a wrong count shows which keys came instead.
        for (auto k : keys) got += " " + std::to_string(k.key) + "/" + std::to_string(k.flags);
        // The loop below indexes both lists, so the sizes must agree first. A mismatch leaves this
        // function, and the remaining cases for the terminal are not run.
        ASSERT_EQ(keys.size(), c.keys.size()) << term << ": " << c.what << ":" << got;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].key, c.keys[i].key) << term << ": " << c.what << " key " << i;
            EXPECT_EQ(keys[i].flags, c.keys[i].flags) << term << ": " << c.what << " key " << i;
        }
    }
}

constexpr int ALT = MV_KEY_FLAG_ALT, CTRL = MV_KEY_FLAG_CTRL, SHIFT = MV_KEY_FLAG_SHIFT;
}  // namespace

TEST(KeyTranslation, CharactersAndAlt) {
    // These keys are plain bytes that do not depend on the terminal's description, so three
    // different ones must give the same result.
    for (const char* term : {"xterm-256color", "tmux-256color", "linux"}) {
        // Control characters such as 1, 8 and 13 carry the Ctrl flag, but ESC, 27, does not. DEL
        // turns into the Backspace key only when no ESC comes before it. In "\033\177\177" the
        // first DEL belongs to the ESC and the second is a Backspace without flags, so Alt must
        // not last beyond one key.
        expect_keys(
            term, {
                      {"a plain letter", "a", {{'a', 0}}},
                      {"Ctrl-A is the character with the Ctrl flag", "\001", {{1, CTRL}}},
                      {"Enter as a character carries Ctrl", "\r", {{13, CTRL}}},
                      {"DEL is Backspace", "\177", {{MV_KEY_BACKSPACE, 0}}},
                      {"ESC and a letter is Alt and the letter", "\033x", {{'x', ALT}}},
                      {"ESC alone has no flags", "\033", {{27, 0}}},
                      {"Alt-ESC", "\033\033", {{27, ALT}}},
                      // Shells delete a word on ESC DEL, so the DEL stays the character it was.
                      {"Alt-Backspace is Alt and DEL", "\033\177", {{127, ALT}}},
                      {"Alt-Ctrl-H is Alt and BS", "\033\010", {{8, ALT | CTRL}}},
                      {"Backspace after Alt-Backspace", "\033\177\177", {{127, ALT}, {MV_KEY_BACKSPACE, 0}}},
                      {"a character beyond 16 bits is a character", "\xf0\x9f\x98\x80", {{0x1F600, 0}}},
                      {"e acute", "\xc3\xa9", {{0xE9, 0}}},
                  });
    }
}

TEST(KeyTranslation, CursorAndEditingKeysWithModifiers) {
    for (const char* term : {"xterm-256color", "tmux-256color"}) {
        // The number after the semicolon is one more than a sum of 1 for Shift, 2 for Alt and 4
        // for Ctrl: 6 is 1 + 4 + 1, Ctrl and Shift. Shift alone gives a key code of its own and no
        // flag, as with MV_KEY_SLEFT; the Shift flag appears here only together with Ctrl.
        expect_keys(term, {
                              {"Up", "\033[A", {{MV_KEY_UP, 0}}},
                              {"Up in application mode", "\033OA", {{MV_KEY_UP, 0}}},
                              {"Ctrl-Left", "\033[1;5D", {{MV_KEY_LEFT, CTRL}}},
                              {"Alt-Right", "\033[1;3C", {{MV_KEY_RIGHT, ALT}}},
                              {"Ctrl-Shift-Up", "\033[1;6A", {{MV_KEY_UP, CTRL | SHIFT}}},
                              {"Shift-Left", "\033[1;2D", {{MV_KEY_SLEFT, 0}}},
                              {"Shift-Up", "\033[1;2A", {{MV_KEY_SR, 0}}},
                              {"Ctrl-Delete", "\033[3;5~", {{MV_KEY_DC, CTRL}}},
                              {"Page Up", "\033[5~", {{MV_KEY_PPAGE, 0}}},
                              {"Ctrl-Page Down", "\033[6;5~", {{MV_KEY_NPAGE, CTRL}}},
                              {"Alt by ESC before a cursor key", "\033\033[B", {{MV_KEY_DOWN, ALT}}},
                              {"Shift-Tab", "\033[Z", {{MV_KEY_BTAB, 0}}},
                          });
    }
    // tmux describes no keypad keys and sends its digits in application mode.
    expect_keys("tmux-256color", {
                                     {"keypad 0", "\033Op", {{MV_KEY_PAD0, 0}}},
                                     {"keypad 5", "\033Ou", {{MV_KEY_PAD0 + 5, 0}}},
                                     {"keypad 9", "\033Oy", {{MV_KEY_PAD9, 0}}},
                                     {"keypad minus", "\033Om", {{MV_KEY_PAD_MINUS, 0}}},
                                 });
}

TEST(KeyTranslation, FunctionKeys) {
    // Modified function keys are numbered in banks of twelve: Shift adds 12, Ctrl 24 and Alt 36,
    // so Alt-F12 is F48. Ctrl and Alt set their flag as well, while Shift does not. Alt sent as a
    // leading ESC keeps the plain number, so F2 with Alt has two forms: ESC and F2 here, F38 by
    // the modifier.
    expect_keys("xterm-256color", {
                                      {"F1", "\033OP", {{MV_KEY_F1, 0}}},
                                      {"F5", "\033[15~", {{MV_KEY_F5, 0}}},
                                      {"F12", "\033[24~", {{MV_KEY_F12, 0}}},
                                      {"Shift-F1 is F13", "\033[1;2P", {{MV_KEY_F13, 0}}},
                                      {"Ctrl-F1 is F25 with Ctrl", "\033[1;5P", {{MV_KEY_F25, CTRL}}},
                                      {"Alt-F1 is F37 with Alt", "\033[1;3P", {{MV_KEY_F37, ALT}}},
                                      {"Alt-F12", "\033[24;3~", {{MV_KEY_F48, ALT}}},
                                      {"ESC before F2 is F2 with Alt", "\033\033OQ", {{MV_KEY_F2, ALT}}},
                                  });
    // The console sends F1 to F5 with a second bracket and has own codes for shifted keys: 25~ is
    // Shift-F3, 12 + 3 = 15.
    expect_keys("linux", {
                             {"the console's F1", "\033[[A", {{MV_KEY_F1, 0}}},
                             {"the console's F5", "\033[[E", {{MV_KEY_F5, 0}}},
                             {"the console's Shift-F3", "\033[25~", {{MV_KEY_F(15), 0}}},
                             {"the console's Home", "\033[1~", {{MV_KEY_HOME, 0}}},
                             {"the console's End", "\033[4~", {{MV_KEY_END, 0}}},
                         });
}

// The same bytes can mean different keys: "\033Ow" is F9 for a vt100 and the upper left keypad key
// for xterm. "\033[" with nothing after it falls back to Alt and the bracket, but once a sequence
// is complete it is swallowed whole even if no key matches. The z after such a sequence shows that
// none of its bytes leak out as typed characters and that reading goes on. Forty digits are more
// than an int can hold, so numbers of that length must be dropped and not wrap round to some valid
// key or modifier.
TEST(KeyTranslation, SequencesTheTerminalDescriptionLacks) {
    // A plain VT100 description knows no Page Up, Insert or modified keys; they are read all the same.
    expect_keys("vt100",
                {
                    {"Page Up", "\033[5~", {{MV_KEY_PPAGE, 0}}},
                    {"Ctrl-Page Up", "\033[5;5~", {{MV_KEY_PPAGE, CTRL}}},
                    {"Ctrl-Right", "\033[1;5C", {{MV_KEY_RIGHT, CTRL}}},
                    {"the console's F2", "\033[[B", {{MV_KEY_F2, 0}}},
                    {"F9 on the keypad row", "\033Ow", {{MV_KEY_F9, 0}}},
                    {"keypad Enter", "\033OM", {{MV_KEY_ENTER, 0}}},
                    {"keypad star", "\033Oj", {{MV_KEY_PAD_STAR, 0}}},
                    {"Alt-[ alone", "\033[", {{'[', ALT}}},
                    {"an unknown sequence gives nothing, then the next key", "\033[99~z", {{'z', 0}}},
                    {"a number too long for any key gives nothing",
                     "\033[" + std::string(40, '9') + "~z",
                     {{'z', 0}}},
                    {"so do modifiers too long", "\033[1;" + std::string(40, '5') + "Az", {{'z', 0}}},
                });
    // xterm's description names the keypad's zero and operators among its own extensions.
    expect_keys("xterm-256color", {
                                      {"keypad 0", "\033Op", {{MV_KEY_PAD0, 0}}},
                                      {"keypad star", "\033Oj", {{MV_KEY_PAD_STAR, 0}}},
                                      {"keypad point", "\033On", {{MV_KEY_PAD_STOP, 0}}},
                                      {"keypad 7", "\033Ow", {{MV_KEY_A1, 0}}},
                                  });
}
