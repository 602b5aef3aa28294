/*
 * Checks how a received file is named, created, resumed and closed, using real files in scratch
 * directories and the device /dev/full. A test opens a received_file by one of three calls, writes
 * through it, then finishes or abandons it. Results are mostly read back by path, so what counts
 * is what reached the disk.
 */
#include "transfer/received_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "support/scratch.h"

namespace {
// The span views the caller's text without copying, so that text must outlive the call using it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
}  // namespace

TEST(ReceivedName, BecomesOnePlainNameOrNothing) {
    struct row {
        const char* why;
        std::string remote;
        std::string plain;
    };
    // An empty result means the name is refused. Only the control byte itself is replaced: ESC
    // followed by [2J becomes _[2J, which a terminal shows as plain text.
    const row rows[] = {
        {"keeps a plain name", "report.txt", "report.txt"},
        {"drops a path", "../../etc/passwd", "passwd"},
        {"drops an absolute path", "/tmp/x", "x"},
        {"drops a DOS path", "C:\\DOS\\file.com", "file.com"},
        {"ends in a separator", "dir/", ""},
        {"refuses an empty name", "", ""},
        {"refuses dot", ".", ""},
        {"refuses dot dot", "a/..", ""},
        {"makes control characters harmless", "a\x1b[2Jb\x7f", "a_[2Jb_"},
        {"keeps UTF-8", "gr\xc3\xbc\xc3\x9f.txt", "gr\xc3\xbc\xc3\x9f.txt"},
    };
    for (const auto& r : rows) EXPECT_EQ(plain_received_name(r.remote), r.plain) << r.why;

    // The 254 letters leave the two-byte character straddling the limit, so it is dropped whole;
    // keeping its first byte would leave invalid UTF-8.
    std::string long_name = std::string(254, 'a') + "\xc3\xbc" + "tail";
    EXPECT_EQ(plain_received_name(long_name), std::string(254, 'a')) << "cut before a split character";
    EXPECT_EQ(plain_received_name(std::string(300, 'b')).size(), MV_RECEIVED_NAME_MAX);
}

TEST(ReceivedFile, TakesTheNextFreeNumberedNameAndNeverFollowsALink) {
    scratch_directory dir;
    std::ofstream(dir.path / "data") << "first";
    std::ofstream(dir.path / "data.0000") << "second";
    std::ofstream(dir.path / "secret") << "untouched";
    std::filesystem::create_symlink(dir.path / "secret", dir.path / "link");

    std::string error;
    received_file file;
    ASSERT_TRUE(create_received_file(file, dir.path, "data", error)) << error;
    // data and data.0000 are both taken, so 0001 is the first free number.
    EXPECT_EQ(file.name, "data.0001");
    ASSERT_TRUE(write_received(file, bytes_of("third"), error));
    ASSERT_TRUE(finish_received(file, error, 1000000000));
    EXPECT_EQ(*read_file(dir.path / "data"), "first");
    EXPECT_EQ(*read_file(dir.path / "data.0001"), "third");
    struct stat status {};
    ASSERT_EQ(::stat((dir.path / "data.0001").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 1000000000);

    // The link's own name counts as taken, so the new file becomes link.0000 and nothing is
    // written through to secret.
    received_file through_link;
    ASSERT_TRUE(create_received_file(through_link, dir.path, "link", error));
    EXPECT_EQ(through_link.name, "link.0000");
    abandon_received(through_link);
    EXPECT_EQ(*read_file(dir.path / "secret"), "untouched");

    received_file resume;
    EXPECT_FALSE(open_received_for_resume(resume, dir.path, "link", error)) << "a link is never resumed";
    // The lookup describes the link itself; following it would report secret, a regular file.
    auto entry = look_up_received(dir.path, "link", error);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->exists);
    EXPECT_FALSE(entry->regular);
}

TEST(ReceivedFile, ResumesAtTheEndAndCutsToLength) {
    scratch_directory dir;
    std::ofstream(dir.path / "part") << "0123456789";
    std::string error;
    received_file file;
    ASSERT_TRUE(open_received_for_resume(file, dir.path, "part", error)) << error;
    EXPECT_EQ(file.size, 10u);
    // Reading the first four bytes must not move the write position, or abcdef would land inside
    // the old digits.
    auto crc = received_crc32(file, 4, error);
    ASSERT_TRUE(crc);
    EXPECT_EQ(*crc, ::crc32(0, reinterpret_cast<const Bytef*>("0123"), 4));
    ASSERT_TRUE(write_received(file, bytes_of("abcdef"), error));
    // Ten old bytes plus six new make 16; the length 13 cuts off def.
    ASSERT_TRUE(finish_received(file, error, 0, 13));
    EXPECT_EQ(*read_file(dir.path / "part"), "0123456789abc");
}

TEST(ReceivedFile, AFullDiskIsReportedNotPassedOff) {
    std::string error;
    received_file file;
    ASSERT_TRUE(create_chosen_file(file, "/dev/full", error));
    std::string block(1000, 'x');
    bool failed = false;
    // Buffered writes may succeed before the device refuses the data, so the failure may show in a
    // write or only at the finish.
    for (int i = 0; i < 100 && !failed; ++i) failed = !write_received(file, bytes_of(block), error);
    if (!failed) failed = !finish_received(file, error);
    abandon_received(file);
    EXPECT_TRUE(failed);
    EXPECT_NE(error.find("Error writing to file \"/dev/full\""), std::string::npos) << error;
}

TEST(ReceivedFile, AFileRemovedOnTheWayIsNotFinished) {
    const struct {
        const char* why;
        bool whole_directory;
    } rows[] = {{"the file removed", false}, {"its directory removed", true}};
    for (const auto& r : rows) {
        scratch_directory dir;
        auto into = dir.path / "download";
        std::filesystem::create_directory(into);
        std::string error;
        received_file file;
        ASSERT_TRUE(create_received_file(file, into, "data", error)) << error;
        ASSERT_TRUE(write_received(file, bytes_of("before"), error));
        ASSERT_TRUE(flush_received(file, error));
        std::filesystem::remove_all(r.whole_directory ? into : into / "data");
        // On Linux an open file still accepts writes after its name is gone, so only the finish
        // can notice the loss.
        ASSERT_TRUE(write_received(file, bytes_of("after"), error)) << "the disk takes it";
        EXPECT_FALSE(finish_received(file, error)) << r.why;
        // A failed finish must still close the file.
        EXPECT_FALSE(file.is_open()) << r.why;
        EXPECT_EQ(error, "File removed before it was complete: " + (into / "data").string()) << r.why;
    }
}
