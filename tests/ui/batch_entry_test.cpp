/*
 * These tests write batch lists, and the files they name, into a scratch directory, because
 * read_batch_list gives back only names that exist on disk. What write_batch_list puts out is
 * checked both as raw bytes and by reading it back. The directory filter and the mode text need no
 * files and run from tables.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "support/scratch.h"
#include "ui/batch_entry.h"
#include "ui/pickers.h"

TEST(BatchList, ReadsUpToTwentyNamesThatExist) {
    scratch_directory dir;
    std::string text = "# the list\n\n";
    std::vector<std::string> expected;
    // All 25 files exist, so only the limit can end the result: file0 to file19 are expected,
    // file20 to file24 are not.
    for (int i = 0; i < 25; ++i) {
        auto name = (dir.path / ("file" + std::to_string(i))).string();
        std::ofstream(name) << "x";
        // Blanks before file3 and a blank and carriage return after file4 must be trimmed, since
        // expected holds the bare names.
        text += (i == 3 ? "   " : "") + name + (i == 4 ? " \r" : "") + "\n";
        // The missing name must not use up one of the twenty places, or file19 would drop out.
        if (i == 2) text += (dir.path / "missing").string() + "\n";
        if (expected.size() < 20) expected.push_back(name);
    }
    auto list = dir.path / "batch.txt";
    std::ofstream(list) << text;
    EXPECT_EQ(read_batch_list(list), expected);
    EXPECT_TRUE(read_batch_list(dir.path / "absent.txt").empty());
}

TEST(BatchList, WritesNamesThatAreNotAsciiOneALine) {
    scratch_directory dir;
    auto name = (dir.path / "r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5.txt").string();
    std::ofstream(name) << "data";
    auto list = dir.path / "batch.txt";
    // The same file twice stays two lines: neither writing nor reading removes duplicates.
    ASSERT_TRUE(write_batch_list(list, std::vector<file_info>{{name, 4, 0}, {name, 4, 0}}));
    EXPECT_EQ(*read_file(list), name + "\n" + name + "\n");
    EXPECT_EQ(read_batch_list(list), (std::vector<std::string>{name, name}));
    EXPECT_FALSE(
        write_batch_list(dir.path / "no" / "such" / "dir.txt", std::vector<file_info>{{name, 4, 0}}));
}

TEST(DirectoryBrowser, WhatItLists) {
    struct row {
        const char* name;
        bool directory;
        const char* pattern;
        bool listed;
    };
    // A directory is listed whatever the pattern, so one can still move into it; an empty pattern
    // works like "*".
    for (const auto& [name, directory, pattern, listed] : std::vector<row>{
             {"notes.key", false, "*.key", true},
             {"notes.txt", false, "*.key", false},
             {"subdir", true, "*.key", true},
             {".hidden.key", false, "*.key", false},
             {"any", false, "", true},
             {"any", false, "*", true},
             {"MivroRC.txt", false, "*", false},
         }) {
        EXPECT_EQ(directory_entry_filter(name, directory, pattern), listed) << name << " " << pattern;
    }
}

TEST(DirectoryBrowser, ModesInTheLsForm) {
    // The special bits share the execute column: 04755 has owner execute and shows s, 02644 lacks
    // group execute and shows S; the sticky bit gives t or T likewise.
    for (const auto& [mode, text] : std::vector<std::pair<mode_t, const char*>>{
             {S_IFREG | 0644, "-rw-r--r--"},
             {S_IFDIR | 0755, "drwxr-xr-x"},
             {S_IFLNK | 0777, "lrwxrwxrwx"},
             {S_IFIFO | 0200, "p-w-------"},
             {S_IFCHR | 0620, "crw--w----"},
             {S_IFBLK | 0660, "brw-rw----"},
             {S_IFSOCK | 0755, "srwxr-xr-x"},
             {S_IFREG | 04755, "-rwsr-xr-x"},
             {S_IFREG | 02644, "-rw-r-Sr--"},
             {S_IFDIR | 01777, "drwxrwxrwt"},
             {S_IFDIR | 01770, "drwxrwx--T"},
         })
        EXPECT_EQ(file_mode_string(mode), text) << std::oct << mode;
}
