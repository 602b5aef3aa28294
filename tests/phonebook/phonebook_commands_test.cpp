/*
 * Covers the commands that work on the phone book as a whole: sorting, finding, tagging, loading,
 * editing notes and printing. The tests fill the global mv_phonebook, run a command, and then look
 * at the book or at the files left in a scratch directory. Small shell scripts stand in for the
 * editor and for lpr, so the tests decide how those programs end. Options, locale, PATH and the
 * SIGPIPE handling belong to the whole process, so a test that changes them puts them back at its
 * end.
 */
#include "phonebook/phonebook_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <fstream>

#include "core/codepage.h"
#include "core/options.h"
#include "phonebook/phonebook_file.h"
#include "platform/files.h"
#include "support/scratch.h"

namespace {
phonebook_entry entry(const wchar_t* name, const char* address, std::uint64_t calls = 0) {
    phonebook_entry e;
    e.name = name;
    e.address = address;
    e.times_on = calls;
    return e;
}

std::vector<std::wstring> names() {
    std::vector<std::wstring> list;
    for (const auto& e : mv_phonebook.entries) list.push_back(e.name);
    return list;
}

// Needs at least one entry, since the first one becomes the selected one.
void set_book(std::initializer_list<phonebook_entry> entries) {
    mv_phonebook.entries.assign(entries);
    mv_phonebook.selected = &mv_phonebook.entries.front();
}
}  // namespace

TEST(PhonebookCommands, SortsStablyInEachOrder) {
    struct row {
        int order;
        std::vector<std::wstring> expected;
    };
    // Order 0 goes by name, 1 by address, 2 by calls with the most first, and 5 turns the book's
    // order round. In order 1 "D.example.org" comes last, so case is ignored; in byte order it
    // would be first. In order 2 Alpha and Bravo2 both have 2 calls and keep the order they had.
    for (const auto& [order, expected] : {
             row{0, {L"Alpha", L"Bravo", L"Bravo2", L"Charlie"}},
             row{1, {L"Bravo2", L"Alpha", L"Charlie", L"Bravo"}},
             row{2, {L"Bravo", L"Alpha", L"Bravo2", L"Charlie"}},
             row{5, {L"Bravo2", L"Alpha", L"Bravo", L"Charlie"}},
         }) {
        set_book({entry(L"Charlie", "c.example.org", 1), entry(L"Bravo", "D.example.org", 5),
                  entry(L"Alpha", "b.example.org", 2), entry(L"Bravo2", "a.example.org", 2)});
        sort_phonebook(order);
        EXPECT_EQ(names(), expected) << "order " << order;
        // Charlie was selected and is first in none of the results, so this shows that the
        // selection moves to the new first entry.
        EXPECT_EQ(mv_phonebook.selected, &mv_phonebook.entries.front());
    }
}

TEST(PhonebookCommands, FindsInNamesAddressesAndNotesAndTagsByNumberOrText) {
    set_book({entry(L"Harbour Lights", "bbs.example.com"), entry(L"Night Owl", "owl.example.net"),
              entry(L"Retro Hub", "retro.example.org")});
    mv_phonebook.entries.back().notes = std::vector<std::wstring>{L"sysop is Marta"};
    bool in_note = false;
    EXPECT_TRUE(phonebook_find(L"LIGHTS", mv_phonebook.entries.front(), in_note));
    // The flag is false for a match in the name or address and true only when the text was found
    // in the notes.
    EXPECT_FALSE(in_note);
    EXPECT_TRUE(phonebook_find(L"marta", mv_phonebook.entries.back(), in_note));
    EXPECT_TRUE(in_note);
    // A byte kept from the file is found by the character the screen shows for it.
    EXPECT_TRUE(phonebook_find(L"\u00ff", entry(L"Caf\xdcff", "c.example.org"), in_note));

    // "2" is an entry number, while a leading t searches for the text after it. "2" and
    // "towl.example" both hit Night Owl, which must stay tagged and not be switched back. 9 is
    // past the end of the three entries and does nothing.
    tag_multiple("2 towl.example tMARTA 9");
    std::vector<bool> tags;
    for (const auto& e : mv_phonebook.entries) tags.push_back(e.tagged);
    EXPECT_EQ(tags, (std::vector<bool>{false, true, true}));
}

TEST(PhonebookCommands, LoadRefusesOtherFilesAndKeepsTheCurrentCallsEntry) {
    scratch_directory dir;
    mv_phonebook.filename = dir.path / "fonebook.txt";
    set_book({entry(L"Harbour Lights", "bbs.example.com"), entry(L"Night Owl", "owl.example.net")});
    ASSERT_TRUE(save_phonebook(false));
    mv_current_dial_entry = &mv_phonebook.entries.back();

    // Writes the backup copy, without which the Undo pass below would have nothing to load.
    ASSERT_TRUE(save_phonebook(true));
    for (bool undo : {false, true}) {  // Load, then Undo from the backup copy
        ASSERT_TRUE(load_phonebook(undo));
        ASSERT_NE(mv_current_dial_entry, nullptr) << "undo " << undo;
        EXPECT_EQ(mv_current_dial_entry->name, L"Night Owl") << "undo " << undo;
        // Loading replaces the entries, so the old pointer would be left dangling; it has to be
        // moved to the entry of the same call in the new book.
        EXPECT_EQ(mv_current_dial_entry, &mv_phonebook.entries.back()) << "the reloaded book's own entry";
    }

    // Lacks the header line of a phone book, so the load must fail before it touches the two
    // entries in memory.
    std::ofstream(dir.path / "notes.txt") << "shopping list\nmilk\n";
    mv_phonebook.filename = dir.path / "notes.txt";
    EXPECT_FALSE(load_phonebook(false));
    EXPECT_EQ(mv_phonebook.entries.size(), 2u);
    mv_current_dial_entry = nullptr;
}

TEST(PhonebookCommands, NotesGoThroughAPrivateFileOfAnUnguessableNameAndAFailedEditKeepsThem) {
    scratch_directory dir;
    // The editor notes the file's name and mode, writes new notes, and ends well or not as told.
    auto editor = dir.path / "editor";
    // The mode file is overwritten by each edit, but names are appended, so both edits can be
    // compared afterwards.
    std::ofstream(editor) << "#!/bin/sh\nstat -c %a \"$1\" > " << (dir.path / "mode").string()
                          << "\necho \"$1\" >> " << (dir.path / "names").string()
                          << "\nprintf 'new notes  \\n\\nline 3\\n' > \"$1\"\n"
                          << "exit $(cat " << (dir.path / "status").string() << ")\n";
    // The script must be executable to be run as the editor.
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    set_option_value(MV_OPTION_EDITOR, editor.string());
    phonebook_entry e = entry(L"Night Owl", "owl.example.net");
    e.notes = std::vector<std::wstring>{L"old notes"};

    std::ofstream(dir.path / "status") << "1\n";
    edit_attached_note(e);
    // The script had already written the new notes when it exited with 1, so it is the exit status
    // that decides whether they are taken.
    EXPECT_EQ(e.notes, std::vector<std::wstring>{L"old notes"}) << "the editor failed";
    std::ofstream(dir.path / "status") << "0\n";
    edit_attached_note(e);
    // Blanks at the end of a line are cut, but the empty line in the middle is kept.
    EXPECT_EQ(e.notes, (std::vector<std::wstring>{L"new notes", L"", L"line 3"}));

    EXPECT_EQ(*read_file(dir.path / "mode"), "600\n");
    auto names = *read_lines(dir.path / "names");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]) << "each edit has a name of its own";
    // The temporary file must be gone after the failed edit as well as after the good one.
    for (const auto& name : names) EXPECT_FALSE(std::filesystem::exists(name)) << name;
    set_option_value(MV_OPTION_EDITOR, get_option_default(MV_OPTION_EDITOR));
}

TEST(PhonebookCommands, SortsTenThousandEntriesStablyAtOnce) {
    mv_phonebook.entries.clear();
    for (int i = 0; i < 10'000; ++i) {
        phonebook_entry& e = mv_phonebook.entries.emplace_back();
        e.name = L"Entry " + std::to_wstring(i);
        // Counts run from 0 to 6, so each one is shared by over 1400 entries, and stability shows
        // in the numbers within each group.
        e.times_on = static_cast<std::uint64_t>(i % 7);  // many equal counts
    }
    auto start = std::chrono::steady_clock::now();
    sort_phonebook(2);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1)) << "under the sanitizers, on a busy machine";
    // Order 2 puts the most calls first, so the walk starts at 6 and the count may only fall.
    std::uint64_t calls = 6;
    int last = -1;
    for (const auto& e : mv_phonebook.entries) {
        // "Entry " is six characters long, so the number starts at index 6.
        int number = std::stoi(e.name.substr(6));
        if (e.times_on != calls) {
            ASSERT_LT(e.times_on, calls);
            calls = e.times_on;
            // Numbers need to rise only within one count; -1 lets a group start with entry 0.
            last = -1;
        }
        ASSERT_GT(number, last) << "equal entries keep their order";
        last = number;
    }
    mv_phonebook.entries.clear();
    mv_phonebook.selected = nullptr;
}

TEST(PhonebookCommands, PrintsPagesOfSixtyLinesWithColumnsCountedInCharacters) {
    std::setlocale(LC_ALL, "C.UTF-8");  // as the program runs: names are written in UTF-8
    scratch_directory dir;
    set_option_value(MV_OPTION_WORKING_DIR, dir.path.string());
    mv_phonebook.entries.clear();
    // 70 entries are more than one page holds, and the first has letters of two bytes and a name
    // that must be cut to its column.
    for (int i = 0; i < 70; ++i)
        mv_phonebook.entries.push_back(entry(
            i == 0 ? L"Zo\u00eb \u03a9mega, a name far longer than its column" : L"Plain", "host.example"));
    for (bool wide : {false, true}) {
        std::filesystem::remove(dir.path / "book.txt");
        ASSERT_TRUE(print_phonebook("book.txt", wide));
        auto lines = *read_lines(dir.path / "book.txt");
        int headers = 0;
        std::size_t address_at = std::string::npos;
        for (const auto& line : lines) {
            if (line.starts_with("Page ")) ++headers;
            std::wstring text = utf8_decode(line);
            // Only the first and the last entry are compared: a column counted in bytes would
            // shift the first one's address against the plain one's.
            if (!text.starts_with(L"  1 ") && !text.starts_with(L" 70 ")) continue;
            std::size_t at = text.find(L"host.example");
            if (address_at == std::string::npos) address_at = at;
            EXPECT_EQ(at, address_at) << line;
            // Four characters for the number, 28 for the name, a blank, and an address set to the
            // right in 23: "host.example" has 12, so it starts at 44.
            EXPECT_EQ(at, 4u + 28 + 1 + 23 - 12) << line;
        }
        EXPECT_EQ(headers, 2) << "wide " << wide;
        // The first page holds 53 entries after the title and its header; the second the rest.
        auto second =
            std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("Page  2"); });
        ASSERT_NE(second, lines.end());
        // The line right before the page header is no entry, so entry 53 is two lines above it.
        EXPECT_TRUE(std::prev(second, 2)->starts_with(" 53 ")) << *std::prev(second, 2);
    }
    mv_phonebook.entries.clear();
    set_option_value(MV_OPTION_WORKING_DIR, get_option_default(MV_OPTION_WORKING_DIR));
    std::setlocale(LC_ALL, "C");
}

TEST(PhonebookCommands, PrintingToLprSaysWhenLprIsMissingOrFails) {
    // Two directories, so that PATH can point at one that holds nothing but the lpr script.
    scratch_directory dir, programs;
    set_option_value(MV_OPTION_WORKING_DIR, dir.path.string());
    mv_phonebook.entries.clear();
    mv_phonebook.entries.push_back(entry(L"Night Owl", "owl.example"));
    std::string path = ::getenv("PATH");
    auto pipe_before = std::signal(SIGPIPE, SIG_IGN);  // as in the program: an lpr that reads nothing
    // Each call replaces the script, so the same print command meets a different lpr.
    auto lpr = [&](const std::string& body) {
        std::ofstream(programs.path / "lpr") << "#!/bin/sh\n" << body;
        std::filesystem::permissions(programs.path / "lpr", std::filesystem::perms(0755));
    };
    ::setenv("PATH", programs.path.c_str(), 1);  // no lpr at all
    EXPECT_FALSE(print_phonebook("|lpr", false));
    ::setenv("PATH", (programs.path.string() + ":" + path).c_str(), 1);
    // This lpr exits without reading its input, so the failure has to be learnt from its exit
    // status.
    lpr("echo 'lpr: No default destination.' >&2\nexit 1\n");
    EXPECT_FALSE(print_phonebook("|lpr", false));
    // cat is found through the old PATH, which follows the scripts' directory; that one comes
    // first, so a real lpr is never run.
    lpr("exec cat > '" + (dir.path / "printed").string() + "'\n");
    EXPECT_TRUE(print_phonebook("|lpr", false));
    EXPECT_NE(contents(dir.path / "printed").find("owl.example"), std::string::npos);
    ::setenv("PATH", path.c_str(), 1);
    std::signal(SIGPIPE, pipe_before);
    mv_phonebook.entries.clear();
    set_option_value(MV_OPTION_WORKING_DIR, get_option_default(MV_OPTION_WORKING_DIR));
}
