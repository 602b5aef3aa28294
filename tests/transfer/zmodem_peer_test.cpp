// Zmodem against the lrzsz programs, in both directions.
#include <gtest/gtest.h>

#include "outside.h"
#include "peer.h"
#include "support/scratch.h"
#include "transfer/transfer.h"

namespace {
struct zmodem_peer : ::testing::Test {
    scratch_directory ours, theirs;
    void SetUp() override { outside = {}; }

    void upload(const std::vector<std::string>& names) {
        std::vector<file_info> list;
        for (const auto& name : names) list.push_back(*read_file_info(ours.path / name));
        set_upload_file_list(list);
    }
};
}  // namespace

TEST_F(zmodem_peer, DownloadsABatchByteForByte) {
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"empty", 0}, {"one", 1}, {"block", 1024}, {"odd", 1025}, {"big", 300 * 1024 + 17}};
    std::vector<std::string> command = {"sz", "-q"};
    for (const auto& [name, size] : files) {
        write_file(theirs.path / name, test_bytes(size, static_cast<std::uint32_t>(size)));
        command.push_back(name);
    }
    mv_transfer_path = ours.path.string();
    auto result = run_with_peer(MV_PROTOCOL_ZMODEM, MV_STATE_DOWNLOAD, command, theirs.path);
    EXPECT_EQ(result.state, MV_TRANSFER_STATE_END) << result.message << result.peer_output;
    EXPECT_EQ(result.peer_status, 0) << result.peer_output;
    for (const auto& [name, size] : files)
        EXPECT_EQ(file_contents(ours.path / name), file_contents(theirs.path / name)) << name;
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
