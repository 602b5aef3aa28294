// The drawing layer on a curses screen that writes to nowhere: what lands in the screen's cells.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "core/status.h"
#include "ui/curses_bridge.h"
#include "ui/screen.h"

namespace {
// Each test gets a freshly opened screen in SetUp and checks it by reading cells back from stdscr,
// so no terminal output has to be parsed.
class Screen : public ::testing::Test {
  protected:
    void open(const char* term) {
        // The locale has to be set before curses starts, because curses relies on it to handle
        // wide characters.
        std::setlocale(LC_ALL, "C.UTF-8");
        // Nothing is written to this pipe; it gives curses an input stream that isn't the real
        // terminal.
        ASSERT_EQ(pipe(keyboard_), 0);
        in_ = fdopen(keyboard_[0], "r");
        out_ = std::fopen("/dev/null", "w");
        ASSERT_TRUE(screen_open(term, out_, in_)) << term;
    }
    void SetUp() override { open("xterm-256color"); }
    // The screen goes down before the streams it was opened on. Closing in_ also closes
    // keyboard_[0], which fdopen handed over to it, so only the write end is closed by hand.
    void TearDown() override {
        screen_teardown();
        close(keyboard_[1]);
        std::fclose(in_);
        std::fclose(out_);
    }

    struct shown_cell {
        wchar_t ch;
        attr_t attrs;
        short pair;
    };
    // Reads the cell from curses' own window, moving the stdscr cursor as it does so. Colour bits
    // are masked out of attrs because the pair is returned separately, and only the first
    // character of the cell is kept.
    shown_cell at(int y, int x) {
        cchar_t cell;
        mvwin_wch(stdscr, y, x, &cell);
        wchar_t text[CCHARW_MAX + 1] = {};
        attr_t attrs;
        short pair;
        getcchar(&cell, text, &attrs, &pair, nullptr);
        return {text[0], attrs & ~A_COLOR, pair};
    }
    std::wstring row_text(int y, int from, int count) {
        std::wstring text;
        for (int x = from; x < from + count; ++x) text += at(y, x).ch;
        return text;
    }

    int keyboard_[2] = {-1, -1};
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
};

// Goes through look_of_cell because the pair curses uses can differ from the color_pair number, as
// with 0, which becomes 56.
short default_pair() {
    return look_of_cell(MV_A_NORMAL, color_pair(MV_COLOR_WHITE, MV_COLOR_BLACK)).pair;
}
}  // namespace

TEST_F(Screen, ABoxWithItsShadow) {
    // A visible background makes it possible to tell a recoloured cell from an overwritten one.
    for (int y = 0; y < HEIGHT; ++y) screen_put_hline_color_yx(y, 0, L'x', WIDTH, MV_COLOR_WINDOW_NORMAL);
    // The last two arguments are exclusive ends: columns 10 to 29 and rows 5 to 11, which leaves
    // 18 cells between the side borders.
    screen_draw_box(10, 5, 30, 12);
    EXPECT_EQ(at(5, 10).ch, L'\u2552');
    EXPECT_EQ(at(5, 29).ch, L'\u2555');
    EXPECT_EQ(at(11, 10).ch, L'\u2558');
    EXPECT_EQ(at(11, 29).ch, L'\u255B');
    EXPECT_EQ(row_text(5, 11, 18), std::wstring(18, L'\u2550'));
    EXPECT_EQ(at(8, 10).ch, L'\u2502');
    EXPECT_EQ(row_text(8, 11, 18), std::wstring(18, L' '));

    const short window_pair = look_of_color(MV_COLOR_WINDOW_NORMAL).pair;
    for (int y = 6; y <= 12; ++y)
        for (int x : {30, 31}) {
            EXPECT_EQ(at(y, x).ch, L'x') << "the shadow keeps the character at " << y << "," << x;
            EXPECT_EQ(at(y, x).pair, default_pair()) << y << "," << x;
        }
    for (int x = 12; x <= 31; ++x) EXPECT_EQ(at(12, x).pair, default_pair()) << "bottom shadow at " << x;
    EXPECT_EQ(at(12, 11).pair, window_pair) << "the shadow starts two columns in";
    EXPECT_EQ(at(5, 30).pair, window_pair) << "and one row down";
}

TEST_F(Screen, TextThatCannotBeShownAndTextThatIsCut) {
    screen_put_str_attr_yx(0, 0, "two\nlines", MV_A_NORMAL, 0);
    EXPECT_EQ(at(0, 0).ch, L' ') << "a text with a newline draws nothing";

    screen_put_printf_color_yx(2, 0, MV_COLOR_TERMINAL_NORMAL, "%s", std::string(200, 'p').c_str());
    // The text wraps at column 80: 80 characters on row 2 and 47 on row 3 make 127.
    EXPECT_EQ(row_text(2, 0, 80) + row_text(3, 0, 47), std::wstring(127, L'p'));
    EXPECT_EQ(at(3, 47).ch, L' ') << "printf text stops at 127 characters";

    // The first \xc3\xa9 is one UTF-8 character, while each lone \xe9 is no valid sequence and
    // shows as the character with that code, so the ten bytes fill eight cells.
    screen_put_str_color_yx(5, 0, "caf\xc3\xa9 \xe9t\xe9", MV_COLOR_TERMINAL_NORMAL);
    EXPECT_EQ(row_text(5, 0, 8), L"caf\u00e9 \u00e9t\u00e9") << "UTF-8 and stray bytes both show";
}

TEST_F(Screen, BoldShowsAsTheBrightColourWhereThereAreSixteen) {
    auto look = look_of_cell(MV_A_BOLD, color_pair(MV_COLOR_WHITE, MV_COLOR_BLUE));
    EXPECT_EQ(look.pair, 64 + color_pair(MV_COLOR_WHITE, MV_COLOR_BLUE));
    EXPECT_FALSE(look.attrs & A_BOLD);
    EXPECT_EQ(look_of_cell(MV_A_NORMAL, 0).pair, 56) << "black on black has a pair of its own";

    // Closes the SetUp screen first, since open overwrites the stream members; the fixture's own
    // TearDown then releases the second screen.
    TearDown();
    open("xterm");  // eight colours
    look = look_of_cell(MV_A_BOLD, color_pair(MV_COLOR_WHITE, MV_COLOR_BLUE));
    EXPECT_EQ(look.pair, color_pair(MV_COLOR_WHITE, MV_COLOR_BLUE));
    EXPECT_TRUE(look.attrs & A_BOLD);
}

TEST(ReverseVideo, SwapsColoursExceptWhereTheEmulationHasNone) {
    const int pair = color_pair(MV_COLOR_RED, MV_COLOR_BLUE),
              swapped = color_pair(MV_COLOR_BLUE, MV_COLOR_RED);
    struct row {
        emulation_type emulation;
        attribute_bits attrs;
        bool line_reversed;
        cell_look expected;
    };
    // A reversed cell on a reversed line cancels out, so the second row keeps its pair and its
    // bold. Under MV_EMUL_TTY the reverse attribute stays set and the colours are left alone.
    for (const auto& [emulation, attrs, line_reversed, expected] : std::vector<row>{
             {MV_EMUL_VT100, MV_A_REVERSE, false, {MV_A_NORMAL, swapped}},
             {MV_EMUL_VT100, MV_A_REVERSE | MV_A_BOLD, true, {MV_A_BOLD, pair}},
             {MV_EMUL_VT100, MV_A_NORMAL, true, {MV_A_NORMAL, swapped}},
             {MV_EMUL_TTY, MV_A_REVERSE, false, {MV_A_REVERSE, pair}},
         }) {
        mv_status.emulation = emulation;
        cell_look look = reverse_color_attr(attrs, pair, line_reversed);
        EXPECT_EQ(look.attrs, expected.attrs) << emulation << " " << attrs << " " << line_reversed;
        EXPECT_EQ(look.pair, expected.pair) << emulation << " " << attrs << " " << line_reversed;
    }
    // The emulation is global state, so the last row's MV_EMUL_TTY must not carry over into other
    // tests.
    mv_status.emulation = MV_EMUL_VT102;
}
