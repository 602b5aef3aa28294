/*
 * Writes captures and session logs into a scratch directory, then reads the files back and checks
 * their text. The fixture clears the shared status and the collected notices before each test and
 * stops both writers after it, so an open file does not carry over into the next test. Files are
 * compared by their start, a piece of the body and their end, which leaves the text after
 * "Generated " free to vary. Failures are judged by the notices they leave.
 */
#include "terminal/capture.h"

#include <gtest/gtest.h>

#include <clocale>

#include "core/session_log.h"
#include "core/status.h"
#include "emulation/screen.h"
#include "outside.h"
#include "platform/files.h"
#include "support/scratch.h"

namespace {
struct Capture : testing::Test {
    scratch_directory dir;
    void SetUp() override {
        std::setlocale(LC_ALL, "C.UTF-8");
        mv_status = {};
        notices.clear();
    }
    // This runs even when an ASSERT has left the test body early, so a capture or log still open
    // at that point is stopped here.
    void TearDown() override {
        stop_capture();
        stop_logging();
    }
    std::string path(const char* name) { return (dir.path / name).string(); }
    std::string contents(const char* name) { return read_file(dir.path / name).value_or("<unreadable>"); }
};

// Characters as the screen reports them, each at its column; a wide one takes two.
void print(std::u32string_view text, int first_column = 0) {
    int column = first_column;
    for (char32_t ch : text) {
        capture_character(ch, 0, column, false);
        // The column must follow the width on the screen: in "a<&é 中!" the wide character stands
        // at column 5 and the exclamation mark at column 7.
        column += ch == U'中' ? 2 : 1;
    }
}
}  // namespace

TEST_F(Capture, EachKindFramesWhatArrivesBetweenItsBanners) {
    struct row {
        capture_type kind;
        std::string begins, body, ends;
    };
    // The same input goes through each kind. NORMAL and ASK expect the same text, HTML expects
    // markup characters, blanks and non-ASCII characters as entities, and RAW expects the bytes
    // given to capture_raw.
    for (const auto& [kind, begins, body, ends] : std::vector<row>{
             {MV_CAPTURE_TYPE_NORMAL, "* - * Mivro 1.0beta Capture Generated ", "a<&é 中!\n  x",
              " END * - *\n"},
             {MV_CAPTURE_TYPE_ASK, "* - * Mivro 1.0beta Capture Generated ", "a<&é 中!\n  x", " END * - *\n"},
             {MV_CAPTURE_TYPE_HTML, "<html>\n\n<!-- * - * Mivro 1.0beta Capture Generated ",
              "a&lt;&amp;&#233;&nbsp;&#20013;!\n&nbsp;&nbsp;x", " END * - * -->\n\n</html>\n"},
             {MV_CAPTURE_TYPE_RAW, "* - * Mivro 1.0beta Capture Generated ", "\033[1mraw\r\n\377",
              " END * - *\n"},
         }) {
        SCOPED_TRACE(kind);
        // The file of the previous kind is removed, so its text cannot satisfy the checks of this
        // one.
        std::filesystem::remove(dir.path / "cap.txt");
        mv_status.capture_kind = kind;
        ASSERT_TRUE(start_capture(path("cap.txt")));
        // A second start while a capture is open may not open another file: the check fails only
        // if the call reports success and other.txt exists as well.
        EXPECT_FALSE(start_capture(path("other.txt")) && std::filesystem::exists(dir.path / "other.txt"));
        if (kind == MV_CAPTURE_TYPE_RAW) {
            // The carriage return and the byte 0xFF are there to show that raw bytes are neither
            // decoded nor translated.
            std::string bytes = "\033[1mraw\r\n\377";
            capture_raw({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        }
        print(U"a<&é 中!");
        capture_line_end();
        // Nothing is printed at columns 0 and 1 of this line, so the expected body has two blanks,
        // or two &nbsp; entities, in front of the x.
        print(U"x", 2);
        stop_capture();
        // The second call covers stopping when no capture is open any more.
        stop_capture();
        std::string text = contents("cap.txt");
        EXPECT_TRUE(text.starts_with(begins)) << text;
        EXPECT_NE(text.find(body), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(ends)) << text;
    }
}

TEST_F(Capture, AnHtmlCaptureWritesItsFirstColourChange) {
    const cell_attr red = make_cell_attr(MV_A_NORMAL, MV_COLOR_RED, MV_COLOR_BLACK);
    mv_current_color = make_cell_attr(MV_A_NORMAL, MV_COLOR_WHITE, MV_COLOR_BLACK);
    capture_character(U'x', red, 0, false);  // before the capture: nothing to compare with
    mv_status.capture_kind = MV_CAPTURE_TYPE_HTML;
    ASSERT_TRUE(start_capture(path("cap.html")));
    capture_character(U'r', red, 0, false);
    capture_character(U'w', mv_current_color, 1, false);
    stop_capture();
    std::string text = contents("cap.html");
    // A colour change closes the open font element and starts the next. The expected text runs
    // from the red element through the r into the white one, so a missing first change or anything
    // extra between the two breaks the match.
    const std::string font = "</font><font style=\"color: ";
    EXPECT_NE(text.find(font +
                        "#AB0000; background-color: #000000; text-decoration: none; "
                        "font-weight: normal\">r" +
                        font + "#ABABAB;"),
              std::string::npos)
        << text;
}

TEST_F(Capture, AFileThatCannotBeWrittenIsReportedOnceAndStops) {
    EXPECT_FALSE(start_capture(path("no/such/dir/cap.txt")));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("for writing: No such file or directory"), std::string::npos) << notices[0];

    notices.clear();
    mv_status.capture_kind = MV_CAPTURE_TYPE_NORMAL;
    // /dev/full can be opened but fails its writes with "no space left". The error may show at the
    // start or only when buffered text is written out, so both outcomes are accepted here.
    ASSERT_TRUE(start_capture("/dev/full") || !notices.empty());
    // This is 170,000 characters, far more than a usual stream buffer holds, yet the failure must
    // be reported once and not again for later characters.
    for (int i = 0; i < 10000; ++i) print(U"filling the disk ");
    stop_capture();
    EXPECT_FALSE(mv_status.capture);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("No space left on device"), std::string::npos) << notices[0];

    notices.clear();
    // Unlike the capture above, the log must notice the failed write within the call that starts
    // it.
    EXPECT_FALSE(start_logging("/dev/full"));
    EXPECT_FALSE(mv_status.logging);
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(Capture, TheSessionLogKeepsLinesBetweenItsBannersAndNothingAfter) {
    ASSERT_TRUE(start_logging(path("log.txt")));
    session_log("CONNECTION ESTABLISHED: %s\n", "Local shell");
    stop_logging();
    session_log("dropped\n");
    std::string text = contents("log.txt");
    EXPECT_TRUE(text.starts_with("* - * Mivro 1.0beta Log Generated ")) << text;
    // The search begins at the closing bracket, so whatever precedes it on the line is not
    // compared.
    EXPECT_NE(text.find("] CONNECTION ESTABLISHED: Local shell\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(" END * - *\n")) << text;
    EXPECT_EQ(text.find("dropped"), std::string::npos);
}
