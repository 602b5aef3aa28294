#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/scratch.h"

TEST(Files, ReadLinesKeepsLongLinesWholeAndDropsLineEnds) {
    scratch_directory dir;
    std::string long_line(5000, 'x');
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
