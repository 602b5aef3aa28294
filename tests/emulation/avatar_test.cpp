// The Avatar emulation, fed byte streams and read back as screens.
#include <gtest/gtest.h>

#include "emulation/avatar.h"
#include "emulation/screen.h"
#include "expect_screens.h"
#include "outside.h"
#include "screen_support.h"

namespace {
// Avatar's commands are control bytes: ^V is 0x16, ^Y 0x19.
std::string v(std::initializer_list<int> bytes) {
    // The bytes are appended one by one, so a zero, as in the empty pattern, stays in the string
    // where a plain literal would end at it.
    std::string text = "\x16";
    for (int b : bytes) text.push_back(static_cast<char>(b));
    return text;
}
const std::string esc_glyph = "\u2190";
}  // namespace

// A pattern repeat gives its length, the pattern and then the count: 2, A, B, 3 makes ABABAB. In
// the insert case XY pushes abc to the right, the cursor move ends insert mode and steps over the
// a, and Z overwrites the b, giving XYaZc.
TEST(Avatar, CommandsAndRepeats) {
    // For the area commands the row byte is the number of rows, but one column more than the width
    // byte is touched: 2, 2 fills two rows of three, and 2, 4 blanks b to f. The scrolls take a
    // line count, then top, left, bottom and right, and rows outside that area stay, as cc does in
    // the upward scroll.
    expect_screens(
        MV_EMUL_AVATAR,
        {
            {"a character repeat",
             "\x19"
             "A\x05",
             {"AAAAA"}},
            {"a control character repeated shows its glyph", "\x19\x16\x03", {"\u25AC\u25AC\u25AC"}},
            {"a pattern repeat", v({0x19, 2, 'A', 'B', 3}), {"ABABAB"}},
            {"an empty pattern", v({0x19, 0, 5}) + "x", {"x"}},
            {"a repeat inside a repeat is dropped", v({0x19, 5, 0x16, 0x19, 1, 'x', 0xFF, 2}) + "y", {"y"}},
            {"locate", v({0x08, 5, 10}), {}, 4, 9},
            {"cursor moves",
             v({0x08, 3, 3}) + v({0x03}) + v({0x06}) + v({0x04}) + v({0x05}) + "x",
             {"", "", "  x"}},
            {"insert mode lasts until the next command",
             "abc" + v({0x08, 1, 1}) + v({0x09}) + "XY" + v({0x06}) + "Z",
             {"XYaZc"}},
            {"clear to the end of the line", "abcdef" + v({0x08, 1, 3}) + v({0x07}), {"ab"}},
            {"delete a character", "abcdef" + v({0x08, 1, 3}) + v({0x0E}), {"abdef"}},
            {"clear an area, leaving the cursor",
             "abcdefgh\r\nabcdefgh" + v({0x08, 1, 2}) + v({0x0C, 0x07, 2, 4}) + "X",
             {"aX    gh", "a     gh"}},
            {"fill an area", v({0x0D, 'Z', 0x07, 2, 2}), {"ZZZ", "ZZZ"}, 0, 0},
            {"scroll an area up", "aa\r\nbb\r\ncc" + v({0x0A, 1, 1, 1, 2, 80}), {"bb", "", "cc"}},
            {"scroll an area down", "aa\r\nbb\r\ncc" + v({0x0B, 1, 2, 1, 3, 80}), {"aa", "", "bb"}},
            {"a form feed clears the screen", "abc\x0c", {}, 0, 0},
            {"ANSI colour is understood", "\033[31mx\033[my", {"xy"}},
            {"the fallback clears the screen through ANSI", "abc\033[2J", {}},
            {"the next command after the fallback is obeyed", "\033[2J" + v({0x08, 2, 2}) + "x", {"", " x"}},
            {"the fallback shows what ANSI does not know", "\033[1234m", {esc_glyph + "[1234m"}},
        });
}

TEST(Avatar, WithoutTheFallbackUnknownSequencesAreText) {
    start_screen(MV_EMUL_AVATAR);
    mv_status.avatar_ansi_fallback = false;
    feed(v({0x0F}) + "x");
    EXPECT_EQ(row_text(0), "\u25ACx") << "the unknown command byte is dropped";

    // With this off as well, the colour sequence comes out as text, yet the ^V command right after
    // it is still obeyed and puts y on row 2.
    mv_status.avatar_ansi_color = false;
    feed("\033[31m" + v({0x08, 2, 1}) + "y");
    EXPECT_EQ(screen_text(), (std::vector<std::string>{"\u25ACx" + esc_glyph + "[31m", "y"}));
}

TEST(Avatar, AttributeBytesGiveColours) {
    start_screen(MV_EMUL_AVATAR);
    // The low four bits are the foreground, with 8 as bold, the next three the background and the
    // top bit blink. 0x1E is 8 + 6 on 1, bold yellow on blue; 0x8F is 8 + 7 on 0 with blink.
    feed(v({0x01, 0x1E}) + "a" + v({0x01, 0x8F}) + "b" + v({0x02}) + "c");
    auto attr = [](int column) { return screen_row(0).cells[column].attr; };
    EXPECT_EQ(attr(0), make_cell_attr(MV_A_BOLD, MV_COLOR_YELLOW, MV_COLOR_BLUE));
    EXPECT_EQ(attr(1), make_cell_attr(MV_A_BOLD | MV_A_BLINK, MV_COLOR_WHITE, MV_COLOR_BLACK));
    // Command 0x02 adds blink to the colours in force and leaves them as they are: 0x40 has set
    // black on red.
    feed(v({0x01, 0x40}) + v({0x02}) + "d");
    EXPECT_EQ(attr(3), make_cell_attr(MV_A_BLINK, MV_COLOR_BLACK, MV_COLOR_RED));
}

TEST(Avatar, ARepeatCostsNoMoreThanAScreenful) {
    start_screen(MV_EMUL_AVATAR);
    std::string pattern(255, 'x');
    // Length 255 times count 255 asks for 65025 characters, over 800 lines of 80 columns, from a
    // few hundred bytes of input.
    feed("\x16\x19\xFF" + pattern + "\xFF");
    EXPECT_LE(scrollback_line_count(), 2 * (screen_bottom() + 1));
}
