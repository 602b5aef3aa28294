/*
 * Checks the phone book's text format and the files it is kept in. The first tests stay in memory:
 * parse cuts a string into lines for phonebook_parse, and phonebook_text turns entries back into
 * text. The later ones reset the global mv_phonebook, give it a file name in a scratch directory
 * and only then call create_phonebook, which writes the default book there. Failures to read or
 * write show up as false results and as recorded notices. The fixture sets a UTF-8 locale because
 * names are wide characters in memory and bytes in the file.
 */
#include "phonebook/phonebook_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <functional>
#include <sstream>

#include "outside.h"
#include "platform/files.h"
#include "support/ordinary_user.h"
#include "support/scratch.h"

namespace {
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline takes off the newline only, so the row with CR LF line ends hands its CR on to the
    // parser.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::list<phonebook_entry> parse(const std::string& text) {
    return phonebook_parse(lines_of(text));
}

struct locale_utf8 : testing::Test {
    void SetUp() override { std::setlocale(LC_ALL, "C.UTF-8"); }
};
using PhonebookFile = locale_utf8;
}  // namespace

TEST_F(PhonebookFile, EveryFieldSurvivesWritingAndReading) {
    phonebook_entry full;
    full.method = MV_DIAL_METHOD_CMDLINE;
    full.name = L"Café 漢字";
    full.address = "tail -f /var/log/syslog";
    full.port = "";
    full.username = L"jürgen";
    // The value itself holds "=", so a line may be split only at its first one.
    full.password = L"p=w rd";
    // These lines look like the format's own syntax: the end mark, an escaped end mark, an entry
    // header and a field. The writer has to mark them so that reading gives back the same eight
    // lines, the empty last one included.
    full.notes =
        std::vector<std::wstring>{L"first", L"", L"END", L"\\END", L"[entry]", L"name=x", L"EN", L""};
    full.script_filename = "login.pl";
    full.capture_filename = "cap.txt";
    full.translate_8bit_filename = "a.xl8";
    full.translate_unicode_filename = "a.xlu";
    full.keybindings_filename = "mine.key";
    full.emulation = MV_EMUL_LINUX;
    full.codepage = MV_CODEPAGE_ISO8859_1;
    // More than 2147483647, so a signed 32-bit time could not hold it.
    full.last_call = 4102444800;  // past 2038
    full.times_on = 7;
    full.doorway = MV_PHONEBOOK_DOORWAY_MIXED;
    full.use_default_toggles = false;
    full.toggles = MV_TOGGLE_HALF_DUPLEX | MV_TOGGLE_ANSI_MUSIC_OFF;
    full.tagged = true;
    full.use_modem_cfg = false;
    full.serial = {.rtscts = false,
                   .xonxoff = true,
                   .lock_dte_baud = false,
                   .baud = MV_BAUD_2400,
                   .data_bits = MV_DATA_BITS_7,
                   .stop_bits = MV_STOP_BITS_2,
                   .parity = MV_PARITY_SPACE};
    full.quicklearn = true;
    phonebook_entry plain;
    plain.name = L"second";

    std::string text = phonebook_text({full, plain});
    auto entries = parse(text);
    ASSERT_EQ(entries.size(), 2u);
    // Compares all written fields at once, but a field that the writer left out would be missing
    // from both texts; the direct checks below catch that for the fields they name.
    EXPECT_EQ(phonebook_text(entries), text);
    const auto& back = entries.front();
    EXPECT_EQ(back.name, full.name);
    EXPECT_EQ(back.password, full.password);
    EXPECT_EQ(back.notes, full.notes);
    EXPECT_EQ(back.last_call, full.last_call);
    EXPECT_EQ(back.serial, full.serial);
    EXPECT_EQ(back.codepage, MV_CODEPAGE_ISO8859_1);
    // No notes is not the same as an empty list of notes, and reading must keep the difference.
    EXPECT_FALSE(entries.back().notes.has_value());
    EXPECT_EQ(entries.back().name, L"second");
}

// A name written in another encoding is the user's: a round trip gives back its bytes as they were.
TEST_F(PhonebookFile, BytesThatAreNotUtf8ComeBackAsTheyWere) {
    phonebook_entry entry;
    entry.name = L"caf\u00e9";
    entry.notes = std::vector<std::wstring>{L"x"};
    std::string text = phonebook_text({entry});
    // Each pair swaps valid text for bytes that are not UTF-8: 0xff never occurs in it, a lone
    // 0xe9 opens a sequence that is not finished, and 0xc3 needs a second byte that "(" cannot be.
    for (auto [from, to] : {std::pair<std::string, std::string>{"name=caf\xc3\xa9", "name=\xff\xfe caf\xe9"},
                            {"username=", "username=\xe9t\xe9"},
                            {"password=", "password=\xc3("},
                            {"\nx\n", "\n\x80\xff\n"}}) {
        // A pattern that is not found would make replace throw, so the test stops here with its
        // name instead.
        ASSERT_NE(text.find(from), std::string::npos) << from;
        text.replace(text.find(from), from.size(), to);
    }
    EXPECT_EQ(phonebook_text(parse(text)), text);
}

TEST_F(PhonebookFile, ReadsHandWrittenFilesAsUsersExpect) {
    struct row {
        const char* what;
        std::string text;
        std::function<void(const std::list<phonebook_entry>&)> check;
    };
    // Each row starts with this header, since it is what marks the text as a phone book.
    const std::string head = "# Mivro Phonebook\n#\n";
    std::vector<row> rows{
        {"the header alone is an empty book", head, [](auto& e) { EXPECT_TRUE(e.empty()); }},
        {"a missing port takes the method's default",
         head +
             "[entry]\nmethod=SSH\n[entry]\nmethod=TELNET\n[entry]\nmethod=SOCKET\n[entry]\nmethod=LOCAL\n",
         [](auto& e) {
             // No entry has a port line, so each port comes from the method; LOCAL has none.
             std::vector<std::string> ports;
             for (auto& entry : e) ports.push_back(entry.port);
             EXPECT_EQ(ports, (std::vector<std::string>{"22", "23", "23", ""}));
         }},
        {"an empty port line keeps the port empty", head + "[entry]\nport=\nmethod=SSH\n",
         [](auto& e) { EXPECT_EQ(e.front().port, ""); }},
        {"tagged is any case, quicklearn exact, lock_dte_baud only true or false",
         head + "[entry]\ntagged=TRUE\nquicklearn=TRUE\nlock_dte_baud=yes\n",
         [](auto& e) {
             // "TRUE" sets tagged but not quicklearn, and "yes" is neither true nor false, so
             // lock_dte_baud keeps its default of true.
             EXPECT_TRUE(e.front().tagged);
             EXPECT_FALSE(e.front().quicklearn);
             EXPECT_TRUE(e.front().serial.lock_dte_baud);
         }},
        {"a name after the last field does not rename the entry",
         head + "[entry]\nname=one\nkeybindings_filename=\nname=two\n",
         [](auto& e) { EXPECT_EQ(e.front().name, L"one"); }},
        {"an entry without its last line does not swallow the next",
         head + "[entry]\nname=one\naddress=a\n\n[entry]\nname=two\n",
         [](auto& e) {
             // The first entry stops after its address, so the next [entry] line has to close it.
             ASSERT_EQ(e.size(), 2u);
             EXPECT_EQ(e.front().name, L"one");
             EXPECT_EQ(e.front().address, "a");
             EXPECT_EQ(e.back().name, L"two");
         }},
        {"only the exact line END ends the notes", head + "[entry]\nnotes=<<<END\nE\nEN\nEND  \nname=after\n",
         [](auto& e) {
             // "E" and "EN" are only beginnings of the end mark and stay notes. "END" with two
             // blanks after it does end them, as blanks at the end of a line are cut first.
             EXPECT_EQ(e.front().notes, (std::vector<std::wstring>{L"E", L"EN"}));
             EXPECT_EQ(e.front().name, L"after");
         }},
        {"notes that never end keep every line", head + "[entry]\nnotes=<<<END\n[entry]\nname=x\n",
         [](auto& e) {
             // With no END the second [entry] is a line of the notes, so there is one entry, and
             // name=x is not read as a field.
             ASSERT_EQ(e.size(), 1u);
             EXPECT_EQ(e.front().notes, (std::vector<std::wstring>{L"[entry]", L"name=x"}));
         }},
        {"an emulation brings its code page; an unknown code page keeps it",
         head + "[entry]\nemulation=ANSI\ncodepage=CP999\n[entry]\nemulation=LINUX\ncodepage=CP866\n",
         [](auto& e) {
             // ANSI brings CP437, and the unknown CP999 leaves it in place; the known CP866
             // replaces what LINUX brought.
             EXPECT_EQ(e.front().codepage, MV_CODEPAGE_CP437);
             EXPECT_EQ(e.back().codepage, MV_CODEPAGE_CP866);
         }},
        {"values keep their leading blanks, keys match by their beginning; odd values keep defaults",
         head + "[entry]\n  name=  spaced  \naddressee=host\nbaud=1234\ndata_bits=9\nparity=weird\n",
         [](auto& e) {
             // Blanks are cut before the key and at the end of the value, but not after "=".
             // "addressee" begins with "address" and so sets that field, while the three odd
             // serial values change nothing.
             EXPECT_EQ(e.front().name, L"  spaced");
             EXPECT_EQ(e.front().address, "host");
             EXPECT_EQ(e.front().serial, phonebook_entry{}.serial);
         }},
        {"a number out of its field's range keeps the default, never wraps round",
         head + "[entry]\ntimes_on=99999999999999999999\ntoggles=-5\nlast_call=-1\n[entry]\ntimes_on= "
                "18446744073709551615\ntoggles=4294967296\nlast_call=9223372036854775807\n",
         [](auto& e) {
             // The first count is more than 64 bits can hold, and the other two values are
             // negative.
             EXPECT_EQ(e.front().times_on, 0u);
             EXPECT_EQ(e.front().toggles, 0u);
             EXPECT_EQ(e.front().last_call, 0);
             // The largest 64-bit values are still taken, the unsigned one even after a blank;
             // 4294967296 is one more than 32 bits hold, so toggles keeps its default.
             EXPECT_EQ(e.back().times_on, 18446744073709551615u);
             EXPECT_EQ(e.back().toggles, 0u);
             EXPECT_EQ(e.back().last_call, 9223372036854775807);
         }},
        {"CR LF line ends and lines outside entries are ignored",
         head + "stray=1\r\n[entry]\r\nname=crlf\r\nmethod=RLOGIN\r\n",
         [](auto& e) {
             // The CR must not become part of the name, and "stray=1" before the first [entry]
             // belongs to no entry.
             EXPECT_EQ(e.front().name, L"crlf");
             EXPECT_EQ(e.front().method, MV_DIAL_METHOD_RLOGIN);
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        r.check(parse(r.text));
    }
}

TEST_F(PhonebookFile, SavesPrivatelyWithABackupAndKeepsTheBookWhenAFileFails) {
    scratch_directory dir;
    mv_phonebook = {};
    mv_phonebook.filename = dir.path / "fonebook.txt";
    create_phonebook();
    struct stat info {};
    ASSERT_EQ(::stat(mv_phonebook.filename.c_str(), &info), 0);
    // Only the owner may read or write the file, since entries can hold passwords.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    mv_phonebook.entries.front().name = L"changed";
    // With true the book goes to the backup copy and the main file stays as it was. That is why
    // the plain load gives back "Local shell" and the load from the backup gives "changed".
    ASSERT_TRUE(save_phonebook(true));
    ASSERT_TRUE(load_phonebook(false));
    EXPECT_EQ(mv_phonebook.entries.front().name, L"Local shell");
    EXPECT_EQ(mv_phonebook.selected, &mv_phonebook.entries.front());
    ASSERT_TRUE(load_phonebook(true));
    EXPECT_EQ(mv_phonebook.entries.front().name, L"changed");

    notices.clear();
    // The directory does not exist, so neither reading nor writing can open the file; each failure
    // adds one notice, the load's first.
    mv_phonebook.filename = dir.path / "missing" / "fonebook.txt";
    EXPECT_FALSE(load_phonebook(false));
    EXPECT_FALSE(save_phonebook(false));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("for reading: No such file or directory"), std::string::npos) << notices[0];
    EXPECT_NE(notices[1].find("for writing"), std::string::npos) << notices[1];
    // A failed load must leave the entries in memory as they were.
    EXPECT_EQ(mv_phonebook.entries.front().name, L"changed");
}

// A book its user has made read-only is left as it was, with the notice, and the book in memory stays.
TEST_F(PhonebookFile, AReadOnlyBookIsLeftAsItWasWithTheNotice) {
    scratch_directory dir;
    mv_phonebook = {};
    mv_phonebook.filename = dir.path / "fonebook.txt";
    create_phonebook();
    ASSERT_EQ(::chmod(mv_phonebook.filename.c_str(), 0444), 0);
    std::string before = contents(mv_phonebook.filename);
    // A dial saves twice: the same book failing again is not told again, a changed one is.
    std::string seen = as_ordinary_user([] {
        notices.clear();
        // Makes the book in memory differ from the file, so that a write that went through would
        // show in the comparison below.
        mv_phonebook.entries.pop_front();
        std::string result;
        // Two saves of the same book give one notice, and the third, after times_on has changed,
        // gives the second: hence the counts 1, 1 and 2.
        for (bool change : {false, false, true}) {
            if (change) mv_phonebook.entries.front().times_on = 1;
            result += save_phonebook(false) ? "saved " : "refused ";
            result += std::to_string(notices.size()) + "; ";
        }
        return result + (notices.empty() ? "" : notices.back());
    });
    EXPECT_EQ(seen, "refused 1; refused 1; refused 2; Error opening file \"" +
                        mv_phonebook.filename.string() + "\" for writing: Permission denied");
    EXPECT_TRUE(contents(mv_phonebook.filename) == before) << "the book was written";
    struct stat info {};
    ASSERT_EQ(::stat(mv_phonebook.filename.c_str(), &info), 0);
    // The mode has to survive too: a save that replaced the file with a new one could lose it.
    EXPECT_EQ(info.st_mode & 0777, 0444u);
}

// The example domains and the 555-01xx numbers are set aside for documentation and fiction, so
// trying out a default entry cannot call a stranger.
TEST_F(PhonebookFile, TheDefaultBookCallsOnlyReservedNamesAndNumbers) {
    scratch_directory dir;
    mv_phonebook = {};
    mv_phonebook.filename = dir.path / "fonebook.txt";
    create_phonebook();
    ASSERT_EQ(mv_phonebook.entries.size(), 9u);
    EXPECT_EQ(mv_phonebook.entries.front().method, MV_DIAL_METHOD_LOCAL);
    for (const auto& entry : mv_phonebook.entries) {
        const auto& a = entry.address;
        // A local shell calls nobody, so its address does not matter.
        if (entry.method == MV_DIAL_METHOD_LOCAL) continue;
        if (entry.method == MV_DIAL_METHOD_MODEM) {
            EXPECT_TRUE(a.starts_with("555-01")) << a;
            continue;
        }
        EXPECT_TRUE(a.ends_with(".example.com") || a.ends_with(".example.net") || a.ends_with(".example.org"))
            << a;
    }
}

TEST_F(PhonebookFile, AFinishedCallReachesTheFileAtOnce) {
    scratch_directory dir;
    mv_phonebook = {};
    mv_phonebook.filename = dir.path / "fonebook.txt";
    create_phonebook();
    // Takes the second entry, so a call that was recorded on the first one by mistake would be
    // noticed.
    mv_current_dial_entry = &*std::next(mv_phonebook.entries.begin());
    phonebook_record_call(1800000000);
    // The file is read back and parsed apart from mv_phonebook, which would show the new count
    // even if nothing had been saved.
    auto lines = read_lines(mv_phonebook.filename);
    ASSERT_TRUE(lines);
    auto entries = phonebook_parse(*lines);
    EXPECT_EQ(std::next(entries.begin())->times_on, 1u);
    EXPECT_EQ(std::next(entries.begin())->last_call, 1800000000);
    mv_current_dial_entry = nullptr;
}
