/*
 * Checks what the protocols share: the progress figures, the message line, starting, cancelling
 * and losing the connection, and which bytes reach the screen after a cancel. The tests set the
 * global state, protocol and path, call start_file_transfer, and feed protocol_process_data by
 * hand. The notices and log lines are read from `outside`, which a test clears before it counts
 * them.
 */
#include <gtest/gtest.h>

#include "core/states.h"
#include "core/status.h"
#include "outside.h"
#include "platform/clock.h"
#include "support/scratch.h"
#include "transfer/transfer.h"

TEST(TransferFigures, PercentagesAndTimesHoldOnHugeFiles) {
    // At 2^62 bytes, multiplying by 100 before dividing would overflow 64 bits.
    constexpr std::uint64_t huge = 1ull << 62;
    // An empty file counts as done; there is no division by its size.
    EXPECT_EQ(transfer_percent(0, 0), 100u);
    EXPECT_EQ(transfer_percent(5, 5), 100u);
    EXPECT_EQ(transfer_percent(1, 3), 33u);
    EXPECT_EQ(transfer_percent(huge / 2, huge), 50u);
    EXPECT_EQ(transfer_percent(5000000000ull, 10000000000ull), 50u) << "past 32 bits";
    // With nothing moved there is no rate to reckon with, so the answer is 0.
    EXPECT_EQ(transfer_seconds_left(0, 100, 10), 0);
    // 25 of 100 in 10 seconds leaves 75 at the same rate, which is 30 seconds.
    EXPECT_EQ(transfer_seconds_left(25, 100, 10), 30);
    EXPECT_EQ(transfer_seconds_left(huge / 4, huge, 1000), 3000);
}

TEST(TransferMessage, KeepsItsFirst127BytesWithoutSplittingACharacter) {
    set_transfer_message("%s", std::string(200, 'x').c_str());
    EXPECT_EQ(mv_transfer_stats.last_message, std::string(127, 'x'));
    // 126 letters and a two-byte character make 128 bytes. Cutting at 127 would keep half of that
    // character, so it is dropped whole and 126 remain.
    set_transfer_message("%s\xc3\xbc", std::string(126, 'y').c_str());
    EXPECT_EQ(mv_transfer_stats.last_message, std::string(126, 'y'));
    set_transfer_message("BLOCK #%d", 7);
    EXPECT_EQ(mv_transfer_stats.last_message, "BLOCK #7");
}

TEST(TransferFramework, StartsWithoutTrailingSlashesLogsAndReturnsWhenAnEngineCannotStart) {
    scratch_directory dir;
    outside = {};
    // The state to which a transfer that cannot start returns, as the last expectation shows.
    mv_saved_state = MV_STATE_HOST;
    mv_program_state = MV_STATE_DOWNLOAD;
    mv_transfer_stats.protocol = MV_PROTOCOL_ZMODEM;
    mv_transfer_path = dir.path.string() + "///";
    start_file_transfer();
    EXPECT_EQ(mv_transfer_stats.pathname, dir.path.string());
    EXPECT_EQ(outside.log, std::vector<std::string>{"DOWNLOAD BEGIN: protocol Zmodem Batch\n"});
    cancel_file_transfer();
    EXPECT_EQ(outside.log.back(), "DOWNLOAD ABORTED: protocol Zmodem Batch\n");
    // The path does not stay behind for the next transfer.
    EXPECT_TRUE(mv_transfer_path.empty());
    std::uint8_t out[64];
    // `remaining` starts at the full three bytes, so the zero expected below means that the call
    // took them all.
    std::size_t out_n = 0, remaining = 3;
    const std::uint8_t noise[3] = {'*', '*', 0x18};
    protocol_process_data(noise, remaining, {out, sizeof out}, out_n);
    EXPECT_EQ(out_n, 0u) << "nothing reaches an ended engine";
    EXPECT_EQ(remaining, 0u) << "what the peer still sends after an abort stays off the screen";

    mv_program_state = MV_STATE_UPLOAD;
    mv_transfer_stats.protocol = MV_PROTOCOL_XMODEM;
    mv_transfer_path = (dir.path / "missing").string();
    start_file_transfer();
    EXPECT_EQ(mv_program_state, MV_STATE_HOST) << "back where the transfer came from";
}

TEST(TransferFramework, AFileThatCannotBeOpenedOrMadeSaysWhy) {
    scratch_directory dir;
    struct row {
        transfer_protocol protocol;
        program_state state;
        std::string path;
        std::string reason;
    };
    // The downloads fail because the directory 'no' does not exist, so no file can be made in it.
    const row rows[] = {
        {MV_PROTOCOL_XMODEM, MV_STATE_UPLOAD, (dir.path / "missing").string(), "No such file"},
        {MV_PROTOCOL_ASCII, MV_STATE_UPLOAD, (dir.path / "missing").string(), "No such file"},
        {MV_PROTOCOL_XMODEM_CRC, MV_STATE_DOWNLOAD, (dir.path / "no" / "file").string(), "No such file"},
        {MV_PROTOCOL_ASCII, MV_STATE_DOWNLOAD, (dir.path / "no" / "file").string(), "No such file"},
    };
    for (const auto& r : rows) {
        outside = {};
        mv_saved_state = MV_STATE_CONSOLE;
        mv_program_state = r.state;
        mv_transfer_stats.protocol = r.protocol;
        mv_transfer_path = r.path;
        start_file_transfer();
        // Exactly one notice; the fatal check also guards the index below.
        ASSERT_EQ(outside.notices.size(), 1u) << r.path;
        EXPECT_NE(outside.notices[0].find(r.path), std::string::npos) << outside.notices[0];
        EXPECT_NE(outside.notices[0].find(r.reason), std::string::npos) << outside.notices[0];
        EXPECT_EQ(mv_program_state, MV_STATE_CONSOLE);
    }
}

TEST(TransferFramework, ALostConnectionEndsTheTransferAtOnce) {
    scratch_directory dir;
    mv_status.online = true;
    mv_program_state = MV_STATE_DOWNLOAD;
    mv_transfer_stats.protocol = MV_PROTOCOL_ZMODEM;
    mv_transfer_path = dir.path.string();
    start_file_transfer();
    // Nothing is called to report the loss; the next protocol_process_data call has to notice it,
    // even without input.
    mv_status.online = false;
    std::uint8_t out[4096];
    std::size_t out_n = 0, remaining = 0;
    protocol_process_data({}, remaining, {out, sizeof out}, out_n);
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT);
    EXPECT_EQ(mv_transfer_stats.last_message, "CONNECTION LOST");
}

// After a cancel the peer streams on until it has read it, then stops, and its shell prints a prompt:
// the stream stays off the screen, the prompt reaches it.
TEST(TransferFramework, WhatThePeerPrintsOnceItHasStoppedReachesTheScreen) {
    auto text = [](std::string_view t) { return std::vector<std::uint8_t>(t.begin(), t.end()); };
    struct row {
        const char* why;
        std::vector<std::vector<std::uint8_t>> reads;
        std::string shown;
    };
    // Only text after the last byte of the stream counts. In the third row the prompt-like "$ " is
    // followed by more stream, so just the q behind the CAN is left. In the last row E2 is not
    // followed by a continuation byte, so the text begins again at 28, the opening bracket.
    const row rows[] = {
        {"the prompt after the stream",
         {text("\x18\x02"
               "abc\x91\x00zz\x18"),
          text("\x1b[?2004hroot@vm:~# ")},
         "\x1b[?2004hroot@vm:~# "},
        {"both in one read",
         {text("\x18\x85zz\x01\r\nTransfer incomplete\r\n$ ")},
         "\r\nTransfer incomplete\r\n$ "},
        {"text that the stream goes on after", {text("$ "), text("abc\x18q")}, "q"},
        {"a prompt in UTF-8", {text("\x18\x83"), text("\xe2\x9e\x9c ~ ")}, "\xe2\x9e\x9c ~ "},
        {"bytes that are no UTF-8", {text("ok \xff$ \xe2\x28 ")}, "\x28 "},
    };
    // With the clock frozen, only clock_advance below can make the line quiet, however slowly the
    // test runs.
    clock_freeze(1000000000000000);
    for (const auto& r : rows) {
        scratch_directory dir;
        mv_program_state = MV_STATE_DOWNLOAD;
        mv_transfer_stats.protocol = MV_PROTOCOL_ZMODEM;
        mv_transfer_path = dir.path.string();
        start_file_transfer();
        cancel_file_transfer();
        // The main loop's buffer: what a call leaves stays at its front, and new bytes go behind it.
        std::vector<std::uint8_t> buffer;
        std::uint8_t out[64];
        for (const auto& read : r.reads) {
            buffer.insert(buffer.end(), read.begin(), read.end());
            std::size_t out_n = 0, remaining = buffer.size();
            protocol_process_data(buffer, remaining, {out, sizeof out}, out_n);
            // What is left is the tail of the buffer, so everything before the last `remaining`
            // bytes goes.
            buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(remaining));
        }
        EXPECT_FALSE(transfer_line_quiet()) << r.why << ": the peer has just spoken";
        // 1.1 seconds, in microseconds.
        clock_advance(1100000);
        std::size_t out_n = 0, remaining = buffer.size();
        // Hands over the same kept bytes again with nothing new behind them; if they counted as
        // fresh input, the line would never turn quiet.
        protocol_process_data(buffer, remaining, {out, sizeof out}, out_n);
        EXPECT_TRUE(transfer_line_quiet()) << r.why << ": what is kept is no new byte";
        EXPECT_EQ(std::string(buffer.end() - static_cast<std::ptrdiff_t>(remaining), buffer.end()), r.shown)
            << r.why;
    }
    // The clock is global, so later tests would otherwise run with it frozen.
    clock_thaw();
}
