// The VT100 family: byte streams and the screens and replies they give.
#include <gtest/gtest.h>

#include <limits>

#include "core/keys.h"
#include "core/options.h"
#include "emulation/screen.h"
#include "emulation/vt100.h"
#include "emulation/vt100_state.h"
#include "expect_screens.h"
#include "outside.h"
#include "screen_support.h"

namespace {

std::vector<std::string> full(int rows, const std::string& row) {
    return std::vector<std::string>(std::size_t(rows), row);
}

// Blank rows and then one row of text.
std::vector<std::string> below(int blank_rows, const std::string& row) {
    auto rows = full(blank_rows, "");
    rows.push_back(row);
    return rows;
}

// A table row gives a name, the bytes to send, the expected text, then the cursor's row and column
// counted from zero, and last the reply. Rows without a cursor expectation leave those numbers out
// or pass -1.
TEST(VT102, CursorEditingAndScrolling) {
    // The rows on scrolling use regions smaller than the screen. With 1 to 4 printed and region
    // 2;3, a line feed on row 3 drops "2", moves "3" up and leaves an empty row for "x". In origin
    // mode with region 4;10, row 5 means screen row 4 + 5 - 1 = 8, so seven blank rows come first.
    // The huge counts do not fit into 32 bits and still have to end at the edge, row 23 and column
    // 79.
    expect_screens(
        MV_EMUL_VT102,
        {
            {"wraps only when the next character comes", "\033[1;79Habc", {pad(78) + "ab", "c"}, 1, 1},
            {"a line feed on the region's bottom row scrolls the region",
             "1\r\n2\r\n3\r\n4\033[2;3r\033[3;1H\nx",
             {"1", "3", "x", "4"}},
            {"a line feed below the region scrolls nothing",
             "1\r\n2\033[1;2r\033[4;1H\n\n\nx",
             {"1", "2", "", "", "", "", "x"}},
            {"erasing below takes whole rows", "abc\r\ndef\r\nghi\033[2;2H\033[J", {"abc", "d"}},
            {"erasing above takes whole rows", "abc\r\ndef\r\nghi\033[2;2H\033[1J", {"", "  f", "ghi"}},
            {"deletes the region's last row", "\033[1;2rx\r\ny\033[M", {"x"}},
            {"inserting on the region's last row clears it", "\033[1;2rx\r\ny\033[L", {"x"}},
            {"CSI 0 A moves one row as CSI A does", "\033[5;1H\033[0Ax", {"", "", "", "x"}},
            {"CSI 0 @ inserts nothing, CSI @ one blank", "abc\033[1;1H\033[0@\033[@", {" abc"}},
            {"CUP counts from one", "\033[5;10Hx", {"", "", "", "", pad(9) + "x"}},
            {"origin mode counts rows from the region's top",
             "\033[4;10r\033[?6h\033[5;10Hx",
             {"", "", "", "", "", "", "", pad(9) + "x"}},
            {"an inverted region selects the whole screen and homes", "\033[3;3H\033[10;5rx", {"x"}, 0, 1},
            {"DECALN fills the screen and leaves the cursor", "\033[3;4H\033#8",
             full(24, std::string(80, 'E')), 2, 3},
            {"RIS clears, homes and resets the region", "abc\033[5;10r\033[10;5H\033cx", {"x"}, 0, 1},
            {"DECRC with nothing saved homes with G1 the line set", "\033[5;5H\0338\016q", {"\u2500"}, 0, 1},
            {"huge counts stop at the screen's edge", "\033[999999999999999B\033[999999999999999Cx",
             below(23, pad(79) + "x"), 23, 79},
            {"a huge delete takes the rest of the line", "abc\033[1;2H\033[99999999999P", {"a"}},
            {"a line feed at the bottom scrolls", "top\033[24;1H\nx", below(23, "x")},
        });
}

TEST(VT102, ParserCharacterSetsAndReports) {
    // Options are not part of the screen state, so the answer is set once, ahead of the table, for
    // the row that sends ENQ.
    set_option_value(MV_OPTION_ENQ_RESPONSE, "answer");
    // Some expected values follow from arithmetic. Clearing the top bit of 0xc1 gives 0x41, "A".
    // VT52 addresses add 32 to both coordinates: "%" is 37 and "0" is 48, hence row 5 and column
    // 16. With all tab stops cleared and one set at column 4, the second tab finds no stop and
    // goes to column 79, which leaves 74 blanks between "c" and "z".
    expect_screens(
        MV_EMUL_VT102,
        {
            {"the line-drawing set", "\033(0lqqk\033(Bq", {"\u250c\u2500\u2500\u2510q"}},
            {"SO takes G1, SI G0", "\016x\017x", {"\u2502x"}},
            {"national sets are the VT220's", "\033(K[", {"["}},
            {"CAN abandons a sequence", "\033[2\030Jx", {"Jx"}},
            {"ESC starts afresh inside a sequence", "\033[5;1H\033[3\033[Ax", {"", "", "", "x"}},
            {"an OSC title changes nothing", "\033]0;title\007ok", {"ok"}},
            {"a DCS string is dropped", "\033P??qwerty\033\\ok", {"ok"}},
            {"the top bit is cleared", "\xc1", {"A"}},
            {"primary DA", "\033[c\033[0c", {}, -1, -1, "\033[?6c\033[?6c"},
            {"a marked DA is not the plain one", "\033[>c\033[=c\033[?c", {}, -1, -1, ""},
            {"status and position reports", "\033[5n\033[5;10H\033[6n", {}, -1, -1, "\033[0n\033[5;10R"},
            {"DECID", "\033Z", {}, -1, -1, "\033[?6c"},
            {"ENQ answers at once, also inside a sequence", "\033[\005", {}, -1, -1, "answer"},
            {"new-line mode returns the carriage on LF", "ab\033[20h\ncd", {"ab", "cd"}},
            {"without it LF keeps the column", "ab\ncd", {"ab", "  cd"}},
            {"tabs stop every eight columns", "a\tb", {"a" + pad(7) + "b"}},
            {"tab stops are set and cleared",
             "\033[3g\033[1;5H\033H\033[1;1H\tc\tz",
             {pad(4) + "c" + pad(74) + "z"}},
            {"VT52 mode: cursor address and keys",
             "\033[?2l\033Y%0x\033Y$ \033Ay",
             {"", "", "", "y", "", pad(16) + "x"}},
            {"VT52 mode knows no CSI", "\033[?2l\033[2J", {"2J"}},
            {"ESC < leaves VT52 mode", "\033[?2l\033<\033[2Cx", {"  x"}},
            {"DECREQTPARM", "\033[x", {}, -1, -1, "\033[2;1;1;128;128;1;0x"},
        });
    // Set again because the option outlives this test and would otherwise still hold "answer" for
    // those that follow.
    set_option_value(MV_OPTION_ENQ_RESPONSE, "");
}

TEST(VT220, CharacterSetsProtectionAndEightBitControls) {
    // Some strings are split after \x9b because a hexadecimal escape takes all hex digits that
    // follow, so the 2 of "2J" would become part of it. In the printer rows, everything between
    // CSI 5 i and CSI 4 i bypasses the screen, including shifts, cursor moves and erasing; only
    // the closing sequence, in its 7-bit or 8-bit form, is acted on.
    expect_screens(
        MV_EMUL_VT220,
        {
            {"a national set", "\033(K[", {"\u00c4"}},
            {"LS2 with G2 the line set", "\033*0\033nq", {"\u2500"}},
            {"SS3 takes G3 for one character", "\033+0\033Oqq", {"\u2500q"}},
            {"the supplemental set in GR", "\xe9", {"\u00e9"}},
            {"selective erase spares only protected text",
             "\033[1\"qP\033[0\"q\033[4mU\033[0mX\033[?2K",
             {"P"}},
            {"the 8-bit CSI",
             "abc\x9b"
             "2J",
             {}},
            {"8-bit replies after DECSCL", "\033[62;2\"p\033[c", {}, -1, -1, "\x9b?62;1;6c"},
            {"secondary DA", "\033[>c", {}, -1, -1, "\033[>1;10;0c"},
            {"the printer controller hides text", "\033[5ihidden\033[4iseen", {"seen"}},
            {"what goes to the printer leaves the sets alone", "\033[5i\033(0\016\033[4iq", {"q"}},
            {"and the cursor and the screen", "ab\033[5i\r\n\033[5;5H\033[2J\033[4ic", {"abc"}, 0, 3},
            {"the 8-bit form ends it too",
             "\x9b"
             "5i\016\x9b"
             "4iq",
             {"q"}},
        });
}

// A step that puts the default sets back (the VT100 level, DECRC with nothing saved, leaving VT52
// mode) also puts G0 back in GL: an earlier shift out would otherwise show all later text as line
// drawing that the host never asked for.
TEST(VT220, ResetStepsTakeGlBackToG0) {
    // The letter "q" is the probe, as it shows as a horizontal line in the line-drawing set. Each
    // of the first four inputs shifts to G1 and then triggers a reset that makes G1 the line set
    // again; if GL still pointed to G1, the text would come out as lines. The last row checks that
    // the reset leaves G1 usable: SO gives the line, SI the letter.
    expect_screens(MV_EMUL_VT220,
                   {
                       {"the VT100 level after a shift out into ASCII", "\033)B\016\033[61\"pq", {"q"}},
                       {"the keyboard test's VT100 part after the shift-out test",
                        "\033)B\033(B\016\033[61\"p\033[23;1H\033[62;1\"p\033 GPush", below(22, "Push")},
                       {"DECRC with nothing saved after a shift out into ASCII", "\033)B\016\0338q", {"q"}},
                       {"leaving VT52 mode after a shift out made in it", "\033[?2l\016\033<q", {"q"}},
                       {"a later SO still takes the line set", "\033)B\016\033[61\"p\016q\017q", {"\u2500q"}},
                   });
}

TEST(Linux, ConsoleSequences) {
    // Here 0x9b is a printable character of the code page and not a control, unlike in the VT220
    // table. A palette entry has no terminator, so the parser must count exactly seven digits
    // after "P"; one too many would swallow the "x".
    expect_screens(
        MV_EMUL_LINUX,
        {
            {"bytes from 0x80 read the code page", "\xc9\xcd\xbb", {"\u2554\u2550\u2557"}},
            {"the 8-bit CSI prints",
             "\x9b"
             "2J",
             {"\u00a22J"}},
            {"CAN in text prints an arrow", "a\030b", {"a\u2191b"}},
            {"a palette entry ends by its length", "\033]P0123456x", {"x"}},
            {"a palette reset ends at once", "\033]Rx", {"x"}},
            {"save and restore the position", "\033[3;5H\033[s\033[10;1H\033[ux", {"", "", pad(4) + "x"}},
        });
    start_screen(MV_EMUL_LINUX);
    // These sequences end in "]", which must be taken as the final byte and not as the start of a
    // string. The first sets the bell's frequency, the second its duration.
    feed("\033[10;440]\033[11;100]");
    EXPECT_EQ(vt100_bell_tone().frequency, 440);
    EXPECT_EQ(vt100_bell_tone().duration, 100);
    feed("\033[11;999999999]");
    // A host could otherwise ask for a tone that goes on for days; the duration is capped.
    EXPECT_LE(vt100_bell_tone().duration, 2000);
    // In this emulation 38 alone switches underlining on, whereas for xterm it introduces an
    // extended colour. The bell sequences printed nothing, so the "u" lands in the first cell.
    feed("\033[38mu");
    EXPECT_TRUE(cell_bits(screen_row(0).cells[0].attr) & MV_A_UNDERLINE);
}

TEST(Xterm, ModesAndResets) {
    // Expected result of the huge repeat. One "a" and at most 100 * 24 = 2400 repeats make 2401
    // characters: 2400 fill the screen, and the last one scrolls it and starts the bottom row.
    auto filled_then_a = full(23, std::string(100, 'a'));
    filled_then_a.push_back("a");
    // Tab stops at 0 and 8 explain the CBT row: from column 9 it goes back to 8 for "x", then from
    // 9 over 8 to 0 for "y". Scrolling up and then down by two brings blank rows in at the top,
    // not the "1" that left.
    expect_screens(
        MV_EMUL_XTERM,
        {
            {"tertiary DA", "\033[=c", {}, -1, -1, "\033P!|00010203\033\\"},
            {"REP repeats the last character", "a\033[3b", {"aaaa"}},
            {"ECH erases at the cursor", "abcdef\033[1;2H\033[2X", {"a  def"}},
            {"CBT goes back to the last stop", "\033[10G\033[Zx\033[2Zy", {"y" + pad(7) + "x"}},
            {"SU and SD scroll the region", "1\r\n2\r\n3\033[S\033[2T", {"", "", "2", "3"}},
            {"the alternate screen pushes the screen away and restores the cursor",
             "abc\033[?1049h\033[?1049lx",
             {"   x"},
             0,
             4},
            {"DECSTR keeps the screen and the cursor", "\033[5;10rabc\033[!pdef", {"abcdef"}, 0, 6},
            {"a huge repeat is bounded by the screen", "a\033[999999999999b", filled_then_a, 23, 1},
        },
        100, 24);
    start_screen(MV_EMUL_XTERM, 100, 24);
    // Mode 3 reset asks for 80 columns, but the width stays that of the window, so 95 characters
    // fit on one row without wrapping.
    feed("\033[?3l" + std::string(95, 'x'));
    EXPECT_EQ(screen_text(), (std::vector<std::string>{std::string(95, 'x')}));  // the whole window is usable
    // A soft reset has to widen the region to the whole window again, rows 0 to 23, and leave no
    // right margin behind.
    feed("\033[5;10r\033[!p");
    EXPECT_EQ(mv_status.scroll_region_top, 0);
    EXPECT_EQ(mv_status.scroll_region_bottom, 23);
    EXPECT_EQ(mv_emulation_right_margin, -1);
}

TEST(VT100Family, TheHostHidesAndShowsTheCursorAtOnceWhereTheModeExists) {
    struct row {
        emulation_type emulation;
        std::string shown;  // what the terminal's cursor did, "h" hidden, "s" shown
    };
    for (const auto& [emulation, shown] : std::vector<row>{
             {MV_EMUL_VT100, ""},
             {MV_EMUL_VT102, ""},
             {MV_EMUL_VT220, "hsh"},
             {MV_EMUL_LINUX, "hsh"},
             {MV_EMUL_LINUX_UTF8, "hsh"},
             {MV_EMUL_XTERM, "hsh"},
             {MV_EMUL_XTERM_UTF8, "hsh"},
         }) {
        start_screen(emulation);
        // Hides, shows and hides again, so a terminal that knows the mode ends up hidden with
        // "hsh" recorded. The exact match relies on start_screen clearing the record after its own
        // reset.
        feed("\033[?25l\033[?25h\033[?25l");
        EXPECT_EQ(recorded.cursor, shown) << emulation;
        // An empty record means that the emulation ignores the mode, so the cursor must still be
        // visible.
        EXPECT_EQ(mv_status.visible_cursor, shown.empty()) << emulation;
        feed("\033c");  // a reset shows it again
        EXPECT_TRUE(mv_status.visible_cursor) << emulation;
        // The reset shows the cursor even where it was never hidden, so the VT100 and VT102 record
        // an "s" here as well.
        EXPECT_TRUE(recorded.cursor.ends_with('s')) << emulation;
    }
}

TEST(VT100Family, CsiSAndCsiUShareTheSavedPositionOfDecsc) {
    // ESC 7 and CSI s write to one saved position, so whichever came last decides where either
    // restore goes. Colours are saved by ESC 7 alone.
    expect_screens(
        MV_EMUL_XTERM,
        {
            {"CSI u returns to where ESC 7 saved", "\033[3;4H\0337\033[H\033[ux", {"", "", "   x"}},
            {"ESC 8 returns to where CSI s saved", "\033[5;6H\033[s\033[H\0338x", {"", "", "", "", "     x"}},
            {"CSI s saves only the position", "\033[31m\0337\033[32m\033[2;2H\033[s\033[H\0338x", {"", " x"}},
        });
    // The table compares text and cursor but not colours, so its last input is sent again. The
    // position comes from CSI s, the second cell of the second row, and the red from the earlier
    // ESC 7, not the green in force at CSI s.
    start_screen(MV_EMUL_XTERM);
    feed("\033[31m\0337\033[32m\033[2;2H\033[s\033[H\0338x");
    EXPECT_EQ(cell_foreground(screen_row(1).cells[1].attr), MV_COLOR_RED);
}

TEST(VT100Family, AnEndlessOscStringCountsWithoutOverflow) {
    for (emulation_type emulation : {MV_EMUL_XTERM, MV_EMUL_LINUX}) {
        start_screen(emulation);
        feed("\033]0;");
        // As after 2^31 bytes of one string, too many to send in a test.
        vt.string_length = std::numeric_limits<int>::max();
        // One more increment of the counter would overflow a signed int, which is undefined
        // behaviour in C++. The "x" proves that the bell character still ends the string and that
        // text is printed again.
        feed("more title\ax");
        EXPECT_EQ(row_text(0), "x") << emulation;
    }
}

TEST(Xterm, MarkedSequencesAndExtendedColoursLeaveAttributesAlone) {
    struct attr_case {
        const char* name;
        const char* input;
        cell_attr expected;
    };
    // Read once as the base for the expected values, so that they follow whatever the normal
    // colour is.
    cell_attr normal = mv_normal_color;
    // The numbers inside the colour sequences are chosen to show up if misread: on their own, 5
    // would mean blinking, and 1, 4 and 7 bold, underlined and reversed. After 38;5;200 the parser
    // has to resume with the next parameter, so the 1 there does mean bold.
    const attr_case cases[] = {
        {"CSI > 4 ; 2 m is not SGR", "\033[>4;2mx", normal},
        {"CSI ? 5 m is not SGR", "\033[?5mx", normal},
        {"256 colours are passed over", "\033[38;5;5mx", normal},
        {"direct colours are passed over", "\033[48;2;1;4;7mx", normal},
        {"what follows them is read", "\033[38;5;200;1mx", normal | MV_A_BOLD},
        {"bold red on blue", "\033[1;31;44mx", make_cell_attr(MV_A_BOLD, MV_COLOR_RED, MV_COLOR_BLUE)},
        {"39 and 49 return to the normal colours", "\033[31;44;39;49mx", normal},
        {"protected text is not underlined", "\033[1\"qx", normal | MV_A_PROTECT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting over for each case keeps the attributes of one from leaking into the next and
        // puts the "x" into the first cell.
        start_screen(MV_EMUL_XTERM);
        feed(c.input);
        EXPECT_EQ(screen_row(0).cells[0].attr, c.expected);
    }
    start_screen(MV_EMUL_VT102);
    // Without colour support 31 and 44 are ignored, but the bold in the same sequence still
    // applies.
    mv_status.vt100_color = false;
    feed("\033[1;31;44mx");
    EXPECT_EQ(screen_row(0).cells[0].attr, normal | MV_A_BOLD);
}

TEST(XtermUtf8, TextThatIsNotAscii) {
    // The cursor column shows the width: three after two é and a "t", but only two after "e", a
    // combining mark and "x". When a byte breaks off a sequence, the broken part becomes one
    // replacement character and the new byte is read afresh, so the "A" survives. At column 80 a
    // wide character lacks its second cell, so it moves to the next row as a whole.
    expect_screens(
        MV_EMUL_XTERM_UTF8,
        {
            {"two bytes", "\xc3\xa9t\xc3\xa9", {"\u00e9t\u00e9"}, 0, 3},
            {"a wide character takes two columns", "\xe4\xb8\xadx", {"\u4e2dx"}, 0, 3},
            {"a combining mark takes none", "e\xcc\x81x", {"e\u0301x"}, 0, 2},
            {"an emoji takes two", "\xf0\x9f\x98\x80|", {"\U0001F600|"}, 0, 3},
            {"a bad byte does not swallow the next",
             "\xc3"
             "A\xff"
             "B",
             {"\ufffdA\ufffdB"}},
            {"a title that is not ASCII stays in the string", "\033]0;h\xc3\xa9llo\007ok", {"ok"}},
            {"so does a DCS string", "\033P1$r\xc3\xa9\033\\ok", {"ok"}},
            {"a wide character at the margin wraps first", "\033[1;80H\xe4\xb8\xad", {"", "\u4e2d"}, 1, 2},
        });
}

TEST(VT100Keys, SequencesFollowTheModes) {
    // The checks up to the table build on one another: each feed changes modes that the following
    // ones rely on, so their order matters.
    start_screen(MV_EMUL_VT102);
    EXPECT_EQ(vt100_keystroke(MV_KEY_UP), L"\033[A");
    feed("\033[?1h");
    EXPECT_EQ(vt100_keystroke(MV_KEY_UP), L"\033OA");
    // All three encoders read the same cursor-key mode, although the VT102 is the emulation in
    // use.
    EXPECT_EQ(linux_keystroke(MV_KEY_UP), L"\033OA");
    EXPECT_EQ(xterm_keystroke(MV_KEY_UP), L"\033OA");
    EXPECT_EQ(vt100_keystroke(MV_KEY_HOME), L"\033OH");
    feed("\033c");
    EXPECT_EQ(vt100_keystroke(MV_KEY_UP), L"\033[A");
    EXPECT_EQ(vt100_keystroke(MV_KEY_PAD0 + 5), L"5");
    feed("\033=");
    // Application keypad digits run from "p" for 0 to "y" for 9, so 5 gives "u". The middle key of
    // the keypad without digits sends the same.
    EXPECT_EQ(vt100_keystroke(MV_KEY_PAD0 + 5), L"\033Ou");
    EXPECT_EQ(vt100_keystroke(MV_KEY_B2), L"\033Ou");
    // VT52 mode replaces the prefixes but leaves the keypad in application mode, so 5 sends ESC ?
    // u here and ESC O u again once the mode is left.
    feed("\033[?2l");
    EXPECT_EQ(vt100_keystroke(MV_KEY_F1), L"\033P");
    EXPECT_EQ(vt100_keystroke(MV_KEY_PAD0 + 5), L"\033?u");
    EXPECT_EQ(vt100_keystroke(MV_KEY_UP), L"\033A");
    // Leaving VT52 mode gives the VT100 keyboard, with its cursor keys in application mode.
    feed("\033<");
    EXPECT_EQ(vt100_keystroke(MV_KEY_UP), L"\033OA");
    EXPECT_EQ(vt100_keystroke(MV_KEY_F1), L"\033OP");
    EXPECT_EQ(vt100_keystroke(MV_KEY_PAD0 + 5), L"\033Ou");

    struct key_case {
        std::optional<std::wstring> (*encode)(int);
        int key;
        // An empty string and nullopt are different results, and the table has one of each, so the
        // comparison must not treat them alike.
        std::optional<std::wstring> sent;
    };
    start_screen(MV_EMUL_XTERM);
    // Function keys above 12 stand for modified ones. On the VT100 keyboard F17 is 12 + 5, so it
    // sends the number 15 of F5 with modifier 2, and F36 is 24 + 12, so it sends the 24 of F12
    // with modifier 5. The Linux keyboard instead has numbers of its own, such as 28 for F15.
    const key_case keys[] = {
        {vt100_keystroke, MV_KEY_F0 + 5, L"\033Ot"},   {vt100_keystroke, MV_KEY_F0 + 17, L"\033[15;2~"},
        {vt100_keystroke, MV_KEY_F36, L"\033[24;5~"},  {vt100_keystroke, MV_KEY_SDC, L"\033[3;2~"},
        {linux_keystroke, MV_KEY_F1, L"\033[[A"},      {linux_keystroke, MV_KEY_F0 + 15, L"\033[28~"},
        {linux_keystroke, MV_KEY_F0 + 29, L""},        {linux_keystroke, MV_KEY_HOME, L"\033[1~"},
        {xterm_keystroke, MV_KEY_F0 + 5, L"\033[15~"}, {xterm_keystroke, MV_KEY_F13, L"\033[1;2P"},
        {xterm_keystroke, MV_KEY_SR, L"\033[1;2A"},    {xterm_keystroke, MV_KEY_END, L"\033[F"},
        {vt100_keystroke, MV_KEY_SR, std::nullopt},    {xterm_keystroke, MV_KEY_PAD_PLUS, L"+"},
    };
    for (const auto& k : keys) EXPECT_EQ(k.encode(k.key), k.sent) << k.key;

    mv_status.hard_backspace = true;
    EXPECT_EQ(vt100_keystroke(MV_KEY_BACKSPACE), L"\b");
    EXPECT_EQ(xterm_keystroke(MV_KEY_BACKSPACE), L"\b");
    // Only the emulation field changes, without a new start_screen, so hard_backspace is still
    // true when the key is encoded.
    mv_status.emulation = MV_EMUL_VT220;
    EXPECT_EQ(vt100_keystroke(MV_KEY_BACKSPACE), L"\x7f");  // whatever hard_backspace says
}

}  // namespace
