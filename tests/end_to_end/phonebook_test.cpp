// The phone book screen on a real terminal: entries made and revised from the keyboard reach the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "support/scratch.h"
#include "support/tmux.h"

namespace {
// The lines of the file's entry that begins with `name_line`, up to the next entry.
// Characters of UTF-8 text, and a line from a column on.
std::size_t characters(const std::string& text) {
    return std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
}
// Columns are counted in characters from 0, while substr cuts at bytes, so the loop has to turn
// one into the other. A line with too few characters gives an empty string.
std::string from_column(const std::string& line, std::size_t column) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < line.size(); ++at)
        if ((line[at] & 0xC0) != 0x80 && seen++ == column) break;
    return line.substr(std::min(at, line.size()));
}

// Lines of the entry that stand before its name line are not returned. Callers end `name_line`
// with a newline, so that a longer name with the same beginning does not match.
std::string entry_text(const std::string& file, const std::string& name_line) {
    auto start = file.find(name_line);
    if (start == std::string::npos) return {};
    // For the last entry the second find gives npos; the count is then far larger than the text,
    // and substr cuts it to what is left.
    return file.substr(start, file.find("[entry]", start) - start);
}
}  // namespace

// One entry goes through the form three times: made, changed and dropped with ESC, changed and
// kept with F10. The file is read once, at the end, so it must show the sum of all three.
TEST(PhonebookScreen, AnEntryIsMadeRevisedAndSaved) {
    tmux_session session({mivro_binary()}, {.width = 80, .height = 24, .environment = {}});
    // The first wait has a limit of its own, 60 seconds, because it takes in the start of the
    // program.
    ASSERT_TRUE(session.wait_for("Local shell", 60s)) << session.screen_text();

    session.type("I");
    ASSERT_TRUE(session.wait_for("Revise Entry")) << session.screen_text();
    // The port a new entry starts with; it has to be seen here for the later change to 23 to mean
    // anything.
    ASSERT_TRUE(session.wait_for("Port          22")) << session.screen_text();
    // The name holds two letters of two bytes each, so the field, the list and the file are all
    // tried with text whose bytes and characters differ in number.
    session.type("Zo\xc3\xab \xce\xa9mega");
    session.press("Down");
    session.type("host.example");
    // From the address over the port to the method.
    session.press("Down");
    session.press("Down");
    ASSERT_TRUE(session.wait_for("Change Con. Method")) << session.screen_text();
    session.press("Space");
    ASSERT_TRUE(session.wait_for("Connection Methods")) << session.screen_text();
    // End goes to the last method whatever the bar stood on. The last is place 6, so two steps up
    // reach place 4.
    session.press("End");
    session.press("Up");
    session.press("Up");  // TELNET
    session.press("Enter");
    // Nobody typed this number: picking the method replaced the 22.
    ASSERT_TRUE(session.wait_for("Port          23")) << session.screen_text();
    session.press("Down");
    session.press("Down");
    ASSERT_TRUE(session.wait_for("Change PASSWORD Field")) << session.screen_text();
    session.type("p\xc3\xa4sswort");
    session.press("Down");
    // The password has eight characters in nine bytes. The fill character directly after the
    // eighth star shows that the mask counts characters; a mask by bytes would put a ninth star
    // there.
    ASSERT_TRUE(session.wait_for("Password      ********\xe2\x96\x91")) << session.screen_text();
    // The plain letters after the two-byte one are enough to tell whether the password shows in
    // clear.
    EXPECT_EQ(session.screen_text().find("sswort"), std::string::npos);
    session.press("F10");
    ASSERT_TRUE(session.wait_for("1     Zo\xc3\xab \xce\xa9mega")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("host.example            TELNET")) << session.screen_text();

    // ESC drops what was typed; F10 keeps it, and the password that was not touched stays.
    session.type("R");
    ASSERT_TRUE(session.wait_for("Change NAME field")) << session.screen_text();
    session.type("dropped");
    session.press("Escape");
    // The list must be back before the next check, or it would read the form, where the dropped
    // text still stood.
    ASSERT_TRUE(session.wait_for("ENTER-Dial")) << session.screen_text();
    EXPECT_EQ(session.screen_text().find("dropped"), std::string::npos);
    session.type("R");
    ASSERT_TRUE(session.wait_for("Change NAME field")) << session.screen_text();
    // End puts the cursor behind the name, so the typed text is added to it.
    session.press("End");
    session.type(" 2");
    session.press("F10");
    ASSERT_TRUE(session.wait_for("1     Zo\xc3\xab \xce\xa9mega 2")) << session.screen_text();

    session.press("Escape");  // to TERMINAL mode, which saves the book
    ASSERT_TRUE(session.wait_for("TERMINAL mode")) << session.screen_text();
    auto file = session.home() / "mivro/prefs/fonebook.txt";
    std::string entry;
    // The program writes the file in its own time, so the screen alone does not prove that it is
    // there. Up to 500 reads are made, with 20 ms after each that finds no such entry: about ten
    // seconds if it never comes. Waiting for the password line avoids judging an entry that is
    // only partly written.
    for (int i = 0; i < 500 && entry.find("password=") == std::string::npos; ++i) {
        entry = entry_text(contents(file), "name=Zo\xc3\xab \xce\xa9mega 2\n");
        if (entry.empty()) std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(entry.find("address=host.example\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("port=23\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("method=TELNET\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("password=p\xc3\xa4sswort\n"), std::string::npos) << entry;
    // The test never picks an emulation; this is the one the new entry came with.
    EXPECT_NE(entry.find("emulation=X_UTF8\n"), std::string::npos) << entry;
}

// The address row is named for what the method dials (none for the local shell), and the port row
// shows only where the method has a port: the form follows each method as it is picked.
TEST(PhonebookScreen, TheAddressAndPortRowsFollowTheMethodPicked) {
    // Each row differs from the one before it in the address label or in the port row, and the
    // first differs from the SSH entry the form opens with. A form that did not follow a pick
    // would therefore fail. An empty `address` stands for a row with no label.
    struct row {
        const char* method;
        int place;  // in the pick list
        const char* address;
        bool port;
    } rows[] = {
        {"MODEM", 0, "Phone #", false},
        {"TELNET", 4, "Address", true},
        {"LOCAL", 1, "", false},
        {"SOCKET", 5, "Address", true},
        {"CMDLINE", 6, "Command Line", false},
        {"RLOGIN", 2, "Address", false},
        {"SSH", 3, "Address", true},
    };
    tmux_session session({mivro_binary()}, {.width = 80, .height = 25, .environment = {}});
    ASSERT_TRUE(session.wait_for("Local shell", 60s)) << session.screen_text();
    session.type("I");
    ASSERT_TRUE(session.wait_for("Revise Entry")) << session.screen_text();
    for (int i = 0; i < 3; ++i) session.press("Down");  // a new entry is SSH, with a port
    ASSERT_TRUE(session.wait_for("Change Con. Method")) << session.screen_text();
    // The same form serves every method: after a pick the bar is still on the method row, so Space
    // opens the list again.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.method);
        session.press("Space");
        ASSERT_TRUE(session.wait_for("Connection Methods")) << session.screen_text();
        session.press("End");
        // End stands on place 6, so LOCAL at place 1 takes five steps up and CMDLINE none.
        for (int i = r.place; i < 6; ++i) session.press("Up");
        session.press("Enter");
        ASSERT_TRUE(session.wait_for(std::string("Method        ") + r.method)) << session.screen_text();
        // The list must be off the screen before the rows are read, since it could cover them.
        ASSERT_TRUE(session.wait_for_gone("Connection Methods")) << session.screen_text();
        std::vector<std::string> screen = session.screen();
        auto name = std::find_if(screen.begin(), screen.end(), [](const std::string& line) {
            return line.find("\u2502 Name ") != std::string::npos;
        });
        // The two rows below the name are read next, so all three must exist. If no row has the
        // label, the distance is 0 and the test ends here, before `name` is used.
        ASSERT_GE(std::distance(name, screen.end()), 3) << session.screen_text();
        // Where the form's left border stands, in characters. A byte offset would not carry over
        // to the next rows, which may have more or fewer multi-byte characters to the left of the
        // form.
        std::size_t column = characters(name->substr(0, name->find("\u2502 Name ")));
        std::string address = from_column(name[1], column), port = from_column(name[2], column);
        // The local shell's row is blank: neither a label nor a field.
        std::string label = *r.address ? std::string(" ") + r.address + " " : std::string(40, ' ');
        // For MODEM the row must begin with the border and " Phone # "; for LOCAL, with the border
        // and forty spaces.
        EXPECT_TRUE(address.starts_with("\u2502" + label)) << address;
        // Compared both ways: a port row that shows for a method without a port fails as well.
        EXPECT_EQ(port.starts_with("\u2502 Port "), r.port) << port;
    }
}

// The steps build on each other: the sort leaves the bar on the first entry, which is the one
// deleted and then brought back.
TEST(PhonebookScreen, AnEntryIsFoundSortedPrintedDeletedAndBroughtBack) {
    scratch_directory home;
    std::filesystem::create_directories(home.path / "mivro/prefs");
    // The stream is a temporary, closed at the end of the statement, so the book is complete
    // before the program starts. Its entries are out of order on purpose: the sort must have
    // something to change.
    std::ofstream(home.path / "mivro/prefs/fonebook.txt")
        << "# Mivro Phonebook\n#\n"
        << "[entry]\nname=Charlie\naddress=c.example.org\nmethod=TELNET\nkeybindings_filename=\n\n"
        << "[entry]\nname=Alpha\naddress=a.example.org\nmethod=TELNET\nkeybindings_filename=\n\n"
        << "[entry]\nname=Bravo\naddress=b.example.org\nmethod=TELNET\nkeybindings_filename=\n\n";
    tmux_session session({mivro_binary()},
                         {.width = 80, .height = 24, .environment = {"HOME=" + home.path.string()}});
    ASSERT_TRUE(session.wait_for("1     Charlie", 60s)) << session.screen_text();

    // Find: the bar goes to the match, as the form it opens shows.
    session.type("F");
    ASSERT_TRUE(session.wait_for("Search for >")) << session.screen_text();
    // Capitals against a lower-case address: the search ignores case and looks beyond the name.
    // Bravo is third in the book, so a bar that had not moved would open Charlie instead.
    session.type("B.EXAMPLE");
    session.press("Enter");
    session.type("R");
    ASSERT_TRUE(session.wait_for("Name          Bravo")) << session.screen_text();
    session.press("Escape");
    ASSERT_TRUE(session.wait_for("ENTER-Dial")) << session.screen_text();

    session.type("S");
    ASSERT_TRUE(session.wait_for("Sort FON By:")) << session.screen_text();
    session.press("Enter");  // by name
    ASSERT_TRUE(session.wait_for("1     Alpha")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("3     Charlie")) << session.screen_text();

    session.type("P");
    ASSERT_TRUE(session.wait_for("Device or File > |lpr")) << session.screen_text();
    // One for each character of the suggested "|lpr", so that the file name stands alone.
    for (int i = 0; i < 4; ++i) session.press("BSpace");
    session.type("book.txt");
    session.press("Enter");
    auto printed = home.path / "mivro/book.txt";
    // The file grows while the test runs, so it is read again until a form feed has come.
    std::string text =
        contents_when(printed, [](const std::string& now) { return now.find("\f") != std::string::npos; });
    EXPECT_NE(text.find("Mivro Version 1.0beta Phone Book"), std::string::npos) << text;
    EXPECT_NE(text.find("  1 Alpha"), std::string::npos) << text;
    EXPECT_NE(text.find("  3 Charlie"), std::string::npos) << text;

    // The bar is on the first entry after sorting: it goes, and Undo brings it back.
    session.type("D");
    ASSERT_TRUE(session.wait_for("Entries & Notes")) << session.screen_text();
    session.type("2");
    // Bravo moving up to number 1 shows that the deletion is done; looking for Alpha sooner could
    // catch the old list.
    ASSERT_TRUE(session.wait_for("1     Bravo")) << session.screen_text();
    EXPECT_EQ(session.screen_text().find("Alpha"), std::string::npos) << session.screen_text();
    session.press("C-u");
    // The entry returns to its old place, not to the end, and Bravo moves down again.
    ASSERT_TRUE(session.wait_for("1     Alpha")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("2     Bravo")) << session.screen_text();
}

TEST(PhonebookScreen, F2OnTheKeyFileOpensTheFunctionKeyEditorAndTheFormGoesOn) {
    tmux_session session({mivro_binary()}, {.width = 80, .height = 25, .environment = {}});
    ASSERT_TRUE(session.wait_for("Local shell", 60s)) << session.screen_text();
    session.type("R");
    ASSERT_TRUE(session.wait_for("Change NAME field")) << session.screen_text();
    for (int i = 0; i < 10; ++i) session.press("Down");  // a LOCAL entry has no address or port
    ASSERT_TRUE(session.wait_for("Change Key File")) << session.screen_text();
    session.type("mine");
    session.press("F2");
    ASSERT_TRUE(session.wait_for("Function Key Assignment")) << session.screen_text();
    // The editor gets the name as just typed, though the form has not been saved.
    EXPECT_TRUE(session.wait_for("FILE:mine")) << session.screen_text();
    session.press("Escape");
    ASSERT_TRUE(session.wait_for("Change Key File")) << session.screen_text();
    // Typed after the editor closes, the digit must join the text left in the field: "mine"
    // becomes "mine2", which the file then has to hold.
    session.type("2");
    session.press("F10");
    ASSERT_TRUE(session.wait_for("ENTER-Dial")) << session.screen_text();
    session.press("Escape");  // to TERMINAL mode, which saves the book
    ASSERT_TRUE(session.wait_for("TERMINAL mode")) << session.screen_text();
    auto file = session.home() / "mivro/prefs/fonebook.txt";
    std::string text = contents_when(file, [](const std::string& now) {
        return now.find("keybindings_filename=mine2\n") != std::string::npos;
    });
    EXPECT_NE(text.find("keybindings_filename=mine2\n"), std::string::npos) << text;
}

// The same three bytes are sent in three places, and each must answer as it does to Enter.
TEST(PhonebookScreen, TheKeypadEnterIsEnterInTheHelpTheEntryEditorAndThePhoneBook) {
    // tmux's own description of the terminal names no keypad Enter, so curses leaves its ESC O M to
    // Mivro.
    const std::string keypad_enter = "\033OM";
    tmux_session session({mivro_binary()},
                         {.width = 80, .height = 25, .environment = {"TERM=tmux-256color"}});
    ASSERT_TRUE(session.wait_for("ENTER-Dial")) << session.screen_text();

    session.press("F1");
    ASSERT_TRUE(session.wait_for("Help - Phone Book ")) << session.screen_text();
    // Escape closes both the help and the form, so a sequence taken for a bare ESC would end up
    // somewhere other than the text awaited next.
    session.send_bytes(keypad_enter);  // follows the selected link
    ASSERT_TRUE(session.wait_for("Help - Phone Book - Revise Entry")) << session.screen_text();
    session.press("Escape");
    ASSERT_TRUE(session.wait_for("ENTER-Dial")) << session.screen_text();

    session.type("R");
    ASSERT_TRUE(session.wait_for("Change NAME field")) << session.screen_text();
    session.send_bytes(keypad_enter);  // on to the next field
    ASSERT_TRUE(session.wait_for_gone("Change NAME field")) << session.screen_text();
    session.press("Escape");

    ASSERT_TRUE(session.wait_for("ENTER-Dial")) << session.screen_text();
    session.send_bytes(keypad_enter);  // dials the first entry, the local shell
    EXPECT_TRUE(session.wait_for("TERMINAL mode")) << session.screen_text();
}

namespace {
// Alt-H and its question answered: the call is closed and its notice gone.
void hang_up(tmux_session& session) {
    // A failed ASSERT leaves this function only, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test too.
    session.press("M-h");
    ASSERT_TRUE(session.wait_for("Close Connection?")) << session.screen_text();
    session.type("y");
    // The notice has to be seen first: a wait for its absence alone could succeed before it had
    // appeared.
    ASSERT_TRUE(session.wait_for("Closing Connection")) << session.screen_text();
    ASSERT_TRUE(session.wait_for_gone("Closing Connection")) << session.screen_text();
}
}  // namespace

TEST(PhonebookFiles, AnEntrysFileNamesStayInTheirDirectoriesOrAreTakenWholeWhenTheyBeginWithASlash) {
    scratch_directory home, elsewhere;
    auto prefs = home.path / "mivro/prefs";
    std::filesystem::create_directories(prefs);
    auto victim = home.path / "victim.txt";
    std::ofstream(victim) << "precious\n";
    // Set outright, because the mode of a new file depends on the umask; it is compared again
    // after the call.
    std::filesystem::permissions(victim, std::filesystem::perms(0644));
    auto learned = elsewhere.path / "learned.pl";
    std::ofstream(learned) << "old script\n";
    auto captured = elsewhere.path / "captured.txt";
    // With `cat` as the command, the call needs no network and stays open until it is hung up. The
    // quicklearn line makes a dial start recording a script.
    auto entry = [](const std::string& name, const std::string& files) {
        return "[entry]\nname=" + name + "\naddress=cat\nmethod=CMDLINE\nemulation=ANSI\nquicklearn=true\n" +
               files + "\n\n";
    };
    // Climber's four names all lead upward and Rooted's script and capture names begin with "/".
    // Asked is written without the quicklearn line, because the Q key is to turn that on later.
    std::ofstream(prefs / "fonebook.txt")
        << "# Mivro Phonebook\n#\n"
        << entry("Climber",
                 "script_filename=../../victim.txt\ncapture_filename=../outside.txt\n"
                 "translate_8bit_filename=../outside.xl8\nkeybindings_filename=../../outside.key")
        << entry("Rooted", "script_filename=" + learned.string() + "\ncapture_filename=" + captured.string() +
                               "\nkeybindings_filename=")
        << "[entry]\nname=Asked\naddress=cat\nmethod=CMDLINE\nemulation=ANSI\nscript_filename=" +
               learned.string() + "\nkeybindings_filename=\n\n";
    tmux_session session({mivro_binary()}, {80, 25, {"HOME=" + home.path.string()}});
    ASSERT_TRUE(session.wait_for("Climber", 60s)) << session.screen_text();

    // Each name that climbs out is refused, with a notice, and nothing outside is touched.
    session.press("Enter");
    // The notices come one at a time in this order, and each must be dismissed before the next
    // shows; a change in the order of the program's checks would fail here.
    for (const char* name : {"../../outside.key", "../outside.txt", "../outside.xl8", "../../victim.txt"}) {
        ASSERT_TRUE(session.wait_for("\"" + std::string(name) + "\" leads out of its directory"))
            << session.screen_text();
        session.press("Enter");
    }
    // Refused names do not stop the call. It goes online, but without QuickLearn, as there is no
    // script file to write.
    ASSERT_TRUE(session.wait_for("Online")) << session.screen_text();
    EXPECT_EQ(session.screen_text().find("QuickLearn In Progress"), std::string::npos)
        << session.screen_text();
    EXPECT_EQ(contents(victim), "precious\n");
    EXPECT_EQ(std::filesystem::status(victim).permissions(), std::filesystem::perms(0644));
    EXPECT_FALSE(std::filesystem::exists(home.path / "mivro/outside.txt"));
    EXPECT_FALSE(std::filesystem::exists(home.path / "mivro/outside.xl8"));
    ASSERT_NO_FATAL_FAILURE(hang_up(session));

    // Names that begin with "/" are used as they are; the existing script is replaced only after asking.
    session.press("M-d");
    ASSERT_TRUE(session.wait_for("Rooted")) << session.screen_text();
    session.press("Down");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Script File Already Exists")) << session.screen_text();
    session.type("y");
    ASSERT_TRUE(session.wait_for("QuickLearn In Progress")) << session.screen_text();
    session.press("M-q");
    ASSERT_TRUE(session.wait_for("[ALT-Z]-Menu")) << session.screen_text();
    // The new first line has taken the place of "old script", which proves that the answer let the
    // file be replaced.
    EXPECT_NE(
        contents_when(learned, [](const std::string& s) { return s.starts_with("#!/usr/bin/perl -w\n"); })
            .find("#!/usr/bin/perl -w\n"),
        std::string::npos);
    EXPECT_NE(
        contents_when(captured, [](const std::string& s) { return s.find("BEGIN") != s.npos; }).find("BEGIN"),
        std::string::npos);
    ASSERT_NO_FATAL_FAILURE(hang_up(session));

    // Q has asked already: the dial that follows does not ask again.
    session.press("M-d");
    ASSERT_TRUE(session.wait_for("Asked")) << session.screen_text();
    // The bar is still on Rooted, dialed last, so one step reaches Asked.
    session.press("Down");
    session.type("q");
    ASSERT_TRUE(session.wait_for("Script File Already Exists")) << session.screen_text();
    session.type("y");
    ASSERT_TRUE(session.wait_for("3   Q Asked")) << session.screen_text();
    session.press("Enter");
    // A second question would hold up the dial, and this text would not come.
    EXPECT_TRUE(session.wait_for("QuickLearn In Progress")) << session.screen_text();
}

namespace {
// The cells of a row of plain and box-drawing text: one a code point.
std::size_t cells_of(const std::string& row) {
    // One cell a character holds for the text used here; wide or combining characters would give a
    // wrong count. A border, "ab" and a border are eight bytes and 4 cells.
    std::size_t cells = 0;
    for (unsigned char c : row) cells += (c & 0xC0) != 0x80;
    return cells;
}
}  // namespace

// Each of the five views keeps every row between the borders, at 80 columns and wider: an entry never
// called, one called, and one whose every text is longer than its column.
TEST(PhonebookScreen, EveryViewKeepsEveryRowInsideTheFrame) {
    scratch_directory home;
    std::filesystem::create_directories(home.path / "mivro/prefs");
    // Ninety characters are more than the whole 80-column screen, let alone one of its columns.
    const std::string long_text(90, 'x');
    std::ofstream(home.path / "mivro/prefs/fonebook.txt")
        << "# Mivro Phonebook\n#\n"
        << "[entry]\nname=Never called\naddress=n.example.org\nmethod=TELNET\nuse_modem_cfg=false\n"
        << "keybindings_filename=\n\n"
        << "[entry]\nname=Called\naddress=c.example.org\nmethod=TELNET\ntimes_on=12\nlast_call=1800000000\n"
        << "tagged=true\nnotes=<<<END\nnote\nEND\nkeybindings_filename=\n\n"
        << "[entry]\nname=" << long_text << "\naddress=" << long_text << "\nusername=" << long_text
        << "\npassword=" << long_text << "\nmethod=SSH\nuse_default_toggles=false\ntoggles=8191\ntimes_on=7\n"
        << "script_filename=" << long_text << "\nkeybindings_filename=\n\n";
    // In the order in which "o" steps through the views; the first is the one the program starts
    // with.
    const char* headings[] = {"ADDRESS/COMMAND/NUMBER", "USERNAME", "CODEPAGE", "TOGGLES", "SERIAL"};
    for (int width : {80, 81, 100, 133}) {
        SCOPED_TRACE("width " + std::to_string(width));
        tmux_session session({mivro_binary()},
                             {.width = width, .height = 25, .environment = {"HOME=" + home.path.string()}});
        ASSERT_TRUE(session.wait_for("Never called", 60s)) << session.screen_text();
        for (int view = 0; view < 5; ++view) {
            SCOPED_TRACE(headings[view]);
            if (view > 0) session.type("o");
            ASSERT_TRUE(session.wait_for(headings[view])) << session.screen_text();
            auto rows = session.screen();
            // The list begins at row 4, below the headings: three entries and the empty row after
            // them.
            for (int row = 4; row < 8; ++row) {
                EXPECT_TRUE(rows[row].starts_with("\u2502") && rows[row].ends_with("\u2502")) << rows[row];
                // Borders at both ends are not enough: a row could have them and still be too
                // short or too long.
                EXPECT_EQ(cells_of(rows[row]), static_cast<std::size_t>(width)) << rows[row];
            }
        }
    }
}

// A notice of what a dialog's answer came to stands over the phone book, the dialog gone: a book removed
// while the browser shows it, a printer file that cannot be made.
TEST(PhonebookScreen, ANoticeAfterADialogStandsOverThePhoneBook) {
    struct row {
        const char* what;
        std::function<void(tmux_session&, const std::filesystem::path& prefs)> answer;
        const char* dialog;  // a text of the dialog's that must be gone
    };
    const row rows[] = {
        {"a book removed meanwhile",
         [](tmux_session& session, const std::filesystem::path& prefs) {
             session.type("L");
             ASSERT_TRUE(session.wait_for("other.txt")) << session.screen_text();
             // Removed after the browser has listed it and before it is picked, so the name is
             // still on offer but can no longer be opened.
             std::filesystem::remove(prefs / "other.txt");
             session.type("o");
             session.press("Enter");
         },
         "*.txt"},
        {"a printer file in no directory",
         [](tmux_session& session, const std::filesystem::path&) {
             session.type("P");
             ASSERT_TRUE(session.wait_for("Device or File >")) << session.screen_text();
             for (int i = 0; i < 4; ++i) session.press("BSpace");
             // The directory does not exist, so the file cannot be created.
             session.type("/nonexistent/book.txt");
             session.press("Enter");
         },
         "Device or File"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // A new home for each case, as the first one removes a book.
        scratch_directory home;
        auto prefs = home.path / "mivro/prefs";
        std::filesystem::create_directories(prefs);
        const std::string book =
            "# Mivro Phonebook\n#\n[entry]\nname=Kept\nmethod=TELNET\nkeybindings_filename=\n";
        std::ofstream(prefs / "fonebook.txt") << book;
        std::ofstream(prefs / "other.txt") << book;
        tmux_session session({mivro_binary()},
                             {.width = 80, .height = 25, .environment = {"HOME=" + home.path.string()}});
        ASSERT_TRUE(session.wait_for("1     Kept", 60s)) << session.screen_text();
        r.answer(session, prefs);
        ASSERT_TRUE(session.wait_for("Error opening file")) << session.screen_text();
        // Read while the notice is still up, since nothing has dismissed it. The headings in row 3
        // and the entry in row 4 show that the list was drawn again where the dialog had been.
        auto rows = session.screen();
        EXPECT_EQ(session.screen_text().find(r.dialog), std::string::npos) << session.screen_text();
        EXPECT_TRUE(rows[3].starts_with("\u2502[D]   NAME")) << session.screen_text();
        EXPECT_TRUE(rows[4].starts_with("\u25021     Kept")) << session.screen_text();
    }
}
