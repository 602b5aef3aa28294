// The Xmodem/Ymodem engine against scripted peers, on a frozen clock.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "outside.h"
#include "peer.h"
#include "platform/clock.h"
#include "support/scratch.h"
#include "transfer/crc16.h"
#include "transfer/xmodem.h"

namespace {
using bytes = std::vector<std::uint8_t>;
// SOH opens a 128-byte block and STX a 1024-byte one. SUB is the filler that pads a short data
// block to its full size.
constexpr std::uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, SUB = 0x1A;

// Builds a CRC block as it goes over the line: start byte, number, complement, data, then the CRC.
// It is 133 bytes long for 128 bytes of data and 1029 for 1024. crc_block(1, "data") gives 01 01
// FE, the four letters, 124 SUBs and two CRC bytes.
bytes crc_block(std::uint8_t number, std::string data, std::size_t size = 128) {
    // resize() pads short data and would cut longer data. Block 0 is filled with zeros because it
    // carries a NUL-ended name and its fields, or nothing at all; other numbers get SUB.
    data.resize(size, static_cast<char>(number == 0 ? 0 : SUB));
    bytes block = {size == 1024 ? STX : SOH, number, static_cast<std::uint8_t>(255 - number)};
    block.insert(block.end(), data.begin(), data.end());
    // The CRC covers the data alone, so the three header bytes are skipped, and it is taken before
    // its own two bytes are appended. The high byte goes first.
    std::uint16_t crc = crc16_xmodem(0, {block.data() + 3, size});
    block.push_back(static_cast<std::uint8_t>(crc >> 8));
    block.push_back(static_cast<std::uint8_t>(crc));
    return block;
}

// Drives the engine without a real line: start() sets a transfer going, feed() plays the peer's
// bytes in and returns what the engine answered, and clock_advance() stands for waiting. The
// engine keeps its state in globals, so each test begins with a fresh `outside` and a frozen
// clock, and must not leave a transfer running for the next one.
struct xmodem_scripted : ::testing::Test {
    scratch_directory dir;
    // Holds the answer of a single feed(). It must stay an array, since feed() passes `sizeof out`
    // as the capacity, and it has room for a full 1029-byte block.
    std::uint8_t out[4096];

    void SetUp() override {
        outside = {};
        clock_freeze(1000000000000000);
    }
    void TearDown() override {
        // A test may end in the middle of a transfer, as the one with two ACKs does. The transfer
        // is stopped while the clock is still frozen.
        if (transfer_running()) stop_file_transfer(MV_TRANSFER_STATE_ABORT);
        clock_thaw();
    }
    // start_file_transfer() takes no arguments, so the globals have to be set first. The path is a
    // file for the Xmodem tests and a directory for the Ymodem ones. A batch upload also needs
    // set_upload_file_list() called before this.
    void start(transfer_protocol protocol, program_state state, std::string path) {
        mv_program_state = state;
        mv_transfer_stats.protocol = protocol;
        mv_transfer_path = std::move(path);
        start_file_transfer();
    }
    // A Ymodem/G batch into `path` whose first file, "a" holding "1", has arrived whole.
    void receive_first_ymodem_g_file(std::string path) {
        start(MV_PROTOCOL_YMODEM_G, MV_STATE_DOWNLOAD, std::move(path));
        // An empty feed lets the receiver send its opening request before the sender speaks.
        feed();
        // The literal is split so that "\0" and the "1" after it are not read as the single octal
        // escape "\01". The length 5 (a, NUL, 1, space, 0) is needed too, because a string built
        // from the bare literal would stop at the NUL.
        feed(crc_block(0, std::string("a\0"
                                      "1 0",
                                      5)));
        feed(crc_block(1, "1"));
        end_file();
    }
    // The sender's EOT, said twice as the receiver asks: the answer to the second.
    bytes end_file() {
        // This has to be an EXPECT: the ASSERT macros return from a void function, and this one
        // returns the second answer.
        EXPECT_EQ(feed({EOT}), bytes{NAK}) << "a first EOT is refused";
        return feed({EOT});
    }
    // Tells of the latest feed() only; each call overwrites it.
    std::size_t left = 0;  // input bytes the engine did not take
    // One turn of the engine. Called with nothing, it is a quiet line: the engine gets the chance
    // to act on its timers or on input it has been holding back.
    bytes feed(const bytes& in = {}) {
        // `remaining` goes in as the input's length and comes back as the count not taken. For
        // {ACK, '$', ' '} at the end of an upload it goes in as 3 and comes out as 2.
        std::size_t out_n = 0, remaining = in.size();
        protocol_process_data(in, remaining, {out, sizeof out}, out_n);
        left = remaining;
        return bytes(out, out + out_n);
    }
};
}  // namespace

TEST_F(xmodem_scripted, ACrcReceiverFallsBackToChecksumsAfterFiveTries) {
    start(MV_PROTOCOL_XMODEM_CRC, MV_STATE_DOWNLOAD, (dir.path / "f").string());
    EXPECT_EQ(feed(), bytes{'C'});
    // The request above was the first try, so these four waits make five. The sixth request is the
    // NAK that asks for checksums.
    for (int attempt = 2; attempt <= 5; ++attempt) {
        clock_advance(3100000);
        EXPECT_EQ(feed(), bytes{'C'}) << attempt;
    }
    clock_advance(3100000);
    EXPECT_EQ(feed(), bytes{NAK});
    EXPECT_EQ(mv_transfer_stats.protocol_name, "Xmodem");
    // crc_block() cannot build this one: a checksum block ends in one byte, the sum of its data
    // modulo 256. Here the letters add up to 495 and the 123 SUBs to 3198, and 3693 modulo 256 is
    // 109.
    bytes block = {SOH, 1, 254};
    std::uint8_t sum = 0;
    for (int i = 0; i < 128; ++i) {
        std::uint8_t byte = i < 5 ? static_cast<std::uint8_t>('a' + i) : SUB;
        block.push_back(byte);
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    block.push_back(sum);
    EXPECT_EQ(feed(block), bytes{ACK});
    EXPECT_EQ(end_file(), bytes{ACK});
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
    EXPECT_EQ(file_contents(dir.path / "f"), "abcde") << "the padding goes";
}

// A lost byte can leave an EOT where a block began: the file goes on, never ends short, and the block
// is asked for once: a sender asked twice sends it twice, and is one answer ahead from then on.
TEST_F(xmodem_scripted, AnEotInADamagedBlockDoesNotEndTheFile) {
    // Block 4 is chosen because its number is the same byte as EOT, and its data starts with two
    // more. With the STX gone, the receiver meets 04 FB 04 04 where a block should begin; with the
    // number gone as well, the two EOTs stand side by side, like a sender repeating its EOT.
    auto fourth = crc_block(4, std::string("\x04\x04", 2) + std::string(1022, 'd'), 1024);
    const struct {
        const char* why;
        std::vector<bytes> reads;  // what comes after block 3 in place of block 4, read by read
    } rows[] = {
        {"block 4's header lost, its number read first", {bytes(fourth.begin() + 1, fourth.end())}},
        {"the same, its number read alone", {{EOT}, bytes(fourth.begin() + 2, fourth.end())}},
        {"its header and number lost, EOTs in its data", {bytes(fourth.begin() + 2, fourth.end())}},
        {"noise, then an EOT", {{'x', EOT}}},
    };
    for (const auto& r : rows) {
        scratch_directory into;
        start(MV_PROTOCOL_XMODEM_1K, MV_STATE_DOWNLOAD, (into.path / "f").string());
        feed();
        std::string sent;
        // Three good blocks make block 4 the one that is due, so its remains arrive in the middle
        // of a file.
        for (std::uint8_t n = 1; n <= 3; ++n) {
            std::string data(1024, static_cast<char>('0' + n));
            feed(crc_block(n, data, 1024));
            sent += data;
        }
        bytes answers;
        for (const auto& read : r.reads) {
            // The elements of a braced list are evaluated from left to right, so the read is fed
            // before the quiet turn. The answers of all turns are gathered, which lets a second
            // NAK show up wherever it is sent.
            for (const auto& answer : {feed(read), feed()})  // each read, then a quiet line
                answers.insert(answers.end(), answer.begin(), answer.end());
        }
        EXPECT_TRUE(transfer_running()) << r.why;
        EXPECT_EQ(answers, bytes{NAK}) << r.why << ": block 4 is asked for again, once";
        EXPECT_EQ(feed(fourth), bytes{ACK}) << r.why;
        EXPECT_EQ(end_file(), bytes{ACK}) << r.why;
        EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END) << r.why;
        // Comparing inside EXPECT_TRUE keeps a failure from printing four kilobytes. The offsets
        // cut off the three header bytes and the two CRC bytes; the data fills its block, so there
        // is no padding to lose.
        EXPECT_TRUE(file_contents(into.path / "f") ==
                    sent + std::string(fourth.begin() + 3, fourth.end() - 2))
            << r.why;
    }
}

TEST_F(xmodem_scripted, ARepeatedBlockIsAcknowledgedAndNotWritten) {
    start(MV_PROTOCOL_XMODEM_1K, MV_STATE_DOWNLOAD, (dir.path / "f").string());
    feed();
    // A 128-byte block within a 1K transfer: the start byte tells the size of each block, so the
    // two sizes may be mixed.
    EXPECT_EQ(feed(crc_block(1, "first ")), bytes{ACK});
    EXPECT_EQ(feed(crc_block(1, "first ")), bytes{ACK}) << "our ACK was lost";
    EXPECT_EQ(feed(crc_block(2, std::string(1024, 'x'), 1024)), bytes{ACK});
    auto damaged = crc_block(3, "third");
    // Byte 50 is the 48th data byte, in the padding behind "third". One flipped bit there is
    // enough to make the CRC fail.
    damaged[50] ^= 1;
    feed(damaged);
    EXPECT_EQ(feed(), bytes{NAK}) << "a quiet line after a bad block";
    // Block 3 never came whole, so the file ends with block 2.
    end_file();
    // "first " is 6 bytes, and 122 SUBs fill its block to 128. Padding can be told from data only
    // at the end of the file, and here another block follows it.
    EXPECT_TRUE(file_contents(dir.path / "f") == "first " + std::string(122, SUB) + std::string(1024, 'x'))
        << "padding followed by data is data";
}

TEST_F(xmodem_scripted, YmodemKeepsDataWithoutASizeAndFailsAFileThatEndsShort) {
    start(MV_PROTOCOL_YMODEM, MV_STATE_DOWNLOAD, dir.path.string());
    EXPECT_EQ(feed(), bytes{'C'});
    // The header holds a name and its NUL but no size, so the receiver cannot know the length in
    // advance. ACK takes the header and 'C' asks for the data.
    EXPECT_EQ(feed(crc_block(0, std::string("nosize\0", 7))), (bytes{ACK, 'C'}));
    feed(crc_block(1, "kept"));
    EXPECT_EQ(end_file(), (bytes{ACK, 'C'}));
    // With no size to cut the file to, the trailing SUBs are dropped instead.
    EXPECT_EQ(file_contents(dir.path / "nosize"), "kept");

    // Twelve bytes: "short", its NUL and "1000 0". The header promises 1000 bytes, but the one
    // block that follows can carry no more than 128.
    feed(crc_block(0, std::string("short\0"
                                  "1000 0",
                                  12)));
    feed(crc_block(1, "only this much"));
    auto answer = end_file();
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT);
    EXPECT_EQ(mv_transfer_stats.last_message, "FILE ENDED SHORT OF ITS SIZE");
    EXPECT_EQ(answer, xmodem_cancel_bytes()) << "the sender is told";
}

TEST_F(xmodem_scripted, ANakForEotGetsEotAgainAtOnce) {
    write_file(dir.path / "f", "data");
    start(MV_PROTOCOL_XMODEM_CRC, MV_STATE_UPLOAD, (dir.path / "f").string());
    auto first = feed({'C'});
    ASSERT_EQ(first.size(), 133u);
    EXPECT_EQ(first, crc_block(1, "data"));
    // The four bytes fit in one block, so the first ACK already brings the EOT.
    EXPECT_EQ(feed({ACK}), bytes{EOT});
    EXPECT_EQ(feed({NAK}), bytes{EOT});
    feed({ACK, '$', ' '});
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
    EXPECT_EQ(left, 2u) << "what follows the ACK is the shell's";
}

TEST_F(xmodem_scripted, AShellPromptAfterEotEndsTheUploadWithoutAnotherEot) {
    write_file(dir.path / "f", "data");
    start(MV_PROTOCOL_XMODEM_CRC, MV_STATE_UPLOAD, (dir.path / "f").string());
    feed({'C'});
    EXPECT_EQ(feed({ACK}), bytes{EOT});
    EXPECT_TRUE(feed({'$', ' '}).empty()) << "the receiver's ACK was lost, its shell answers";
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
    EXPECT_EQ(left, 2u) << "the prompt is left for the screen";
    // EOT is Ctrl-D, which a shell at an empty prompt takes as the end of its input. A repeat
    // after the long silence could therefore log the user out.
    clock_advance(21000000);
    EXPECT_TRUE(feed().empty()) << "no end of input for the shell";
}

TEST_F(xmodem_scripted, AYmodemBatchTakesAnswersBehindStaleBytesAndEndsWhenItsReceiverHas) {
    write_file(dir.path / "f", "data");
    // read_file_info() is dereferenced unchecked, so the file has to be written before this line.
    set_upload_file_list({*read_file_info((dir.path / "f").string())});
    start(MV_PROTOCOL_YMODEM, MV_STATE_UPLOAD_BATCH, dir.path.string());
    feed({'C'});
    feed({ACK, 'C'});
    EXPECT_EQ(feed({ACK}), bytes{EOT});
    // The first 'C' is a leftover request, the ACK answers the EOT, and the second 'C' asks for
    // the next header. With no file left, that header is a block 0 of zeros.
    auto block_0 = feed({'C', ACK, 'C'});
    EXPECT_EQ(block_0, crc_block(0, "")) << "the end of the batch, at once";
    EXPECT_TRUE(feed({'C'}).empty()) << "a stale request is no answer";
    EXPECT_TRUE(transfer_running());
    EXPECT_TRUE(feed({'$', ' '}).empty()) << "the receiver's last ACK was lost, its shell answers";
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
    EXPECT_EQ(left, 2u) << "the prompt is left for the screen";
}

// A receiver on a terminal clears its input after each request, and may clear away a block 0 that came
// too soon. It asks again on its own timeout, well before ours, and gets the block once the line is
// quiet; a request that crossed the block on the line is no such question.
TEST_F(xmodem_scripted, AYmodemReceiverThatAsksAgainForBlockZeroGetsItAgain) {
    write_file(dir.path / "f", "data");
    set_upload_file_list({*read_file_info((dir.path / "f").string())});
    start(MV_PROTOCOL_YMODEM, MV_STATE_UPLOAD_BATCH, dir.path.string());
    auto header = feed({'C'});
    ASSERT_EQ(header.size(), 133u);
    EXPECT_TRUE(feed({'C'}).empty()) << "a request that crossed the block";
    // Time is what tells the two requests apart: the 'C' above came with no time passed since the
    // block and is ignored, while one after 11 seconds is a new question.
    clock_advance(11000000);
    // The 'C' itself gets no answer; the block goes out on the next turn, when nothing more has
    // come in.
    EXPECT_TRUE(feed({'C'}).empty());
    EXPECT_EQ(feed(), header) << "asked again after the receiver's wait";
    EXPECT_EQ(feed({ACK, 'C'}), crc_block(1, "data"));
    EXPECT_EQ(feed({ACK}), bytes{EOT});
    auto end = feed({ACK, 'C'});
    EXPECT_EQ(end, crc_block(0, ""));
    clock_advance(11000000);
    feed({'C'});
    EXPECT_EQ(feed(), end) << "the end of the batch, asked for again";
    feed({ACK});
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
}

// A batch whose next file cannot be opened is cancelled at the receiver's request for it; a receiver
// on a terminal may throw that cancel away as it clears its input, and asks again: it is told again.
TEST_F(xmodem_scripted, AYmodemBatchThatCannotGoOnTellsAReceiverThatAsksAgain) {
    write_file(dir.path / "a", "data");
    write_file(dir.path / "b", "more");
    set_upload_file_list(
        {*read_file_info((dir.path / "a").string()), *read_file_info((dir.path / "b").string())});
    // The file goes after its entry was read into the list, so the batch still counts on it and
    // fails only when its turn comes.
    std::filesystem::remove(dir.path / "b");
    start(MV_PROTOCOL_YMODEM, MV_STATE_UPLOAD_BATCH, dir.path.string());
    feed({'C'});
    feed({ACK, 'C'});
    EXPECT_EQ(feed({ACK}), bytes{EOT});
    EXPECT_EQ(feed({ACK, 'C'}), xmodem_cancel_bytes()) << "the request for the file that is not there";
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT);
    // After the end the cancel goes out at once, not through the queue.
    clock_advance(10000000);
    // Emptied before each step, so that the check sees only what that step wrote.
    outside.written_now.clear();
    feed({'C'});
    EXPECT_EQ(outside.written_now, xmodem_cancel_bytes()) << "the cancel was lost: it is sent again";
    outside.written_now.clear();
    // Text that is not a request marks the receiver as gone. From here on a 'C' must not bring
    // another cancel, which would land in its shell.
    feed({'$', ' '});  // the receiver has ended, its shell prompts
    clock_advance(10000000);
    feed({'C'});
    EXPECT_TRUE(outside.written_now.empty()) << "after the receiver's end, a C is only text";
}

TEST_F(xmodem_scripted, TwoAcksTogetherDoNotSkipABlock) {
    // 300 bytes make three blocks (128, 128 and 44), so there is a block 2 that a double count of
    // ACKs would skip.
    write_file(dir.path / "f", std::string(300, 'z'));
    start(MV_PROTOCOL_XMODEM_CRC, MV_STATE_UPLOAD, (dir.path / "f").string());
    auto block_1 = feed({'C'});
    EXPECT_EQ(block_1, crc_block(1, std::string(128, 'z')));
    EXPECT_TRUE(feed({ACK, ACK}).empty()) << "line noise: wait for a quiet line";
    EXPECT_EQ(feed(), block_1) << "then the block in hand again";
}

TEST_F(xmodem_scripted, TheReceiverGivesUpAfterTenTimeoutsTellingTheSender) {
    start(MV_PROTOCOL_XMODEM, MV_STATE_DOWNLOAD, (dir.path / "f").string());
    feed();
    // Only a block's header arrives, so the timeouts begin inside a block that was started and
    // never finished.
    feed(bytes{SOH, 1, 254});
    bytes last;
    // The bound of 40 makes an engine that never gives up fail the test rather than hang it.
    // `last` ends up with the answer from the turn that stopped the transfer.
    for (int i = 0; i < 40 && transfer_running(); ++i) {
        clock_advance(10000000);
        last = feed();
    }
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT);
    EXPECT_EQ(mv_transfer_stats.last_message, "TOO MANY TIMEOUTS, TRANSFER CANCELLED");
    EXPECT_EQ(last, xmodem_cancel_bytes());
}

// A /G sender does not wait for its last block 0 to be taken, and may throw away what is unread on its
// line as it ends: the batch's end comes whole, cut short or not at all, with the shell's prompt behind.
TEST_F(xmodem_scripted, AYmodemGBatchEndsHoweverItsLastBlockZeroCame) {
    const bytes end = crc_block(0, "");
    auto text = [](const char* t) { return bytes(t, t + std::strlen(t)); };
    auto join = [](bytes a, const bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct row {
        const char* why;
        bytes after_eot;
        // Zero means the end is recognized in the same turn that brings the bytes; otherwise the
        // transfer must still be running until this time has passed.
        std::int64_t quiet_microseconds;  // before the end is seen
        const char* shown;                // on the terminal
        std::size_t left;                 // left in the input for TERMINAL mode
    };
    // In the fourth row 120 of the 133 bytes arrive, so the engine takes 13 more from the prompt
    // to fill the block: "\r\nroot@host:~". Those turn out to be text and are shown, and "# "
    // stays in the input, hence 2 left. In the third row 40 + 2 bytes cannot fill a block, so only
    // the quiet time settles it.
    const row rows[] = {
        {"whole, prompt behind it", join(end, text("$ ")), 0, "", 2},
        {"not at all, prompt only", text("\r\033[?2004h$ "), 1100000, "\r\033[?2004h$ ", 0},
        {"cut short, prompt behind it", join(bytes(end.begin(), end.begin() + 40), text("$ ")), 1100000, "$ ",
         0},
        {"cut short and made up by the prompt",
         join(bytes(end.begin(), end.begin() + 120), text("\r\nroot@host:~# ")), 0, "\r\nroot@host:~", 2},
        {"cut before its number", join(bytes{SOH}, text("\r$ ")), 1100000, "\r$ ", 0},
        {"not at all, nothing behind it", {}, 10000000, "", 0},
    };
    for (const auto& r : rows) {
        scratch_directory batch;
        outside = {};
        start(MV_PROTOCOL_YMODEM_G, MV_STATE_DOWNLOAD, batch.path.string());
        EXPECT_EQ(feed(), bytes{'G'});
        // Header, data and EOT arrive in one read, as a /G sender does not wait for ACKs. The
        // answer is one 'G' for the header, nothing for block 1, and the NAK for the first EOT.
        EXPECT_EQ(feed(join(crc_block(0, std::string("f\0"
                                                     "5 0",
                                                     5)),
                            join(crc_block(1, "whole"), {EOT}))),
                  (bytes{'G', NAK}))
            << r.why;
        EXPECT_EQ(feed({EOT}), (bytes{ACK, 'G'})) << r.why;
        bytes answers = feed(r.after_eot);
        if (r.quiet_microseconds) {
            EXPECT_TRUE(transfer_running()) << r.why << ": not at once";
            clock_advance(r.quiet_microseconds);
            answers = feed();
        }
        EXPECT_TRUE(answers.empty()) << r.why << ": nothing for the shell to read";
        EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END) << r.why;
        EXPECT_EQ(std::string(outside.shown.begin(), outside.shown.end()), r.shown) << r.why;
        EXPECT_EQ(left, r.left) << r.why;
        EXPECT_EQ(file_contents(batch.path / "f"), "whole") << r.why;
    }
}

TEST_F(xmodem_scripted, AYmodemGBatchGoesOnPastTextBeforeTheNextHeader) {
    receive_first_ymodem_g_file(dir.path.string());
    bytes next = {'\r'};
    auto header = crc_block(0, std::string("b\0"
                                           "1 0",
                                           5));
    next.insert(next.end(), header.begin(), header.end());
    EXPECT_EQ(feed(next), bytes{'G'}) << "the sender's own line end before its next file";
    // The same wait that ends a batch when only a prompt follows. Here a header has come in, so
    // the batch must live through it.
    clock_advance(1100000);
    feed(crc_block(1, "2"));
    end_file();
    EXPECT_TRUE(transfer_running());
    feed(crc_block(0, ""));
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
    EXPECT_EQ(file_contents(dir.path / "b"), "2");
    // The stray line end was dropped once a header followed it, not passed on to the terminal.
    EXPECT_TRUE(outside.shown.empty());
}

TEST_F(xmodem_scripted, AYmodemGBatchWhoseNextHeaderWasDamagedFails) {
    // The size 1124 matches the two blocks sent below, 1024 + 100, so the damaged header is the
    // only thing wrong with this file.
    auto header = crc_block(0, std::string("b\0"
                                           "1124 0",
                                           8));
    auto damaged = header;
    damaged[0] = 'A';
    const struct {
        const char* why;
        bytes header;
    } rows[] = {
        {"its first byte changed", damaged},
        {"its first byte lost", bytes(header.begin() + 1, header.end())},
    };
    for (const auto& r : rows) {
        scratch_directory batch;
        receive_first_ymodem_g_file(batch.path.string());
        bytes next = r.header;
        // The sender streams on without noticing that its header was lost, so both data blocks and
        // the EOT follow in the same read.
        for (std::uint8_t n : {1, 2}) {
            auto data =
                n == 1 ? crc_block(n, std::string(1024, 'x'), 1024) : crc_block(n, std::string(100, 'x'));
            next.insert(next.end(), data.begin(), data.end());
        }
        next.push_back(EOT);
        feed(next);
        // Both waits that can end a batch in the table above, the short one and the 10 seconds,
        // are let pass. A file was lost, so neither may turn this into a normal end.
        clock_advance(1100000);
        feed();
        clock_advance(10000000);
        feed();
        EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT) << r.why;
        EXPECT_EQ(file_contents(batch.path / "a"), "1") << r.why;
    }
}

TEST_F(xmodem_scripted, AYmodemBatchWhoseNextFileCannotBeOpenedCancelsWhenTheReceiverAsks) {
    write_file(dir.path / "a", "first");
    write_file(dir.path / "b", "second");
    set_upload_file_list(
        {*read_file_info((dir.path / "a").string()), *read_file_info((dir.path / "b").string())});
    start(MV_PROTOCOL_YMODEM, MV_STATE_UPLOAD_BATCH, dir.path.string());
    std::filesystem::remove(dir.path / "b");
    feed({'C'});
    feed({ACK, 'C'});
    EXPECT_EQ(feed({ACK}), bytes{EOT});
    // The ACK only settles the EOT. A cancel sent now could be thrown away, so the failure is held
    // back until the 'C' arrives.
    EXPECT_TRUE(feed({ACK}).empty()) << "the receiver throws away what comes before it asks again";
    EXPECT_TRUE(transfer_running());
    EXPECT_EQ(feed({'C'}), xmodem_cancel_bytes());
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT);
    EXPECT_EQ(mv_transfer_stats.last_message, "DISK I/O ERROR");
}
