// The VT52 emulation, fed byte streams and read back as screens.
#include <gtest/gtest.h>

#include "core/keys.h"
#include "emulation/screen.h"
#include "emulation/vt52.h"
#include "expect_screens.h"
#include "outside.h"
#include "screen_support.h"

namespace {
// Byte streams go through the emulation, and the rows, the cursor and any reply are compared with
// what is expected; the key test goes the other way, from a key code to the text sent. Within a
// test the state carries over from one call to the next: start_screen must come first, and each
// feed or setting changes what the later lines see, so their order matters.
const std::string three_rows = "aaaa\r\nbbbb\r\ncccc";
}

// A cursor address sends row and column with 32 added: 0x25 is row 5 and 0x28 column 8, so the x
// lands there and leaves the cursor at column 9. The numbers after the rows are the cursor's row
// and column. "\x7f" stands apart from "b" because b is a hex digit and would join the escape.
TEST(Vt52, EscapeSequences) {
    expect_screens(MV_EMUL_VT52,
                   {
                       {"cursor address", "\033Y\x25\x28x", {"", "", "", "", "", pad(8) + "x"}, 5, 9},
                       {"moves and home", "\033Y\x22\x22\033A\033C\033B\033D\033D\033Hx", {"x"}, 0, 1},
                       {"graphics and back", "\033Faq~\033Gaq~", {"\u25A0\u2500\u00B6aq~"}},
                       {"erase to the end of the line", "abcdef\033Y\x20\x22\033K", {"ab"}},
                       {"erase to the end of the screen takes whole rows",
                        three_rows + "\033Y\x21\x22\033J",
                        {"aaaa", "bb"}},
                       {"reverse line feed on the top row scrolls down", "top\033I", {"", "top"}, 0, 3},
                       {"reverse line feed below it moves up", "a\r\nb\033Ix", {"ax", "b"}},
                       {"clear screen", three_rows + "\033E", {}, 0, 0},
                       {"tab stops", "a\tb", {"a" + pad(7) + "b"}},
                       {"the top bit is dropped", "\xC1\xE2", {"Ab"}},
                       {"the bell and other controls are silent",
                        "a\x07\x0b\x0c\x7f"
                        "b",
                        {"ab"}},
                       {"an unknown sequence shows as text", "\033x", {"\u2190x"}},
                       {"identification", "\033Z", {}, 0, 0, "\033/K"},
                       {"ANSI colour sequences are understood", "\033[31mx\033[my", {"xy"}},
                       {"ESC [ without a number ends there", "\033[x", {"x"}},
                   });
}

TEST(Vt52, ColourSequencesCanBeTurnedOff) {
    start_screen(MV_EMUL_VT52);
    feed("\033[31mx");
    EXPECT_EQ(cell_foreground(screen_row(0).cells[0].attr), MV_COLOR_RED);
    // With colour off, ESC [ ends at the bracket, so "31m" is printed as text before the y.
    mv_status.vt52_color = false;
    feed("\033[31my");
    EXPECT_EQ(row_text(0), "x31my");
}

TEST(Vt52, Keys) {
    start_screen(MV_EMUL_VT52);
    EXPECT_EQ(vt52_keystroke(MV_KEY_UP), L"\033A");
    EXPECT_EQ(vt52_keystroke(MV_KEY_HOME), L"\033H");
    EXPECT_EQ(vt52_keystroke(MV_KEY_F(2)), L"\033Q");
    EXPECT_EQ(vt52_keystroke(MV_KEY_F(16)), L"\033S");
    EXPECT_EQ(vt52_keystroke(MV_KEY_F(27)), L"\033R");
    // An empty string is an answer of its own, distinct from the std::nullopt that MV_KEY_BTAB
    // gives below.
    EXPECT_EQ(vt52_keystroke(MV_KEY_F(5)), L"");
    EXPECT_EQ(vt52_keystroke(MV_KEY_DC), L"\x7f");
    EXPECT_EQ(vt52_keystroke(MV_KEY_PAD0 + 5), L"5");
    // ESC = changes what the keypad sends until ESC >: ESC ? and the character plus 0x40, so "5"
    // (0x35) becomes "u" (0x75) and "." becomes "n". The minus key stays as it was.
    feed("\033=");
    EXPECT_EQ(vt52_keystroke(MV_KEY_PAD0 + 5), L"\033?u");
    EXPECT_EQ(vt52_keystroke(MV_KEY_B2), L"\033?u");
    EXPECT_EQ(vt52_keystroke(MV_KEY_PAD_STOP), L"\033?n");
    EXPECT_EQ(vt52_keystroke(MV_KEY_PAD_MINUS), L"-");
    feed("\033>");
    EXPECT_EQ(vt52_keystroke(MV_KEY_PAD0 + 5), L"5");
    EXPECT_EQ(vt52_keystroke(MV_KEY_BTAB), std::nullopt);
}
