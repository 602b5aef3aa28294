/*
 * Feeds received bytes and typed keys to the console, then looks at the screen cells, the status
 * line, the scrollback and the dumped files. The fixture gives every test a cleared 80-column
 * screen of 25 rows, one of them for the status line, so the session has 24. Tests that show text
 * choose the emulation first and then reset it, so the bytes are read under the right rules. Line
 * numbers count from the start of the scrollback, which makes the line count less 24 the top row
 * of the screen.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "core/keys.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/emulation.h"
#include "emulation/screen.h"
#include "link/child.h"
#include "outside.h"
#include "platform/files.h"
#include "support/scratch.h"
#include "terminal/console.h"
#include "terminal/incoming.h"
#include "terminal/screen_dump.h"
#include "terminal/scrollback_viewer.h"
#include "ui/screen.h"

namespace {
struct Console : testing::Test {
    void SetUp() override {
        std::setlocale(LC_ALL, "C.UTF-8");
        mv_status = {};
        HEIGHT = 25;
        WIDTH = 80;
        STATUS_HEIGHT = 1;
        // The size is set before the buffer is cleared, so the empty lines are made for this
        // screen and not for one left by another test.
        set_screen_size(25, 80, 1);
        clear_screen_buffer();
        notices.clear();
        bytes_sent.clear();
    }
    void TearDown() override { child_hang_up(); }
};

void show(std::string_view text) {
    // The incoming side takes a pointer to bytes it may change, so the text is copied into a
    // string that can be written to.
    std::string bytes(text);
    console_process_incoming_data({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
}

std::size_t feed(std::string bytes) {
    return console_process_incoming_data({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
}
}  // namespace

TEST_F(Console, DownloadsAreRecognisedByTheirFirstBytesAcrossReads) {
    struct row {
        const char* what;
        std::string bytes;
        bool zmodem, kermit;
    };
    const std::string send_init = std::string("\001") + "x S~* @-#";
    // In the broken match the third star comes where a B is due. That star is used up by the
    // failure, so the fourth counts as the first of a new header, and the next byte is no second
    // star. The rest therefore never completes a match.
    for (const auto& [what, bytes, zmodem, kermit] : std::vector<row>{
             {"a ZRQINIT header", "**\030B0000000000", true, false},
             {"any byte in the third place", "**XB0000000000", true, false},
             {"a broken match does not restart on the byte that broke it", "**\030**\030B0000000000", false,
              false},
             {"a Kermit Send-Init", send_init, false, true},
             {"a Send-Init with another EOL", std::string("\001") + "x S~* @.#", false, false},
         }) {
        // The matchers remember their progress from one byte to the next, so a half-finished match
        // from the row before has to be dropped.
        zmodem_autostart_reset();
        kermit_autostart_reset();
        mv_status.zmodem_autostart = mv_status.kermit_autostart = true;
        bool z = false, k = false;
        for (char byte : bytes) {
            auto b = static_cast<std::uint8_t>(byte);
            // Once a match is found, the || stops further calls, so the bytes after it are not fed
            // to that matcher and cannot undo the result.
            z = z || zmodem_autostart_check(b);
            k = k || kermit_autostart_check(b);
        }
        EXPECT_EQ(z, zmodem) << what;
        EXPECT_EQ(k, kermit) << what;
    }

    zmodem_autostart_reset();
    mv_autostart_suppressed = true;
    // This is the header that matched in the first row, with the autostart setting still on, so
    // only the suppression can hold it back.
    for (char byte : std::string("**\030B0000000000")) EXPECT_FALSE(zmodem_autostart_check(byte));
    // The flag is not part of mv_status, so SetUp would not clear it for the next test.
    mv_autostart_suppressed = false;
}

TEST_F(Console, ReceivedBytesPassTheStripAndReachTheScreen) {
    mv_status.emulation = MV_EMUL_XTERM_UTF8;
    reset_emulation();
    mv_program_state = MV_STATE_CONSOLE;
    EXPECT_EQ(feed("caf\xC3\xA9 \xE4\xB8\xAD\r\n"), 0u);
    mv_status.strip_8th_bit = true;
    EXPECT_EQ(feed("\xC1\xC2"), 0u);  // 'A' and 'B' with bit 7 set
    mv_status.strip_8th_bit = false;
    // The received text ended its line, so it stands on the top row while the stripped letters
    // stand on the current line. In the top row é is at column 3, and after a blank the wide
    // character starts at column 5.
    const auto& first = scrollback_line_at(scrollback_line_count() - 24);
    EXPECT_EQ(first.cells[3].ch, U'é');
    EXPECT_EQ(first.cells[5].ch, U'中');
    EXPECT_EQ(current_line().cells[0].ch, U'A');
    EXPECT_TRUE(mv_screen_dirty);
}

TEST_F(Console, SplitScreenSendsWholeTypedLines) {
    std::string why;
    ASSERT_TRUE(child_connect({"sh", "-c", "cat >/dev/null"}, {}, 24, 80, why)) << why;
    mv_status.online = true;
    mv_status.emulation = MV_EMUL_XTERM_UTF8;
    toggle_split_screen();
    // The caret and the M are typed as two characters and stay two in the queue; they become one
    // carriage return only when the line is sent. 0xE9 is é.
    for (int key : {int('l'), int('s'), int('^'), int('M'), 0xE9}) split_screen_key(key, 0);
    // Function and arrow keys must add nothing to the typed line.
    split_screen_key(MV_KEY_F1, 0);
    split_screen_key(MV_KEY_UP, 0);
    EXPECT_EQ(split_screen_queue(), U"ls^Mé");
    split_screen_key(MV_KEY_BACKSPACE, 0);
    split_screen_key('x', 0);
    split_screen_key('\r', 0);
    // Backspace took away the é and the x followed, so the queue held ls^Mx. The \r between s and
    // x comes from ^M, and Enter itself sends nothing after the x.
    EXPECT_EQ(bytes_sent, (std::vector<std::string>{"l", "s", "\r", "x"}));
    EXPECT_TRUE(split_screen_queue().empty());
    for (int i = 0; i < 300; ++i) split_screen_key('z', 0);
    // The line is full at 254 characters; the other 46 key presses are dropped and do not push out
    // earlier ones.
    EXPECT_EQ(split_screen_queue().size(), 254u);
    toggle_split_screen();
    EXPECT_FALSE(mv_status.split_screen);
}

TEST_F(Console, TheStatusLineTellsTheStateOfTheSession) {
    mv_status.emulation = MV_EMUL_XTERM_UTF8;
    mv_status.online = true;
    mv_status.doorway = MV_DOORWAY_MIXED;
    mv_status.method = MV_DIAL_METHOD_LOCAL;
    // Only the beginning is compared, so the rest of the line may change without breaking the
    // test.
    EXPECT_TRUE(status_line_text().starts_with(" X_UTF8  MIXED   [ALT-Z]-Menu LOCAL")) << status_line_text();
    mv_status.online = false;
    mv_status.doorway = MV_DOORWAY_FULL;
    mv_status.status_line_info = 1;
    EXPECT_TRUE(status_line_text().starts_with(" doorway DEC")) << status_line_text();
}

TEST_F(Console, FindMarksEveryOccurrenceWithoutRegardToCase) {
    mv_status.emulation = MV_EMUL_XTERM_UTF8;
    reset_emulation();
    show("one abc ABC\r\nnothing\r\naaaa\r\n");
    // The row holds two matches, at columns 4 to 6 and 8 to 10, and the result is still 1. Column
    // 7 is the blank between them and must stay unmarked.
    EXPECT_EQ(scrollback_search(L"ABC"), 1);
    std::int64_t line = scrollback_line_count() - 24;
    EXPECT_TRUE(scrollback_marked(line, 4));
    EXPECT_TRUE(scrollback_marked(line, 10));
    EXPECT_FALSE(scrollback_marked(line, 7));
    EXPECT_EQ(scrollback_search(L"aaa"), 1);  // overlapping occurrences mark the whole run
    // In aaaa the matches start at columns 0 and 1. Column 3 belongs to the second alone, so it is
    // marked only if the search goes on inside the first match.
    EXPECT_TRUE(scrollback_marked(line + 2, 3));
    EXPECT_EQ(scrollback_search(L"missing"), 0);
}

TEST_F(Console, DumpsWriteTheScreenAsTextOrHtmlAndReportWhatCannotBeWritten) {
    scratch_directory dir;
    mv_status.emulation = MV_EMUL_XTERM_UTF8;
    reset_emulation();
    show("a<b&\xC3\xA9\r\n");
    auto html = (dir.path / "dump.html").string();
    ASSERT_TRUE(screen_dump(html, MV_CAPTURE_TYPE_HTML));
    std::string text = read_file(html).value_or("");
    EXPECT_TRUE(text.starts_with("<html>\n\n<!-- * - * Mivro 1.0beta Screen Dump Generated ")) << text;
    EXPECT_NE(text.find("a&lt;b&amp;&#233;&nbsp;&nbsp;"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n</html>\n"));

    auto plain = (dir.path / "dump.txt").string();
    ASSERT_TRUE(save_scrollback(plain, MV_CAPTURE_TYPE_NORMAL, true));
    text = read_file(plain).value_or("");
    // A saved row keeps its full width: five characters and 75 blanks make 80 columns.
    EXPECT_NE(text.find("a<b&é" + std::string(75, ' ') + "\n"), std::string::npos) << text;

    EXPECT_FALSE(screen_dump("/dev/full", MV_CAPTURE_TYPE_NORMAL));
    EXPECT_FALSE(save_scrollback((dir.path / "no" / "such").string(), MV_CAPTURE_TYPE_NORMAL, false));
    // The two failed writes, one on a full device and one in a directory that does not exist, must
    // leave one notice each.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("No space left on device"), std::string::npos) << notices[0];
}
