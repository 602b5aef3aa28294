// Zmodem against the lrzsz programs, in both directions.
#include <gtest/gtest.h>

#include "core/status.h"
#include "outside.h"
#include "peer.h"
#include "support/scratch.h"
#include "transfer/transfer.h"

namespace {
// Runs the engine against a real sz or rz. `ours` is the engine's side and `theirs` the directory
// the peer works in, so a download is checked by comparing `ours` with `theirs` and an upload the
// other way round. run_with_peer() carries out the transfer, and the globals it relies on, the
// download path or the upload list, have to be set before it.
struct zmodem_peer : ::testing::Test {
    scratch_directory ours, theirs;
    void SetUp() override { outside = {}; }

    // Only sets the list; the transfer starts with run_with_peer(). The files must already be in
    // `ours`, as the result of read_file_info() is dereferenced unchecked.
    void upload(const std::vector<std::string>& names) {
        std::vector<file_info> list;
        for (const auto& name : names) list.push_back(*read_file_info(ours.path / name));
        set_upload_file_list(list);
    }
};
}  // namespace

TEST_F(zmodem_peer, DownloadsABatchByteForByte) {
    // The sizes sit on the edges: nothing, one byte, exactly 1024, one more than that, and 307217
    // bytes, which ends in the middle of a block.
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"empty", 0}, {"one", 1}, {"block", 1024}, {"odd", 1025}, {"big", 300 * 1024 + 17}};
    std::vector<std::string> command = {"sz", "-q"};
    for (const auto& [name, size] : files) {
        // The size doubles as the seed, so files of different sizes do not share it.
        write_file(theirs.path / name, test_bytes(size, static_cast<std::uint32_t>(size)));
        // Bare names are enough, because the peer is run in `theirs`.
        command.push_back(name);
    }
    mv_transfer_path = ours.path.string();
    auto result = run_with_peer(MV_PROTOCOL_ZMODEM, MV_STATE_DOWNLOAD, command, theirs.path);
    EXPECT_EQ(result.state, MV_TRANSFER_STATE_END) << result.message << result.peer_output;
    EXPECT_EQ(result.peer_status, 0) << result.peer_output;
    for (const auto& [name, size] : files)
        EXPECT_EQ(file_contents(ours.path / name), file_contents(theirs.path / name)) << name;
    // One entry for the whole batch, not one per file; it is false for a download and true for an
    // upload.
    EXPECT_EQ(outside.tunes, std::vector<bool>{false});
}

TEST_F(zmodem_peer, UploadsABatchByteForByte) {
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"empty", 0}, {"block", 2048}, {"odd", 1023}, {"big", 300 * 1024 + 5}};
    std::vector<std::string> names;
    for (const auto& [name, size] : files) {
        write_file(ours.path / name, test_bytes(size, static_cast<std::uint32_t>(size + 3)));
        names.push_back(name);
    }
    upload(names);
    auto result = run_with_peer(MV_PROTOCOL_ZMODEM, MV_STATE_UPLOAD_BATCH, {"rz", "-q"}, theirs.path);
    EXPECT_EQ(result.state, MV_TRANSFER_STATE_END) << result.message << result.peer_output;
    EXPECT_EQ(result.peer_status, 0) << result.peer_output;
    for (const auto& name : names)
        EXPECT_EQ(file_contents(theirs.path / name), file_contents(ours.path / name)) << name;
    EXPECT_EQ(outside.tunes, std::vector<bool>{true});
}

TEST_F(zmodem_peer, SurvivesALineThatDamagesAndDropsBytes) {
    // A file of 153600 bytes can expect about 19 flipped and 10 dropped bytes at these rates. The
    // fixed seed keeps the choice of damage the same from run to run.
    line_damage damage{.flip = 1.0 / 8000, .drop = 1.0 / 16000, .seed = 3, .spare_first = 300};
    write_file(theirs.path / "down", test_bytes(150 * 1024, 11));
    mv_transfer_path = ours.path.string();
    auto down =
        run_with_peer(MV_PROTOCOL_ZMODEM, MV_STATE_DOWNLOAD, {"sz", "-q", "down"}, theirs.path, damage);
    EXPECT_EQ(down.state, MV_TRANSFER_STATE_END) << down.message << down.peer_output;
    EXPECT_TRUE(file_contents(ours.path / "down") == file_contents(theirs.path / "down"));
    // Proves that the damage reached the engine; without an error the comparison above would say
    // nothing about recovery. It is read before the upload, which uses the same statistics.
    EXPECT_GT(mv_transfer_stats.error_count, 0u) << "the line was clean";

    write_file(ours.path / "up", test_bytes(150 * 1024, 12));
    upload({"up"});
    auto up = run_with_peer(MV_PROTOCOL_ZMODEM, MV_STATE_UPLOAD_BATCH, {"rz", "-q"}, theirs.path, damage);
    EXPECT_EQ(up.state, MV_TRANSFER_STATE_END) << up.message << up.peer_output;
    EXPECT_TRUE(file_contents(theirs.path / "up") == file_contents(ours.path / "up"));
}

TEST_F(zmodem_peer, ResumesAPartAndNeverAppendsToAnotherFile) {
    const std::string whole = test_bytes(50 * 1024, 5);
    struct row {
        const char* why;
        std::string existing;
        std::string kept_as;  // where the download lands
    };
    // The first row has 20000 of 51200 bytes, so 31200 are still to come. The last row begins with
    // the whole file and is longer, so a matching start alone must not count as a part to resume.
    // A file that is kept sends the download to "file.0000".
    const row rows[] = {
        {"a prefix is resumed", whole.substr(0, 20000), "file"},
        {"an empty file is written", "", "file"},
        {"the same file is left alone", whole, "file"},
        {"a different file of the same size stays", std::string(whole.size(), 'x'), "file.0000"},
        {"a larger file stays", whole + "more", "file.0000"},
    };
    for (const auto& r : rows) {
        scratch_directory down, up;
        write_file(up.path / "file", whole);
        write_file(down.path / "file", r.existing);
        // SetUp() runs once per test, not per row, so the record is cleared here.
        outside = {};
        mv_transfer_path = down.path.string();
        auto result = run_with_peer(MV_PROTOCOL_ZMODEM, MV_STATE_DOWNLOAD, {"sz", "-q", "file"}, up.path);
        EXPECT_EQ(result.state, MV_TRANSFER_STATE_END)
            << r.why << ": " << result.message << result.peer_output;
        EXPECT_TRUE(file_contents(down.path / r.kept_as) == whole) << r.why;
        // Checks the file that was there before: completed when the download lands in it,
        // otherwise still byte for byte what it was.
        EXPECT_TRUE(file_contents(down.path / "file") == (r.kept_as == "file" ? whole : r.existing)) << r.why;
        // A resumed or identical file must not leave a numbered copy beside it.
        EXPECT_EQ(std::filesystem::exists(down.path / "file.0000"), r.kept_as != "file") << r.why;
    }
}

TEST_F(zmodem_peer, EscapedControlsAndSixteenBitChecksWorkBothWays) {
    write_file(theirs.path / "file", test_bytes(40 * 1024, 8));
    struct row {
        const char* why;
        std::vector<std::string> sender;
        bool escape_option;
    };
    // With sz, -e escapes all control characters and -o keeps to the 16-bit CRC. In the third row
    // the peer runs plainly, and the request for escaping comes from our side.
    const row rows[] = {
        {"a sender that escapes every control character", {"sz", "-q", "-e", "file"}, false},
        {"a sender with 16-bit checks", {"sz", "-q", "-o", "file"}, false},
        {"a receiver that asks for escaping", {"sz", "-q", "file"}, true},
    };
    for (const auto& r : rows) {
        scratch_directory down;
        // Set in every row, as the option is a global and would otherwise carry over from the row
        // before.
        mv_status.zmodem_escape_ctrl = r.escape_option;
        mv_transfer_path = down.path.string();
        auto result = run_with_peer(MV_PROTOCOL_ZMODEM, MV_STATE_DOWNLOAD, r.sender, theirs.path);
        EXPECT_EQ(result.state, MV_TRANSFER_STATE_END) << r.why << ": " << result.message;
        EXPECT_TRUE(file_contents(down.path / "file") == file_contents(theirs.path / "file")) << r.why;
    }

    mv_status.zmodem_escape_ctrl = true;
    write_file(ours.path / "up", test_bytes(40 * 1024, 9));
    upload({"up"});
    auto up = run_with_peer(MV_PROTOCOL_ZMODEM, MV_STATE_UPLOAD_BATCH, {"rz", "-q"}, theirs.path);
    // Put back before the checks and whatever the result was, since SetUp() does not reset this
    // option and later tests would run with it.
    mv_status.zmodem_escape_ctrl = false;
    EXPECT_EQ(up.state, MV_TRANSFER_STATE_END) << "a sender that asks for escaping: " << up.message;
    EXPECT_TRUE(file_contents(theirs.path / "up") == file_contents(ours.path / "up"));
}
