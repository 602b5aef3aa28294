#include "phonebook/phonebook_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "phonebook/phonebook_file.h"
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
        EXPECT_EQ(mv_phonebook.selected, &mv_phonebook.entries.front());
    }
}

TEST(PhonebookCommands, FindsInNamesAddressesAndNotesAndTagsByNumberOrText) {
    set_book({entry(L"Harbour Lights", "bbs.example.com"), entry(L"Night Owl", "owl.example.net"),
              entry(L"Retro Hub", "retro.example.org")});
    mv_phonebook.entries.back().notes = std::vector<std::wstring>{L"sysop is Marta"};
    bool in_note = false;
    EXPECT_TRUE(phonebook_find(L"LIGHTS", mv_phonebook.entries.front(), in_note));
    EXPECT_FALSE(in_note);
    EXPECT_TRUE(phonebook_find(L"marta", mv_phonebook.entries.back(), in_note));
    EXPECT_TRUE(in_note);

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

    ASSERT_TRUE(load_phonebook(false));
    ASSERT_NE(mv_current_dial_entry, nullptr);
    EXPECT_EQ(mv_current_dial_entry->name, L"Night Owl");
    EXPECT_EQ(mv_current_dial_entry, &mv_phonebook.entries.back()) << "the reloaded book's own entry";

    std::ofstream(dir.path / "notes.txt") << "shopping list\nmilk\n";
    mv_phonebook.filename = dir.path / "notes.txt";
    EXPECT_FALSE(load_phonebook(false));
    EXPECT_EQ(mv_phonebook.entries.size(), 2u);
    mv_current_dial_entry = nullptr;
}
