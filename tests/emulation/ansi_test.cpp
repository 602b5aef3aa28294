// The ANSI emulation, fed byte streams and read back as screens.
#include <gtest/gtest.h>

#include "core/keys.h"
#include "emulation/ansi.h"
#include "emulation/screen.h"
#include "expect_screens.h"
#include "outside.h"
#include "screen_support.h"

namespace {
// The last row has no line end, so the cursor rests just after cccc on row 3 until a sequence
// moves it.
const std::string three_rows = "aaaa\r\nbbbb\r\ncccc";
const std::string esc_glyph = "\u2190";  // ESC shown as text in CP437

cell_attr attr_at(int row, int column) {
    return screen_row(row).cells[column].attr;
}
}  // namespace

// Sequences count rows and columns from 1, the expected cursor from 0: ESC [10;20H and an x put
// the x in column index 19 and leave the cursor at 9, 20. The relative moves go from 5;5 up to row
// 3, right to column 8 and down to row 4, and the 0 moves nothing, so the x has seven blanks
// before it.
TEST(Ansi, CursorAndEditingSequences) {
    // With wrap off, a lands in column 79 and b in column 80, where c then overwrites it, hence
    // "ac". In the insert and delete case the row is "a  bcdef" when ESC [P removes the sixth
    // character, the d.
    expect_screens(
        MV_EMUL_ANSI,
        {
            {"text and line ends", "ab\r\ncd", {"ab", "cd"}, 1, 2},
            {"row and column", "\033[10;20Hx", {"", "", "", "", "", "", "", "", "", pad(19) + "x"}, 9, 20},
            {"';' alone homes", "abc\033[;Hx", {"xbc"}, 0, 1},
            {"one number is a row", "\033[3Hx", {"", "", "x"}},
            {"relative moves, 0 moving nothing",
             "\033[5;5H\033[2A\033[3C\033[B\033[0Dx",
             {"", "", "", pad(7) + "x"}},
            {"column and row alone", "\033[3d\033[5Gx", {"", "", pad(4) + "x"}},
            {"erase to the end of the line", "abcdef\033[1;3H\033[K", {"ab"}},
            {"erase from the start of the line", "abcdef\033[1;3H\033[1K", {"   def"}},
            {"erase the whole line", "abcdef\033[2K", {}},
            {"erase to the end of the screen takes whole rows",
             three_rows + "\033[2;3H\033[J",
             {"aaaa", "bb"}},
            {"erase from the start of the screen takes whole rows",
             three_rows + "\033[2;3H\033[1J",
             {"", "   b", "cccc"}},
            {"clearing the screen homes the cursor", three_rows + "\033[2J", {}, 0, 0},
            {"insert and delete characters", "abcdef\033[1;2H\033[2@\033[1;6H\033[P", {"a  bcef"}},
            {"insert and delete lines", three_rows + "\033[2;1H\033[L\033[3;1H\033[2M", {"aaaa"}},
            {"save and restore the cursor", "\033[2;3H\033[s\033[5;5H\033[ux", {"", "  x"}},
            {"tab stops", "\033[3Ix", {pad(24) + "x"}},
            {"repeat the last character", "x\033[3by\033[by", {"xxxxyyy"}},
            {"wrap off holds the last column", "\033[?7l\033[1;79Habc", {pad(78) + "ac"}},
            {"a fourth digit makes the sequence text", "\033[1234A", {esc_glyph + "[1234A"}},
            {"an unknown final shows the sequence", "\033[1;2q", {esc_glyph + "[1;2q"}},
            {"one number is no position after ';'", "\033[5;Hx", {esc_glyph + "[5;Hx"}},
            {"an ESC abandons the sequence before it", "ab\033[5\033[1;1Hx", {"xb"}},
            {"control bytes show their glyphs", "\x01\x7f", {"\u263A\u2302"}},
            {"music off: ESC [ M deletes a line", "a\r\nb\033[1;1H\033[M", {"b"}},
        });
}

// The report counts from 1, so a cursor at 2, 6 answers 3;7. The empty reply is compared too,
// which makes the second case a check for silence.
TEST(Ansi, ReportsAndIdentification) {
    expect_screens(MV_EMUL_ANSI,
                   {
                       {"cursor position report", "\033[3;7H\033[6n", {}, 2, 6, "\033[3;7R"},
                       {"other status requests answer nothing", "\033[5n\033[?6n", {}, 0, 0, ""},
                       {"identification", "\033Z\033[c", {}, 0, 0, "\033[?1;2c\033[?1;2c"},
                   });
}

TEST(Ansi, ColoursAndAttributes) {
    start_screen(MV_EMUL_ANSI);
    // Attributes add up until a reset: C has blink and reverse together, with red and green stored
    // unswapped. D starts from 0 and gains underline; 24, 39 and 49 then undo the underline and
    // both colours for E.
    feed("\033[1;34mA\033[mB\033[5;7;31;42mC\033[0;4mD\033[24;39;49mE");
    EXPECT_EQ(attr_at(0, 0), make_cell_attr(MV_A_BOLD, MV_COLOR_BLUE, MV_COLOR_BLACK));
    EXPECT_EQ(attr_at(0, 1), mv_normal_color);
    EXPECT_EQ(attr_at(0, 2), make_cell_attr(MV_A_BLINK | MV_A_REVERSE, MV_COLOR_RED, MV_COLOR_GREEN));
    EXPECT_EQ(attr_at(0, 3), make_cell_attr(MV_A_UNDERLINE, MV_COLOR_WHITE, MV_COLOR_BLACK));
    EXPECT_EQ(attr_at(0, 4), mv_normal_color);

    // The arguments of indexed and direct colours are not attributes of their own.
    feed("\033[0m\033[38;5;1;48;2;5;7;1mF\033[38;5;4mG");
    // Taken singly, 5, 7 and 1 would make F blink, reversed and bold, and 4 would underline G. The
    // colours asked for are not applied either.
    EXPECT_EQ(attr_at(0, 5), mv_normal_color);
    EXPECT_EQ(attr_at(0, 6), mv_normal_color);

    // A malformed list changes nothing and shows as text.
    feed("\033[1;;2mH");
    EXPECT_EQ(row_text(0), "ABCDEFG\u2190[1;;2mH");
    // Column 7 holds the ESC glyph and column 8 the '[', so a bold taken from the list before it
    // was refused would show here.
    EXPECT_EQ(attr_at(0, 8), mv_normal_color);
}

TEST(Ansi, ErasingTakesTheBackgroundColour) {
    start_screen(MV_EMUL_ANSI);
    feed("abc\033[44m\033[1;2H\033[K");
    // The erased cells are blanks that row_text leaves out, so the colour has to be read from a
    // cell, here the last of the row.
    EXPECT_EQ(row_text(0), "a");
    EXPECT_EQ(cell_background(attr_at(0, 79)), MV_COLOR_BLUE);
}

TEST(Ansi, MusicIsGatheredUntilItsEnd) {
    start_screen(MV_EMUL_ANSI);
    mv_status.ansi_music = true;
    feed("x\033[MFT120CDE\x0Ey");
    EXPECT_EQ(screen_text(), (std::vector<std::string>{"xy"}));
    EXPECT_EQ(recorded.redraws, 1) << "the text before the tune is drawn first";

    // A line end inside a tune moves the cursor and the tune goes on; an ESC abandons it.
    feed("\033[MCD\r\nE\x0Ez\033[MCDE\033[1;1Hw");
    // The line end inside the first tune puts z on row 2. After the second tune is abandoned, ESC
    // [1;1H is still obeyed and w replaces x.
    EXPECT_EQ(screen_text(), (std::vector<std::string>{"wy", "z"}));
    // The finished tune adds one redraw to the earlier one; the abandoned tune adds none.
    EXPECT_EQ(recorded.redraws, 2);
}

TEST(Ansi, Keys) {
    mv_status.hard_backspace = true;
    EXPECT_EQ(ansi_keystroke(MV_KEY_UP), L"\033[A");
    EXPECT_EQ(ansi_keystroke(MV_KEY_SDC), L"\033[3;2~");
    EXPECT_EQ(ansi_keystroke(MV_KEY_NPAGE), L"\033[6~");
    EXPECT_EQ(ansi_keystroke(MV_KEY_BACKSPACE), L"\b");
    // An empty string and no value are different answers: F5 gives the first, back tab the second.
    EXPECT_EQ(ansi_keystroke(MV_KEY_F(5)), L"");
    EXPECT_EQ(ansi_keystroke(MV_KEY_PAD0 + 7), L"7");
    EXPECT_EQ(ansi_keystroke(MV_KEY_A1), L"7");
    EXPECT_EQ(ansi_keystroke(MV_KEY_BTAB), std::nullopt);
}

TEST(Ansi, CombiningMarksOfTheCodePageTakeNoColumn) {
    // The two ways of feeding take different roads through the emulation, and on both the mark
    // must join the letter already placed: three bytes, two columns.
    for (bool bytewise : {false, true}) {
        start_screen(MV_EMUL_ANSI);
        mv_status.codepage = MV_CODEPAGE_CP720;
        bytewise ? feed_bytewise("\xE3\x91x") : feed("\xE3\x91x");
        EXPECT_EQ(row_text(0), "\u0639\u0651x") << bytewise;
        EXPECT_EQ(mv_status.cursor_x, 2) << bytewise;
    }
}
