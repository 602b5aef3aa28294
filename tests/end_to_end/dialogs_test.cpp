// The dialogs on a real terminal, driven from the keyboard.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "support/tmux.h"

namespace {
// Each dialog runs in UI_DRIVER inside a tmux session, where keys go in and the screen is read
// back; once the dialog ends, a "result:" line shows what it returned. The driver's path goes in
// front of the arguments, whose first word picks the dialog. A test waits for the text that proves
// one step done before it sends the keys of the next. ASSERT guards the steps that later ones
// depend on, and EXPECT the outcomes.
tmux_session open_dialog(std::vector<std::string> arguments, tmux_options options = {}) {
    arguments.insert(arguments.begin(), UI_DRIVER);
    return tmux_session(arguments, options);
}
}  // namespace

// No key is sent, so the dialog has to end by its own timer, and -1 is the result that stands for
// no key.
TEST(Dialogs, ATimedNoticeClosesByItselfWhileKeysBlock) {
    auto session = open_dialog({"notice", "1"});
    ASSERT_TRUE(session.wait_for("Phone book saved")) << session.screen_text();
    EXPECT_TRUE(session.wait_for(" Status ")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("result: -1")) << session.screen_text();
}

TEST(Dialogs, ANoticeWiderThanTheScreenGoesOnMoreLinesAndKeepsItsEnd) {
    auto session = open_dialog({"long-notice"}, {.width = 80, .height = 24, .environment = {}});
    // The border bar in front of the text shows that this part begins a line of its own, so the
    // notice was wrapped and not cut at the screen's edge.
    ASSERT_TRUE(session.wait_for("\u2502 for writing: No such file or directory")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("\u2502 Error opening file")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("xxxx.pl\" \u2502")) << session.screen_text();
    session.press("Enter");
    // 13 is the carriage return that Enter sends.
    EXPECT_TRUE(session.wait_for("result: 13")) << session.screen_text();
}

TEST(Dialogs, ANoticeOfLinesWrapsALineTooWideAndAWordWiderThanTheScreen) {
    auto session = open_dialog({"text-notice"});
    ASSERT_TRUE(session.wait_for("\u2502 Error opening file")) << session.screen_text();
    // The long path has no space to break at, so it starts on a fresh line and is split inside the
    // word; the next check finds its end still there.
    EXPECT_TRUE(session.wait_for("\u2502 \"/home/somebody/xxxx")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("mivrorc.txt\" for reading: Not a directory")) << session.screen_text();
}

TEST(Dialogs, AQuestionTakesOnlyItsKeys) {
    auto session = open_dialog({"question"});
    ASSERT_TRUE(session.wait_for("Hang up? (Y/N)")) << session.screen_text();
    // None of these keys may answer the question. If one did, the result would be its code and not
    // 78, which is "N".
    session.type(" x");
    session.press("Enter");
    session.press("KPEnter");
    session.type("N");
    EXPECT_TRUE(session.wait_for("result: 78")) << session.screen_text();
}

TEST(Dialogs, SerialParametersFromTheKeyboard) {
    auto session = open_dialog({"params"});
    ASSERT_TRUE(session.wait_for("CURRENT:   9600 8N1")) << session.screen_text();
    session.type("t");  // mark parity brings 7 data bits
    ASSERT_TRUE(session.wait_for("CURRENT:   9600 7M1")) << session.screen_text();
    session.type("kbp");  // 8 data bits cannot go with mark parity
    ASSERT_TRUE(session.wait_for("CURRENT:   1200 7M2")) << session.screen_text();
    session.press("Enter");
    // The fields are places in the lists of choices, not the values: 1200 7M2 reads as baud 1,
    // parity 3, data 1, stop 1. The leading 1 says that the choice was taken.
    EXPECT_TRUE(session.wait_for("result: 1 baud 1 parity 3 data 1 stop 1")) << session.screen_text();

    auto cancelled = open_dialog({"params"});
    ASSERT_TRUE(cancelled.wait_for("CURRENT:   9600 8N1")) << cancelled.screen_text();
    cancelled.type("js");
    ASSERT_TRUE(cancelled.wait_for("CURRENT: 230400 8E1")) << cancelled.screen_text();
    cancelled.press("Escape");
    // Escape drops the 230400 8E1 that was on screen. The result is the 9600 8N1 the dialog opened
    // with, baud 4 and zeros, after a leading 0 for cancelled.
    EXPECT_TRUE(cancelled.wait_for("result: 0 baud 4 parity 0 data 0 stop 0")) << cancelled.screen_text();
}

TEST(Dialogs, APathThatIsNotAsciiIsEditedAndTaken) {
    auto session = open_dialog({"path"});
    ASSERT_TRUE(session.wait_for("Download File")) << session.screen_text();
    // The name goes in as UTF-8 with two letters too many: the first deletion takes Y, the second
    // X, and the "t" typed next completes ".txt".
    session.type("r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5.txXY");
    session.press("BSpace");
    session.press("M-BSpace");  // ESC DEL deletes back in a field as DEL does
    session.type("t");
    ASSERT_TRUE(session.wait_for("> r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5.txt")) << session.screen_text();
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("result: r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5.txt")) << session.screen_text();
}

TEST(Dialogs, TheListenPortWantsANumberOnceChosen) {
    auto session = open_dialog({"port"});
    ASSERT_TRUE(session.wait_for("Choose TCP Listen Port")) << session.screen_text();
    session.type("2");
    session.press("Enter");  // an empty port is no answer
    // The earlier "2" only picked the choice. Had it gone into the field too, the port would read
    // 22323.
    session.type("2323");
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("result: 2323")) << session.screen_text();
}

TEST(Dialogs, TheBatchEntryWindowSavesItsList) {
    auto session = open_dialog({"batch", "."});
    ASSERT_TRUE(session.wait_for("Batch Upload File Entry")) << session.screen_text();
    // The file has to exist before its name is entered, because leaving the field with Down brings
    // up its size.
    std::ofstream(session.home() / "upload.bin") << std::string(3000, 'x');
    session.type((session.home() / "upload.bin").string());
    session.press("Down");
    ASSERT_TRUE(session.wait_for("           3")) << session.screen_text();  // 3000 bytes are 3 kilobytes
    session.press("F10");
    // The list file is read only after the result appears, when the dialog has ended and saved it.
    ASSERT_TRUE(session.wait_for("result: ")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("upload.bin")) << session.screen_text();
    std::ostringstream list;
    list << std::ifstream(session.home() / "mivro" / "batch_upload.txt").rdbuf();
    EXPECT_EQ(list.str(), (session.home() / "upload.bin").string() + "\n");
}

TEST(Dialogs, ADialogThatDoesNotFitSaysSo) {
    auto fits = open_dialog({"batch", "."}, {.width = 80, .height = 24, .environment = {}});
    ASSERT_TRUE(fits.wait_for("Batch Upload File Entry")) << "the tallest dialog fits 80 by 24\n"
                                                          << fits.screen_text();

    auto session = open_dialog({"batch", "."}, {.width = 80, .height = 20, .environment = {}});
    ASSERT_TRUE(session.wait_for("Mivro cannot display this dialog box.")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("at least 80 columns by 25 rows.")) << session.screen_text();
    // Enter closes the notice, and the dialog then ends with no answer, without having been drawn.
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("result: none")) << session.screen_text();

    // Where not even the notice fits, the dialog gives up at once.
    auto tiny = open_dialog({"batch", "."}, {.width = 30, .height = 4, .environment = {}});
    EXPECT_TRUE(tiny.wait_for("result: none")) << tiny.screen_text();
}

TEST(Dialogs, ASignalEndsADialogThatWaitsForAKey) {
    auto session = open_dialog({"params"});
    ASSERT_TRUE(session.wait_for("CURRENT:")) << session.screen_text();
    // Zero stays in place if the file cannot be read, and the check below then stops the test.
    // kill with pid 0 would signal the test's own process group.
    int pid = 0;
    std::ifstream(session.home() / "driver.pid") >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // The signal gives the same result as Escape: a leading 0 and the baud rate the dialog opened
    // with.
    EXPECT_TRUE(session.wait_for("result: 0 baud 4")) << session.screen_text();
}

TEST(Dialogs, ADialogSurvivesResizes) {
    auto session = open_dialog({"question"});
    ASSERT_TRUE(session.wait_for("Hang up? (Y/N)")) << session.screen_text();
    // The screen goes from far smaller to far larger than usual and back while the question is
    // open; it must still take its key. 121 is the small "y", so the letter comes back as typed,
    // not as a capital.
    session.resize(30, 8);
    session.resize(300, 300);
    session.resize(80, 24);
    session.type("y");
    EXPECT_TRUE(session.wait_for("result: 121")) << session.screen_text();
}

TEST(Dialogs, ACharacterByItsNumber) {
    auto decimal = open_dialog({"code"});
    ASSERT_TRUE(decimal.wait_for("Key code: - - -")) << decimal.screen_text();
    decimal.type("256");  // 256 is beyond a byte: the 6 is refused
    ASSERT_TRUE(decimal.wait_for("Key code: 2 5 -")) << decimal.screen_text();
    // The refused 6 leaves 2 and 5 in place, so this digit makes 255, the largest byte. The third
    // digit ends the dialog without Enter.
    decimal.type("5");
    EXPECT_TRUE(decimal.wait_for("result: 255")) << decimal.screen_text();

    auto hexadecimal = open_dialog({"unicode"});
    ASSERT_TRUE(hexadecimal.wait_for("Key code hex: - - - -")) << hexadecimal.screen_text();
    hexadecimal.type("7x");
    hexadecimal.press("BSpace");  // clears what was typed
    // The fourth digit ends the dialog. 00E9 is 14 * 16 + 9 = 233, and a 7 left over from before
    // would have given another number.
    hexadecimal.type("00E9");
    EXPECT_TRUE(hexadecimal.wait_for("result: 233")) << hexadecimal.screen_text();
}

TEST(Dialogs, FindTextTakesTypedAndNumberedCharacters) {
    auto session = open_dialog({"find"});
    ASSERT_TRUE(session.wait_for("Search for >")) << session.screen_text();
    session.type("h\xc3\xa9llo\\");
    ASSERT_TRUE(session.wait_for("h\xc3\xa9llo\\")) << session.screen_text();
    // A plain backslash is text, as typed above; with Alt it opens the window for a character's
    // number. Four digits close that window, and U+263A joins the text as the three bytes e2 98
    // ba.
    session.press("M-\\");
    ASSERT_TRUE(session.wait_for("Key code hex:")) << session.screen_text();
    session.type("263a");
    ASSERT_TRUE(session.wait_for("h\xc3\xa9llo\\\xe2\x98\xba")) << session.screen_text();
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("result: h\xc3\xa9llo\\\xe2\x98\xba")) << session.screen_text();
}

TEST(Dialogs, FormatAndHostModePickers) {
    struct row {
        const char* dialog;
        std::vector<std::string> keys;
        const char* result;
    };
    // Keys are sent one by one because press takes key names such as "Escape". In the host rows
    // the first number tells a choice taken (1) from a cancelled one (0), and types count from
    // zero, so "5" gives type 4.
    for (const auto& [dialog, keys, result] : std::vector<row>{
             {"capture", {"x", "h"}, "result: 2"},
             {"capture", {"Escape"}, "result: 3"},
             {"save", {"r", "N"}, "result: 0"},
             {"host", {"Escape"}, "result: 0 type 2"},
             {"host", {"9", "5"}, "result: 1 type 4"},
         }) {
        auto session = open_dialog({dialog});
        ASSERT_TRUE(session.wait_for("Your Choice ?")) << dialog << "\n" << session.screen_text();
        for (const auto& key : keys) session.press(key);
        EXPECT_TRUE(session.wait_for(result)) << dialog << "\n" << session.screen_text();
    }
}

TEST(Dialogs, TheDirectoryBrowserGoesDownAndChoosesAFile) {
    scratch_directory top;
    std::filesystem::create_directory(top.path / "sub");
    std::ofstream(top.path / "sub" / "inner.txt") << "12345";
    std::ofstream(top.path / ".hidden") << "x";
    std::ofstream(top.path / "b.txt") << "x";
    // The mode is set outright so that the umask has no say in it. 0644 also lets the group and
    // others read, which the column checked below must leave out.
    std::filesystem::permissions(top.path / "b.txt", std::filesystem::perms(0644));
    auto session = open_dialog({"browse", top.path.string()});
    ASSERT_TRUE(session.wait_for("b.txt")) << session.screen_text();
    // The browser's mode column gives the kind and what the owner may read and write, no more.
    EXPECT_NE(session.screen_text().find(" -rw-------"), std::string::npos) << session.screen_text();
    // This absence means something only because "b.txt" has already appeared, so the listing is
    // drawn. F4 then brings in the dot files.
    EXPECT_EQ(session.screen_text().find(".hidden"), std::string::npos) << session.screen_text();
    session.press("F4");
    ASSERT_TRUE(session.wait_for(".hidden")) << session.screen_text();
    // The letter moves to the entry that begins with it, and Enter opens a directory or takes a
    // file. The size in the result is that of "12345", 5 bytes.
    session.type("s");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("inner.txt")) << session.screen_text();
    session.type("i");
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("result: " + (top.path / "sub" / "inner.txt").string() + " size 5"))
        << session.screen_text();
}

// The time is of fixed width, so that every row's mode column stands in the same place.
TEST(Dialogs, TheDirectoryBrowsersRowsKeepTheirColumnsWhateverTheDay) {
    scratch_directory top;
    // One day of one digit and one of two, since a day without its leading zero would shift the
    // columns after it.
    for (int day : {4, 14}) {
        auto path = top.path / ("day" + std::to_string(day));
        std::ofstream(path) << "x";
        std::tm local{};
        // tm_year counts from 1900, so 126 is 2026, and the month left at zero is January. With
        // tm_isdst at -1, mktime itself works out whether summer time applies, so the hour stays 7
        // in any time zone.
        local.tm_sec = 5, local.tm_min = 6, local.tm_hour = 7, local.tm_mday = day, local.tm_year = 126;
        local.tm_isdst = -1;
        const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    auto session = open_dialog({"browse", top.path.string()});
    ASSERT_TRUE(session.wait_for("day14")) << session.screen_text();
    // The spaces around the name keep a match inside a longer word from counting. If no row has
    // it, the empty string makes the checks below fail.
    auto row_of = [&](const std::string& name) {
        for (const auto& row : session.screen())
            if (row.find(" " + name + " ") != std::string::npos) return row;
        return std::string();
    };
    std::string fourth = row_of("day4"), fourteenth = row_of("day14");
    EXPECT_NE(fourth.find("     1  04/Jan/2026 07:06:05 -rw"), std::string::npos) << fourth;
    EXPECT_NE(fourteenth.find("     1  14/Jan/2026 07:06:05 -rw"), std::string::npos) << fourteenth;
    EXPECT_EQ(fourth.find(" -rw"), fourteenth.find(" -rw")) << fourth << "\n" << fourteenth;
}

TEST(Dialogs, APathForADirectoryMustNameOne) {
    scratch_directory top;
    auto session = open_dialog({"directory"});
    ASSERT_TRUE(session.wait_for("Download Directory")) << session.screen_text();
    session.type((top.path / "missing").string());
    session.press("Enter");  // no such directory: the dialog stays
    // Seven is the length of "missing", so what remains is the directory with its slash.
    for (int i = 0; i < 7; ++i) session.press("BSpace");
    session.type("/");
    session.press("Enter");
    // The slash left over and the one typed are both gone from the result. The newline in the
    // pattern makes sure of it, since without it a path with a slash at its end would match too.
    EXPECT_TRUE(session.wait_for("result: " + top.path.string() + "\n")) << session.screen_text();
}

TEST(Dialogs, AnExistingFileIsTakenOnlyWhenTheUserSaysSo) {
    scratch_directory top;
    std::ofstream(top.path / "old.txt") << "keep";
    auto session = open_dialog({"path"});
    ASSERT_TRUE(session.wait_for("Download File")) << session.screen_text();
    session.type(top.path.string());
    session.press("Enter");  // a directory: the browser opens there
    ASSERT_TRUE(session.wait_for("old.txt")) << session.screen_text();
    session.type("o");
    session.press("Enter");  // the file chosen fills the field, and the dialog waits for Enter
    ASSERT_TRUE(session.wait_for("> " + (top.path / "old.txt").string())) << session.screen_text();
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("File exists, overwrite?")) << session.screen_text();
    // Refusing goes back to the dialog with the path still in its field, so Enter alone asks the
    // question again.
    session.type("n");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("File exists, overwrite?")) << session.screen_text();
    session.type("y");
    EXPECT_TRUE(session.wait_for("result: " + (top.path / "old.txt").string())) << session.screen_text();
}

namespace {
// True when a row of `screen_with_colours` keeps one look from its first character to its end.
bool one_look(const std::string& row) {
    // Colour sequences in front of the first character set the row's look and are skipped, each up
    // to its "m". Any sequence after that point is a change of look, so a row with its colours set
    // once passes and one that changes them midway does not.
    std::size_t text = 0;
    while (text < row.size() && row[text] == '\033') text = row.find('m', text) + 1;
    return row.find('\033', text) == std::string::npos;
}
}  // namespace

// Nineteen files of 2 bytes and one of 2,000: each row shows 1 kilobyte, and the total is the rows'.
TEST(Dialogs, TheBatchEntryWindowsTotalIsItsRowsAndHelpKeepsTheRowBeingTyped) {
    scratch_directory files;
    std::string list;
    for (int i = 0; i < 19; ++i) {
        auto path = files.path / ("small" + std::to_string(i));
        std::ofstream(path) << "xx";
        list += path.string() + "\n";
    }
    std::ofstream(files.path / "big") << std::string(2000, 'x');
    std::ofstream(files.path / "list") << list << (files.path / "big").string() << "\n";
    // The list must be in the session's home before the driver starts, so a shell copies it there
    // first and then becomes the driver.
    tmux_session session({"/bin/sh", "-c",
                          "mkdir -p mivro && cp '" + (files.path / "list").string() +
                              "' mivro/batch_upload.txt && exec '" UI_DRIVER "' batch ."});
    ASSERT_TRUE(session.wait_for("big")) << session.screen_text();
    // Sizes are rounded up row by row and then added: 19 * 1 + 2 = 21. Adding the bytes first
    // would give 2,038, which is only 2 kilobytes.
    EXPECT_TRUE(session.wait_for("Total size (kbytes):                      21")) << session.screen_text();
    // At 25 rows the box's shadow falls on the status row, under its prompt.
    EXPECT_TRUE(one_look(session.screen_with_colours().back())) << session.screen_with_colours().back();

    // The cursor starts on the first row, so End puts it after "small0". The letters are still
    // being typed when help opens, and they must be there when it closes.
    session.press("End");
    session.type("typed");
    session.press("F1");
    ASSERT_TRUE(session.wait_for("Help - Batch Entry Window")) << session.screen_text();
    session.press("Escape");
    EXPECT_TRUE(session.wait_for("small0typed")) << session.screen_text();
}

TEST(Dialogs, TheDirectoryBrowserSaysForMoreOnlyWhenThereIsMore) {
    scratch_directory few, many;
    std::ofstream(few.path / "one.txt") << "x";
    // Forty names are more than one page of the list holds, so the prompt for more has to show.
    for (int i = 0; i < 40; ++i) std::ofstream(many.path / ("file" + std::to_string(i))) << "x";

    auto short_list = open_dialog({"browse", few.path.string()});
    ASSERT_TRUE(short_list.wait_for("one.txt")) << short_list.screen_text();
    // The one file is already listed at this point, so a prompt for more would have been drawn
    // with it.
    EXPECT_EQ(short_list.screen_text().find("for more"), std::string::npos) << short_list.screen_text();

    auto long_list = open_dialog({"browse", many.path.string()});
    ASSERT_TRUE(long_list.wait_for("\u2193 for more")) << long_list.screen_text();
    // A full page puts the box's shadow on the status row, under its prompt.
    EXPECT_TRUE(one_look(long_list.screen_with_colours().back())) << long_list.screen_with_colours().back();
}

// At 24 rows the box reaches the status row: its prompt is read whole there, with no piece of the
// bottom border over it.
TEST(Dialogs, TheBatchEntryWindowsPromptIsWholeAtTwentyFourRows) {
    auto session = open_dialog({"batch", "."}, {.width = 80, .height = 24, .environment = {}});
    ASSERT_TRUE(session.wait_for("Total size (kbytes):")) << session.screen_text();
    // This is the last part of the prompt, so the row is read only once it has been drawn to its
    // end.
    ASSERT_TRUE(session.wait_for("ESC/`-Exit")) << session.screen_text();
    std::string last = session.screen().back();
    // The prompt is matched as one string with the blanks at both ends, so a border character
    // anywhere in it would break the match.
    EXPECT_NE(last.find(" F2/Enter-Pick List   F4-Clear   F10/Alt-Enter-Save to Disk   ESC/`-Exit "),
              std::string::npos)
        << session.screen_text();
    EXPECT_TRUE(one_look(session.screen_with_colours().back())) << session.screen_with_colours().back();
}
