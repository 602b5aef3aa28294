// Xmodem and Ymodem against the lrzsz programs in both directions, and between two engines for the
// flavours that those programs do not speak.
#include <gtest/gtest.h>

#include "outside.h"
#include "peer.h"
#include "support/scratch.h"
#include "transfer/transfer.h"

namespace {
// Data with every byte value that does not end in padding, which Xmodem cannot tell from data.
std::string xmodem_bytes(std::size_t size, std::uint32_t seed) {
    std::string bytes = test_bytes(size, seed);
    if (!bytes.empty()) bytes.back() = 'x';
    return bytes;
}

std::vector<file_info> list_of(const std::filesystem::path& directory,
                               const std::vector<std::string>& names) {
    std::vector<file_info> list;
    for (const auto& name : names) list.push_back(*read_file_info((directory / name).string()));
    return list;
}

struct xmodem_row {
    const char* why;
    transfer_protocol protocol;
    std::vector<std::string> sender;    // sends "file" from its directory
    std::vector<std::string> receiver;  // receives into "file"
};

const xmodem_row xmodem_rows[] = {
    {"checksums", MV_PROTOCOL_XMODEM, {"sx", "-q", "file"}, {"rx", "-q", "file"}},
    {"CRC", MV_PROTOCOL_XMODEM_CRC, {"sx", "-q", "file"}, {"rx", "-q", "-c", "file"}},
    {"relaxed", MV_PROTOCOL_XMODEM_RELAXED, {"sx", "-q", "file"}, {"rx", "-q", "file"}},
    {"1K", MV_PROTOCOL_XMODEM_1K, {"sx", "-q", "-k", "file"}, {"rx", "-q", "-c", "file"}},
};
const std::size_t xmodem_sizes[] = {1, 128, 129, 1024, 3000, 300 * 128 + 5};
}  // namespace

TEST(XmodemPeer, DownloadsEveryFlavourFromSx) {
    for (const auto& row : xmodem_rows) {
        for (std::size_t size : xmodem_sizes) {
            scratch_directory ours, theirs;
            write_file(theirs.path / "file", xmodem_bytes(size, static_cast<std::uint32_t>(size)));
            mv_transfer_path = (ours.path / "got").string();
            auto result = run_with_peer(row.protocol, MV_STATE_DOWNLOAD, row.sender, theirs.path);
            EXPECT_EQ(result.state, MV_TRANSFER_STATE_END)
                << row.why << " " << size << ": " << result.message;
            EXPECT_TRUE(file_contents(ours.path / "got") == file_contents(theirs.path / "file"))
                << row.why << " " << size;
        }
    }
}

// One byte lost on the way, whichever: the file arrives whole. A lost header leaves block 4's number,
// an EOT, where the header was.
TEST(XmodemPeer, DownloadsFromSxWholeWhenAByteIsLost) {
    const struct {
        const char* why;
        transfer_protocol protocol;
        std::vector<std::string> sender;
        std::uint64_t lost;
    } rows[] = {
        {"1K, block 4's header", MV_PROTOCOL_XMODEM_1K, {"sx", "-q", "-k", "file"}, 3 * 1029},
        {"1K, block 4's number", MV_PROTOCOL_XMODEM_1K, {"sx", "-q", "-k", "file"}, 3 * 1029 + 1},
        {"CRC, in block 4's data", MV_PROTOCOL_XMODEM_CRC, {"sx", "-q", "file"}, 444},
        {"checksums, in block 4's data", MV_PROTOCOL_XMODEM, {"sx", "-q", "file"}, 444},
    };
    for (const auto& row : rows) {
        scratch_directory ours, theirs;
        write_file(theirs.path / "file", xmodem_bytes(20000, 3));
        mv_transfer_path = (ours.path / "got").string();
        auto result = run_with_peer(row.protocol, MV_STATE_DOWNLOAD, row.sender, theirs.path, {}, {row.lost});
        EXPECT_EQ(result.state, MV_TRANSFER_STATE_END) << row.why << ": " << result.message;
        EXPECT_TRUE(file_contents(ours.path / "got") == file_contents(theirs.path / "file")) << row.why;
    }
}

TEST(XmodemPeer, UploadsEveryFlavourToRx) {
    for (const auto& row : xmodem_rows) {
        for (std::size_t size : xmodem_sizes) {
            scratch_directory ours, theirs;
            std::string sent = xmodem_bytes(size, static_cast<std::uint32_t>(size + 1));
            write_file(ours.path / "file", sent);
            mv_transfer_path = (ours.path / "file").string();
            auto result = run_with_peer(row.protocol, MV_STATE_UPLOAD, row.receiver, theirs.path);
            EXPECT_EQ(result.state, MV_TRANSFER_STATE_END)
                << row.why << " " << size << ": " << result.message;
            EXPECT_EQ(result.peer_status, 0) << row.why << " " << size << result.peer_output;
            std::string got = file_contents(theirs.path / "file");
            ASSERT_GE(got.size(), sent.size()) << row.why << " " << size;
            EXPECT_TRUE(got.substr(0, sent.size()) == sent) << row.why << " " << size;
            EXPECT_EQ(got.find_first_not_of('\x1a', sent.size()), std::string::npos)
                << "only padding follows";
        }
    }
}

TEST(YmodemPeer, MovesABatchBothWaysWithSbAndRb) {
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"empty", 0}, {"small", 100}, {"block", 1024}, {"blocks", 300 * 1024 + 1}};
    std::vector<std::string> names, send = {"sb", "-q"};
    scratch_directory ours, theirs, back;
    for (const auto& [name, size] : files) {
        write_file(theirs.path / name, test_bytes(size, static_cast<std::uint32_t>(size + 9)));
        names.push_back(name);
        send.push_back(name);
    }
    outside = {};
    mv_transfer_path = ours.path.string();
    auto down = run_with_peer(MV_PROTOCOL_YMODEM, MV_STATE_DOWNLOAD, send, theirs.path);
    EXPECT_EQ(down.state, MV_TRANSFER_STATE_END) << down.message << down.peer_output;
    for (const auto& name : names)
        EXPECT_TRUE(file_contents(ours.path / name) == file_contents(theirs.path / name)) << name;
    EXPECT_EQ(outside.tunes, std::vector<bool>{false});

    set_upload_file_list(list_of(ours.path, names));
    auto up = run_with_peer(MV_PROTOCOL_YMODEM, MV_STATE_UPLOAD_BATCH, {"rb", "-q"}, back.path);
    EXPECT_EQ(up.state, MV_TRANSFER_STATE_END) << up.message << up.peer_output;
    EXPECT_EQ(up.peer_status, 0) << up.peer_output;
    for (const auto& name : names)
        EXPECT_TRUE(file_contents(back.path / name) == file_contents(ours.path / name)) << name;
}

TEST(YmodemPeer, NeverReplacesAFileAndSurvivesADamagedLine) {
    scratch_directory ours, theirs;
    write_file(theirs.path / "data", test_bytes(100 * 1024, 4));
    write_file(ours.path / "data", "keep me");
    line_damage damage{.flip = 1.0 / 30000, .drop = 1.0 / 60000, .seed = 5, .spare_first = 200};
    mv_transfer_path = ours.path.string();
    auto down =
        run_with_peer(MV_PROTOCOL_YMODEM, MV_STATE_DOWNLOAD, {"sb", "-q", "data"}, theirs.path, damage);
    EXPECT_EQ(down.state, MV_TRANSFER_STATE_END) << down.message << down.peer_output;
    EXPECT_EQ(file_contents(ours.path / "data"), "keep me");
    EXPECT_TRUE(file_contents(ours.path / "data.0000") == file_contents(theirs.path / "data"));

    scratch_directory back;
    set_upload_file_list(list_of(theirs.path, {"data"}));
    auto up = run_with_peer(MV_PROTOCOL_YMODEM, MV_STATE_UPLOAD_BATCH, {"rb", "-q"}, back.path, damage);
    EXPECT_EQ(up.state, MV_TRANSFER_STATE_END) << up.message << up.peer_output;
    EXPECT_TRUE(file_contents(back.path / "data") == file_contents(theirs.path / "data"));
}

TEST(XmodemBetweenEngines, StreamingFlavoursMoveFilesWhole) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1024}, std::size_t{300 * 1024 + 3}}) {
        scratch_directory from, to;
        std::string sent = xmodem_bytes(size, 21);
        write_file(from.path / "file", sent);
        mv_transfer_path = (from.path / "file").string();
        auto x = run_between_engines(MV_PROTOCOL_XMODEM_1K_G, MV_STATE_UPLOAD, to.path / "file");
        EXPECT_EQ(x.state, MV_TRANSFER_STATE_END) << size << ": " << x.message;
        EXPECT_EQ(x.peer_status, 0) << size;
        EXPECT_TRUE(file_contents(to.path / "file") == sent) << size;

        scratch_directory batch;
        set_upload_file_list(list_of(from.path, {"file"}));
        auto y = run_between_engines(MV_PROTOCOL_YMODEM_G, MV_STATE_UPLOAD_BATCH, batch.path);
        EXPECT_EQ(y.state, MV_TRANSFER_STATE_END) << size << ": " << y.message;
        EXPECT_EQ(y.peer_status, 0) << size;
        EXPECT_TRUE(file_contents(batch.path / "file") == sent) << size;
    }
}

// In a local shell sb runs on a pseudo-terminal, which it flushes as it ends: its last block 0 is often
// thrown away unread, and only the shell's prompt follows.
TEST(YmodemPeer, AYmodemGDownloadFromSbOnATerminalEnds) {
    for (int run = 0; run < 10; ++run) {
        bool one_k = run % 2 == 0;
        std::size_t size = run % 4 < 2 ? 3000 : 307200;
        scratch_directory ours, theirs;
        write_file(theirs.path / "f.bin", test_bytes(size, static_cast<std::uint32_t>(run)));
        outside = {};
        mv_transfer_path = ours.path.string();
        std::string command = std::string("sb -q ") + (one_k ? "-k " : "") + "f.bin; printf '$ '";
        auto down = run_with_peer_on_terminal(MV_PROTOCOL_YMODEM_G, MV_STATE_DOWNLOAD, {"sh", "-c", command},
                                              theirs.path);
        EXPECT_EQ(down.state, MV_TRANSFER_STATE_END) << run << ": " << down.message << down.peer_output;
        EXPECT_EQ(down.peer_status, 0) << run;
        EXPECT_TRUE(file_contents(ours.path / "f.bin") == file_contents(theirs.path / "f.bin")) << run;
    }
}

// rb on a terminal throws away its input before it asks for the next file, so a cancel sent too early
// is lost and it goes on asking.
TEST(YmodemPeer, ABatchWhoseLaterFileCannotBeOpenedStopsRb) {
    scratch_directory ours, theirs;
    write_file(ours.path / "a", test_bytes(5000, 1));
    write_file(ours.path / "b", test_bytes(5000, 2));
    set_upload_file_list(list_of(ours.path, {"a", "b"}));
    std::filesystem::remove(ours.path / "b");
    auto up = run_with_peer_on_terminal(MV_PROTOCOL_YMODEM, MV_STATE_UPLOAD_BATCH, {"rb", "-q"}, theirs.path);
    EXPECT_EQ(up.state, MV_TRANSFER_STATE_ABORT) << up.message;
    EXPECT_EQ(up.message, "DISK I/O ERROR");
    EXPECT_NE(up.peer_status, -1) << "rb has stopped";
    EXPECT_NE(up.peer_status, 137) << "rb has stopped by itself";
    EXPECT_TRUE(file_contents(theirs.path / "a") == file_contents(ours.path / "a"));
}

// rb takes a cancel that comes just after a file's end for something else, and asks on for the end
// (ten times, for some 45 seconds): each request is answered with the cancel again, so rb stops within
// a request or two. A cancel that reaches rb only once it has thrown its input away (a slow pass on a
// busy machine) is taken at once, with no request at all; a request that crossed the cancel on the
// line is one more. On a busy machine rb also throws away a block now and then and asks again after
// its own wait of several seconds, so the file is kept to a few blocks.
TEST(YmodemPeer, ACancelThatRbTookForSomethingElseIsSentAgainWhenItAsks) {
    scratch_directory ours, theirs;
    write_file(ours.path / "big", test_bytes(20 * 1024 + 500, 3));
    set_upload_file_list(list_of(ours.path, {"big"}));
    // Block 0 (133 bytes), 21 blocks of 1029, then the EOT: the cancel follows it.
    const std::uint64_t through_eot = 133 + 21 * 1029 + 1;
    auto up = run_with_peer_on_terminal(MV_PROTOCOL_YMODEM, MV_STATE_UPLOAD_BATCH, {"rb", "-q"}, theirs.path,
                                        through_eot);
    EXPECT_EQ(up.message, "CANCELLED");
    EXPECT_LE(up.asked_after_cancel, 3) << "rb stops at an answer, not after all its requests";
    EXPECT_EQ(up.peer_status, 128) << "rb has stopped, cancelled";
}
