/*
 * Writes, reads back and counts real files in a scratch directory to pin down the file helpers.
 * Replacing is judged by the return value, by the bytes and mode left at the path, and by how many
 * entries the directory holds afterwards. The case of a read-only target runs through
 * as_ordinary_user and hands its findings back as one string, which is compared after the call.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "support/ordinary_user.h"
#include "support/scratch.h"

TEST(Files, ReadLinesKeepsLongLinesWholeAndDropsLineEnds) {
    scratch_directory dir;
    std::string long_line(5000, 'x');
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before read_lines opens it.
    std::ofstream(dir.path / "f") << "one\r\n" << long_line << "\n\nlast";
    auto lines = read_lines(dir.path / "f");
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<std::string>{"one", long_line, "", "last"}));
    EXPECT_FALSE(read_lines(dir.path / "missing"));
}

TEST(Files, ReplaceFileSwapsWholeFilesAndLeavesTheOldOneOnFailure) {
    scratch_directory dir;
    auto path = dir.path / "book.txt";
    ASSERT_TRUE(replace_file(path, "first", true));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(replace_file(path, "second"));
    EXPECT_EQ(*read_file(path), "second");

    auto unwritable = dir.path / "no-such-dir" / "book.txt";
    EXPECT_FALSE(replace_file(unwritable, "x"));
    EXPECT_EQ(*read_file(path), "second");
    // One entry means book.txt alone: neither the two replacements nor the failed one left a
    // temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

// A file its user may not write keeps its bytes and its mode: the directory would let a new file be
// renamed over it, but the mode says the user means it to stay.
TEST(Files, AFileItsUserMayNotWriteIsLeftAsItIs) {
    scratch_directory dir;
    auto path = dir.path / "fonebook.txt";
    std::string seen = as_ordinary_user([&] {
        std::string result;
        for (bool private_file : {false, true}) {
            // The mode is back at 0644 when the second round gets here, so this write can succeed
            // before chmod takes write permission away.
            if (!replace_file(path, "kept", false) || ::chmod(path.c_str(), 0444) != 0)
                return std::string("setup");
            bool replaced = replace_file(path, "new", private_file);
            struct stat info {};
            ::stat(path.c_str(), &info);
            result += std::string(replaced ? "replaced" : std::strerror(errno)) + " " +
                      read_file(path).value_or("?") + " " + std::to_string(info.st_mode & 0777) + ";";
            ::chmod(path.c_str(), 0644);
        }
        return result;
    });
    // The mode is printed in decimal: 0444 is 4*64 + 4*8 + 4 = 292.
    EXPECT_EQ(seen, "Permission denied kept 292;Permission denied kept 292;");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST(Files, PrivateDirectoriesAreTheOwnersAlone) {
    scratch_directory dir;
    auto nested = dir.path / "mivro" / "prefs";
    ASSERT_TRUE(make_private_directory(nested));
    struct stat info {};
    ASSERT_EQ(::stat(nested.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}
