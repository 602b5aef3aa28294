// The screen buffer's operations, driven directly.
#include <gtest/gtest.h>

#include "core/status.h"
#include "emulation/screen.h"
#include "expect_screens.h"
#include "outside.h"
#include "screen_support.h"

namespace {

void print(std::u32string_view text) {
    for (char32_t c : text) print_character(c);
}

// Each line ends with a carriage return and a line feed, so the cursor is left on an empty row
// below the text. Letters repeat after 26 lines.
void lines(int n) {
    for (int i = 0; i < n; i++) {
        print(U"line " + std::u32string(1, U'A' + i % 26));
        cursor_carriage_return();
        cursor_linefeed(false);
    }
}

TEST(ScreenBuffer, VT100WrapWaitsForTheNextCharacterOthersWrapAtOnce) {
    start_screen(MV_EMUL_VT102);
    // Positions count from zero: "ab" fills columns 78 and 79, and the cursor stays on 79 with the
    // wrap pending until "c" arrives.
    cursor_position(0, 78);
    print(U"ab");
    EXPECT_EQ(mv_status.cursor_x, 79);
    EXPECT_EQ(mv_status.cursor_y, 0);
    print(U"c");
    EXPECT_EQ(screen_text(), (std::vector<std::string>{pad(78) + "ab", "c"}));

    start_screen(MV_EMUL_VT102);
    cursor_position(0, 79);
    print(U"a");
    // Without the cancelled wrap "b" would land on the next row. Instead the cursor goes to column
    // 78, and "c" then replaces the "a" in column 79.
    cursor_left(1, false);  // a movement cancels the pending wrap
    print(U"bc");
    EXPECT_EQ(screen_text(), (std::vector<std::string>{pad(78) + "bc"}));

    start_screen(MV_EMUL_ANSI);
    cursor_position(0, 79);
    print(U"a");
    EXPECT_EQ(mv_status.cursor_y, 1);
    EXPECT_EQ(mv_status.cursor_x, 0);

    start_screen(MV_EMUL_VT102);
    // With wrapping off the cursor sticks to the last column, so "c" overwrites "b" there.
    mv_status.line_wrap = false;
    cursor_position(0, 78);
    print(U"abc");
    EXPECT_EQ(screen_text(), (std::vector<std::string>{pad(78) + "ac"}));
}

TEST(ScreenBuffer, ScrollRegionsScrollOnlyFromTheirBottomRow) {
    start_screen(MV_EMUL_VT102, 80, 6);
    for (int r = 0; r < 6; r++) {
        cursor_position(r, 0);
        print(std::u32string(1, U'0' + r));
    }
    // Rows 1 to 3 form the region; rows 0, 4 and 5 lie outside it and must keep their digits
    // throughout.
    mv_status.scroll_region_top = 1;
    mv_status.scroll_region_bottom = 3;

    // "x" completes row 3 and "y" needs a new row, so "1" leaves the region at its top and rows 2
    // and 3 move up by one.
    cursor_position(3, 79);
    print(U"xy");  // wrapping on the region's bottom row scrolls the region
    EXPECT_EQ(screen_text(), (std::vector<std::string>{"0", "2", "3" + pad(78) + "x", "y", "4", "5"}));

    cursor_position(5, 0);
    cursor_linefeed(false);  // below the region: nothing scrolls
    EXPECT_EQ(screen_text(), (std::vector<std::string>{"0", "2", "3" + pad(78) + "x", "y", "4", "5"}));
    EXPECT_EQ(mv_status.cursor_y, 5);

    cursor_up(10, true);  // outside the region a relative move goes to the screen's edge
    EXPECT_EQ(mv_status.cursor_y, 1);
    cursor_up(10, true);
    EXPECT_EQ(mv_status.cursor_y, 1);
    // The region bounds moves that start outside it too: going down from row 0 stops at row 3,
    // just as going up from row 5 stopped at row 1.
    cursor_position(0, 0);
    cursor_down(10, true);
    EXPECT_EQ(mv_status.cursor_y, 3);

    cursor_position(3, 0);
    scrolling_region_scroll_down(3, 3, 1);  // inserting a line on the region's last row clears it
    EXPECT_EQ(row_text(3), "");
    EXPECT_EQ(scrollback_line_count(), 6);  // a region that is not the whole screen keeps no history
}

TEST(ScreenBuffer, HistoryKeepsTextColoursAndWideCharactersOfScrolledLines) {
    start_screen(MV_EMUL_XTERM_UTF8, 80, 4);
    mv_current_color = make_cell_attr(MV_A_BOLD, MV_COLOR_RED, MV_COLOR_BLUE);
    print(U"r\u4e2d\u00e9e\u0301");
    mv_current_color = mv_normal_color;
    print(U" plain");
    cursor_carriage_return();
    // Three line feeds bring the cursor from row 0 to row 3 and the fourth scrolls, so one line
    // joins the four on screen. The limit of 0 set by start_screen does not turn history off.
    for (int i = 0; i < 4; i++) cursor_linefeed(false);
    ASSERT_EQ(scrollback_line_count(), 5);
    EXPECT_EQ(buffer_line_text(0), "r\u4e2d\u00e9e\u0301 plain");
    const scrollback_line& line = scrollback_line_at(0);
    // One cell each for r, é and e, two for the wide character and six for " plain" make 11. Cell
    // 2 is therefore the tail of the wide character, and cell 5 is the first one in the normal
    // colour.
    EXPECT_EQ(line.length, 11);  // the wide character takes two cells, the combining mark none
    EXPECT_EQ(line.cells[2].ch, MV_WIDE_TAIL);
    EXPECT_EQ(line.cells[0].attr, make_cell_attr(MV_A_BOLD, MV_COLOR_RED, MV_COLOR_BLUE));
    EXPECT_EQ(line.cells[5].attr, mv_normal_color);
}

TEST(ScreenBuffer, ALimitSmallerThanTheScreenNeverFreesAVisibleLine) {
    start_screen(MV_EMUL_VT102, 80, 10);
    mv_status.scrollback_max_lines = 4;
    lines(30);
    // The limit covers the whole buffer, visible rows included, but gives way to the screen
    // height: ten rows stay although only four lines are allowed.
    EXPECT_EQ(scrollback_line_count(), 10);
    // Row 9 is the empty cursor row, so row 8 holds the 30th line; 29 % 26 is 3, which gives D.
    EXPECT_EQ(row_text(8), "line D");
    mv_status.scrollback_max_lines = 100;
    lines(200);
    EXPECT_EQ(scrollback_line_count(), 100);
    EXPECT_EQ(mv_status.scrollback_lines, 100);

    // Turning history off drops what was collected as soon as more lines scroll, leaving just the
    // ten screen rows.
    mv_status.scrollback_enabled = false;
    lines(5);
    EXPECT_EQ(scrollback_line_count(), 10);

    // A hidden status line shows one more line above the terminal area; it is kept.
    mv_status.status_visible = false;
    lines(5);
    EXPECT_EQ(scrollback_line_count(), 11);
    // Both batches of five lines plus the empty cursor row make 11, so the buffer starts with
    // "line A" of the first batch.
    EXPECT_EQ(first_visible_line(), 0);
    EXPECT_EQ(buffer_line_text(0), "line A");
}

TEST(ScreenBuffer, ResizingKeepsTheCursorOnItsLine) {
    start_screen(MV_EMUL_VT102, 80, 10);
    lines(15);
    print(U"here");
    ASSERT_EQ(mv_status.cursor_y, 9);
    // The size includes the status line, so 5 means four terminal rows. The cursor's line has to
    // stay visible, which moves it from row 9 to row 3.
    set_screen_size(5, 40, 1);  // four rows: the top ones go into the history
    EXPECT_EQ(mv_status.cursor_y, 3);
    EXPECT_EQ(row_text(3), "here");
    EXPECT_EQ(mv_status.scroll_region_bottom, 3);
    set_screen_size(11, 80, 1);  // ten rows again: the history comes back
    EXPECT_EQ(mv_status.cursor_y, 9);
    EXPECT_EQ(row_text(9), "here");
    EXPECT_EQ(row_text(8), "line O");
    // Fifteen printed lines and "here" make 16; shrinking and growing again neither lost nor added
    // a line.
    EXPECT_EQ(scrollback_line_count(), 16);

    // One row less the status line would leave none. The wide character cannot fit into one column
    // either, yet printing it must not push the cursor past column 0.
    set_screen_size(1, 1, 1);  // never less than one row and one column
    print(U"\u4e2dxy");
    EXPECT_EQ(screen_bottom(), 0);
    EXPECT_LE(mv_status.cursor_x, 0);
}

TEST(ScreenBuffer, EndlessCombiningMarksCostACellNoMoreThanAFew) {
    start_screen(MV_EMUL_XTERM_UTF8);
    print(U"e" + std::u32string(100000, U'\u0301') + U"x");
    // Marks beyond a small number are dropped, so a hostless stream of them cannot make a line
    // grow without bound.
    EXPECT_LE(current_line().marks.size(), 4u);
    EXPECT_EQ(mv_status.cursor_x, 2);
    // The substring counts bytes: one for "e" and two for the mark in UTF-8.
    EXPECT_EQ(buffer_line_text(0).substr(0, 3), "e\u0301");
}

TEST(ScreenBuffer, SelectiveEraseSparesProtectedCellsOnly) {
    start_screen(MV_EMUL_VT220);
    // Underlined text serves as the control: an attribute other than protection must not save a
    // cell from selective erasing.
    mv_current_color = mv_normal_color | MV_A_UNDERLINE;
    print(U"under");
    mv_current_color = mv_normal_color | MV_A_PROTECT;
    print(U"kept");
    mv_current_color = mv_normal_color;
    print(U"gone");
    // The last argument asks for a selective erase. The five blanks in front of "kept" show that
    // erasing does not shift the remaining cells.
    erase_line(0, 79, true);
    EXPECT_EQ(row_text(0), pad(5) + "kept");
    erase_line(0, 79, false);
    EXPECT_EQ(row_text(0), "");
}

TEST(ScreenBuffer, InsertAndDeleteCells) {
    start_screen(MV_EMUL_VT102);
    print(U"abcdefgh");
    cursor_position(0, 4);
    insert_blanks(3);
    EXPECT_EQ(row_text(0), "abcd   efgh");
    // Removes the three blanks and "e", then closes the gap, so "fgh" follows "abcd" directly.
    delete_character(4);
    EXPECT_EQ(row_text(0), "abcdfgh");
    // Counts far beyond the line's width must be cut down to what is left of it, for deleting as
    // well as for inserting.
    delete_character(1000000);
    EXPECT_EQ(row_text(0), "abcd");
    insert_blanks(1000000);
    EXPECT_EQ(current_line().length, 80);  // the line ends at the right margin

    start_screen(MV_EMUL_VT102);
    print(std::u32string(79, U'x') + U"y");
    cursor_position(0, 0);
    mv_status.insert_mode = true;
    print(U"A");  // pushes y off the line for good
    mv_status.insert_mode = false;
    cursor_position(0, 0);
    // If "y" were still stored beyond the right margin, this delete would pull it back into column
    // 79.
    delete_character(1);
    EXPECT_EQ(row_text(0), std::string(79, 'x'));

    start_screen(MV_EMUL_XTERM_UTF8);
    print(U"a\u4e2db");
    // The wide character covers columns 1 and 2, so this hits its second half. Column 1 must turn
    // blank, as half a character cannot be shown.
    cursor_position(0, 2);
    print(U"x");  // overwriting half of a wide character blanks the other half
    EXPECT_EQ(row_text(0), "a xb");
}

TEST(ScreenBuffer, PrintingFeedsScriptsAndBellPadsTheLine) {
    start_screen(MV_EMUL_ANSI);
    // In this mode printed characters, carriage returns and line feeds are passed on; the later
    // cursor move and bell add nothing to the recorded text.
    mv_status.quicklearn = true;
    print(U"ok");
    cursor_carriage_return();
    cursor_linefeed(false);
    cursor_position(1, 5);
    print_character(7);
    EXPECT_EQ(recorded.printed, U"ok\r\n");
    EXPECT_EQ(recorded.bells, 1);
    // The bell fills the line up to the cursor's column with blanks but takes no cell itself.
    EXPECT_EQ(current_line().length, 5);
    // A null character moves the cursor only when display_null is set; then it takes a cell like
    // other characters.
    print_character(0);
    EXPECT_EQ(mv_status.cursor_x, 5);
    mv_status.display_null = true;
    print_character(0);
    EXPECT_EQ(mv_status.cursor_x, 6);
}

TEST(ScreenBuffer, AFullHistoryReusesItsOldestLinesWithoutMixingThemUp) {
    start_screen(MV_EMUL_XTERM_UTF8, 80, 4);
    mv_status.scrollback_max_lines = 40;
    // Every third line is long and coloured, so that recycled storage changes between long and
    // short contents, and leftover text or attributes would show.
    auto long_line = [](int i) { return i % 3 == 0; };
    auto letter = [](int i) { return std::string(1, char('a' + i % 26)); };
    auto print_lines = [&](int from, int to, bool with_long) {
        for (int i = from; i < to; i++) {
            bool is_long = with_long && long_line(i);
            mv_current_color =
                is_long ? make_cell_attr(MV_A_BOLD, MV_COLOR_RED, MV_COLOR_BLUE) : mv_normal_color;
            std::u32string tail(1, char32_t('a' + i % 26));
            print(is_long ? std::u32string(60, U'x') + U"中é " + tail : U"short " + tail);
            cursor_carriage_return();
            cursor_linefeed(false);
        }
    };
    print_lines(0, 300, true);
    ASSERT_EQ(scrollback_line_count(), 40);
    // The cursor's row is the last and empty; the lines above it are the last 39 printed.
    for (int k = 0; k < 39; k++) {
        // The first kept line is 261, which is divisible by 3 and so long; 261 % 26 is 1, so it
        // ends in "b".
        int i = 300 - 39 + k;
        std::string expected =
            long_line(i) ? std::string(60, 'x') + "中é " + letter(i) : "short " + letter(i);
        EXPECT_EQ(buffer_line_text(k), expected) << k;
        EXPECT_EQ(scrollback_line_at(k).cells[0].attr,
                  long_line(i) ? make_cell_attr(MV_A_BOLD, MV_COLOR_RED, MV_COLOR_BLUE) : mv_normal_color);
    }
    // Short lines that take over the storage of long ones do not keep it: they cost what they cost
    // in a history that never held a long line.
    print_lines(300, 600, false);
    std::int64_t churned = scrollback_history_bytes();
    start_screen(MV_EMUL_XTERM_UTF8, 80, 4);
    // start_screen sets the limit back to 0, so it has to be given again for the comparison to be
    // fair.
    mv_status.scrollback_max_lines = 40;
    print_lines(300, 600, false);
    EXPECT_EQ(churned, scrollback_history_bytes());
}

TEST(ScreenBuffer, TwentyThousandLinesOfHistoryStaySmall) {
    start_screen(MV_EMUL_XTERM_UTF8, 80, 24);
    // Room for 20000 lines of history and the 24 screen rows. Printing 20100 lines makes sure that
    // the limit is reached.
    mv_status.scrollback_max_lines = 20024;
    std::u32string word = U"abcdefghijklmnopqrs ";
    for (int i = 0; i < 20100; i++) {
        // Four runs of 20 characters fill all 80 columns in four colours. The wrap is still
        // pending then, and the carriage return cancels it, so each pass uses one row.
        for (int w = 0; w < 4; w++) {
            mv_current_color = make_cell_attr(0, w + 1, 0);
            print_characters(word.data(), int(word.size()));
        }
        cursor_carriage_return();
        cursor_linefeed(false);
    }
    EXPECT_EQ(scrollback_line_count(), 20024);
    // Fixed 256-cell records would take some 40 MB; packed lines take a fraction of that.
    EXPECT_LT(scrollback_history_bytes(), 4'000'000);
    // The 80th character is a blank, which reading the line back trims.
    EXPECT_EQ(buffer_line_text(0).size(), 79u);
}

TEST(ScreenBuffer, ClearingTheScreenFillsEveryCellWithTheEraseAttribute) {
    const cell_attr builtin = mv_normal_color;
    const cell_attr theme = make_cell_attr(MV_A_NORMAL, MV_COLOR_WHITE, MV_COLOR_BLUE);
    struct row {
        const char* what;
        emulation_type emulation;
        cell_attr normal;
        std::string input;
        int background;
    };
    for (const auto& [what, emulation, normal, input, background] : std::vector<row>{
             {"ANSI ESC [ 2 J in the theme's colour", MV_EMUL_ANSI, theme, "ab\033[2J", MV_COLOR_BLUE},
             {"ANSI ESC [ 2 J after a background", MV_EMUL_ANSI, builtin, "ab\033[44m\033[2J", MV_COLOR_BLUE},
             {"ANSI form feed", MV_EMUL_ANSI, builtin, "ab\033[41m\f", MV_COLOR_RED},
             {"Avatar ^L", MV_EMUL_AVATAR, builtin, "ab\x16\x01\x17\f", MV_COLOR_BLUE},
             {"VT52 ESC E", MV_EMUL_VT52, builtin, "ab\033[44m\033E", MV_COLOR_BLUE},
             {"X_UTF8 ED 2 in the theme's colour", MV_EMUL_XTERM_UTF8, theme, "ab\033[2J\033[H",
              MV_COLOR_BLUE},
             {"X_UTF8 alternate screen", MV_EMUL_XTERM_UTF8, builtin, "ab\033[44m\033[?1049h", MV_COLOR_BLUE},
             {"VT102 clears in the normal colour", MV_EMUL_VT102, theme, "ab\033[41m\033[2J\033[H",
              MV_COLOR_BLUE},
         }) {
        // Has to come before start_screen, which already clears the screen and resets the
        // emulation in this colour.
        mv_normal_color = normal;
        start_screen(emulation);
        feed(input);
        EXPECT_EQ(screen_text(), std::vector<std::string>{}) << what;
        EXPECT_EQ(mv_status.cursor_x + mv_status.cursor_y, 0) << what;
        int wrong = 0;
        for (int r = 0; r <= screen_bottom(); r++) {
            const scrollback_line& line = screen_row(r);
            // Blank text alone proves little, since a short line reads the same as one filled with
            // coloured blanks. A line that does not store cells up to the right edge therefore
            // counts as wrong.
            wrong += line.length < screen_width();
            for (int c = 0; c < line.length; c++) wrong += cell_background(line.cells[c].attr) != background;
        }
        EXPECT_EQ(wrong, 0) << what;
    }
    // start_screen does not restore this global, so a theme left here would change the colours
    // other tests expect.
    mv_normal_color = builtin;
}

}  // namespace
