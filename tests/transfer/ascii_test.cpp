/*
 * Checks the ASCII protocol: the rule for line ends by itself, then an upload and a capture driven
 * through start_file_transfer and protocol_process_data. The transfer is set up in globals (state,
 * protocol, path) before it starts. In the calls, `remaining` comes back as the input not taken
 * and `out_n` as the bytes waiting in the output buffer.
 */
#include "transfer/ascii.h"

#include <gtest/gtest.h>

#include "core/states.h"
#include "outside.h"
#include "peer.h"
#include "support/scratch.h"
#include "transfer/transfer.h"

namespace {
using bytes = std::vector<std::uint8_t>;

// Goes by the length of the view and adds no terminating zero.
bytes text(std::string_view s) {
    return {s.begin(), s.end()};
}
}  // namespace

TEST(AsciiPolicy, LineEndsAreStrippedOrAddedAsAsked) {
    struct row {
        const char* why;
        std::string in;
        ascii_policy cr, lf;
        std::string out;
    };
    // Adding completes a lone CR or a lone LF to CR LF, and stripping takes out just the character
    // named. The first row shows that mixed line ends pass untouched when neither is asked for.
    const row rows[] = {
        {"none copies", "a\rb\nc\r\n", ASCII_POLICY_NONE, ASCII_POLICY_NONE, "a\rb\nc\r\n"},
        {"CR add", "a\rb", ASCII_POLICY_ADD, ASCII_POLICY_NONE, "a\r\nb"},
        {"LF add", "a\nb", ASCII_POLICY_NONE, ASCII_POLICY_ADD, "a\r\nb"},
        {"LF strip", "a\r\nb", ASCII_POLICY_NONE, ASCII_POLICY_STRIP, "a\rb"},
        {"CR strip", "a\r\nb\r\n", ASCII_POLICY_STRIP, ASCII_POLICY_NONE, "a\nb\n"},
    };
    for (const auto& r : rows) {
        bytes out;
        apply_crlf_policy(text(r.in), out, r.cr, r.lf);
        EXPECT_EQ(std::string(out.begin(), out.end()), r.out) << r.why;
    }
}

TEST(AsciiTransfer, UploadsInChunksOnlyOnceTheOutputIsEmpty) {
    scratch_directory dir;
    std::string file = test_bytes(5000, 3);
    write_file(dir.path / "up", file);
    mv_program_state = MV_STATE_UPLOAD;
    mv_transfer_stats.protocol = MV_PROTOCOL_ASCII;
    mv_transfer_path = (dir.path / "up").string();
    start_file_transfer();
    std::string sent;
    std::uint8_t out[4096];
    // 5000 bytes in chunks of at most 2047 need at least three passes (2047 + 2047 + 906). The
    // limit of ten ends the loop if the transfer stalls.
    for (int pass = 0; pass < 10 && transfer_running(); ++pass) {
        std::size_t out_n = 0, remaining = 0;
        protocol_process_data({}, remaining, {out, sizeof out}, out_n);
        EXPECT_LE(out_n, 2047u);
        std::size_t again = out_n;
        // Called again with out_n still set, as when the line has not yet taken the chunk.
        protocol_process_data({}, remaining, {out, sizeof out}, out_n);
        EXPECT_EQ(out_n, again) << "nothing more while the chunk waits";
        sent.append(reinterpret_cast<char*>(out), out_n);
    }
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
    // Compared inside EXPECT_TRUE, so a failure does not print the 5000 bytes.
    EXPECT_TRUE(sent == file);

    write_file(dir.path / "empty", "");
    mv_transfer_path = (dir.path / "empty").string();
    start_file_transfer();
    std::size_t out_n = 0, remaining = 0;
    protocol_process_data({}, remaining, {out, sizeof out}, out_n);
    // An empty file ends in its first call without sending anything.
    EXPECT_EQ(out_n, 0u);
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
    auto prompt = text("$ ");
    remaining = prompt.size();
    protocol_process_data(prompt, remaining, {out, sizeof out}, out_n);
    EXPECT_EQ(remaining, prompt.size()) << "what comes after the end waits for TERMINAL mode";
}

TEST(AsciiTransfer, ACaptureShowsWhatComesAndKeepsItWhenCancelled) {
    scratch_directory dir;
    outside = {};
    mv_program_state = MV_STATE_DOWNLOAD;
    mv_transfer_stats.protocol = MV_PROTOCOL_ASCII;
    mv_transfer_path = (dir.path / "capture.txt").string();
    start_file_transfer();
    std::uint8_t out[4096];
    std::size_t out_n = 0;
    auto in = text("login: \r\nhello\r\n");
    std::size_t remaining = in.size();
    protocol_process_data(in, remaining, {out, sizeof out}, out_n);
    EXPECT_EQ(outside.shown, in);
    // Read before the cancel below, so the bytes must have reached the file while the capture was
    // still open.
    EXPECT_EQ(file_contents(dir.path / "capture.txt"), "login: \r\nhello\r\n") << "on disk at once";
    cancel_file_transfer();
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT);
    EXPECT_TRUE(outside.written_now.empty()) << "ASCII has nobody to tell";
    // The log entry names the file even though the capture was cut short.
    EXPECT_EQ(outside.log.back(),
              "DOWNLOAD ABORTED: protocol ASCII, filename " + (dir.path / "capture.txt").string() + "\n");
}
