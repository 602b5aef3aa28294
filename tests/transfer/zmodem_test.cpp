// Zmodem's byte layer and the engine's answers to zmodem_scripted peers, on a frozen clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/status.h"
#include "outside.h"
#include "peer.h"
#include "platform/clock.h"
#include "support/scratch.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_frame.h"

using namespace zmodem;

namespace {
using bytes = std::vector<std::uint8_t>;

bytes header_bytes(const header& frame, header_form form, std::uint8_t flags = 0) {
    bytes out;
    append_header(out, frame, form, make_escape_map(flags));
    return out;
}

bytes subpacket_bytes(const bytes& data, std::uint8_t end, bool crc32 = true) {
    bytes out;
    append_subpacket(out, data, end, crc32, make_escape_map(0));
    return out;
}

bytes text(std::string_view s) {
    return {s.begin(), s.end()};
}

bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the engine sent, read back: each header, and the data of the subpackets after it.
struct sent_frame {
    std::uint8_t type;
    std::uint32_t position;
    bytes data;
};

// What is read of a line: each header, and after a ZDATA, ZFILE or ZSINIT the data of its subpackets up
// to the one that ends the frame. A subpacket that does not decode ends its frame. Read as a receiver
// does (`as_receiver`), the bytes it took are gone, a bad one counts as a CRC error, and one cut short
// ends the reading; otherwise the next header is looked for from where the subpacket began, so that
// every header sent is found.
struct line_reading {
    std::vector<sent_frame> frames;
    int bad_subpackets = 0;
};

line_reading read_line(const bytes& line, bool as_receiver) {
    line_reading reading;
    std::span<const std::uint8_t> rest(line);
    while (!rest.empty()) {
        header frame;
        std::size_t consumed = 0;
        auto result = parse_header(rest, consumed, frame);
        rest = rest.subspan(consumed);
        if (result == parse_result::incomplete) break;
        if (result != parse_result::good) continue;
        reading.frames.push_back({frame.type, frame.position(), {}});
        if (frame.type != ZDATA && frame.type != ZFILE && frame.type != ZSINIT) continue;
        for (;;) {
            subpacket_decoder decoder;
            start_subpacket(decoder, frame.crc32);
            auto decoded = decode_subpacket(decoder, rest, consumed);
            if (decoded != subpacket_result::good) {
                if (!as_receiver) break;
                if (decoded == subpacket_result::incomplete) return reading;
                rest = rest.subspan(consumed);
                ++reading.bad_subpackets;
                break;
            }
            rest = rest.subspan(consumed);
            auto& data = reading.frames.back().data;
            data.insert(data.end(), decoder.data.begin(), decoder.data.end());
            if (decoder.end_code == ZCRCE || decoder.end_code == ZCRCW) break;
        }
    }
    return reading;
}

std::vector<sent_frame> read_frames(const bytes& out) {
    return read_line(out, false).frames;
}

std::vector<std::uint8_t> types_of(const std::vector<sent_frame>& frames) {
    std::vector<std::uint8_t> types;
    for (const auto& f : frames) types.push_back(f.type);
    return types;
}

// One engine on a frozen clock, fed by hand.
struct zmodem_scripted : ::testing::Test {
    scratch_directory dir;
    std::uint8_t out[4096];
    std::size_t out_n = 0;

    void SetUp() override {
        outside = {};
        clock_freeze(1000000000000000);
    }
    void TearDown() override {
        if (transfer_running()) stop_file_transfer(MV_TRANSFER_STATE_ABORT);
        clock_thaw();
    }
    void start_download() { start_download(dir.path); }
    // Offers one file of these contents to the engine as the sender.
    void start_upload(const std::string& contents) {
        write_file(dir.path / "f", contents);
        set_upload_file_list({*read_file_info((dir.path / "f").string())});
        mv_program_state = MV_STATE_UPLOAD_BATCH;
        mv_transfer_stats.protocol = MV_PROTOCOL_ZMODEM;
        start_file_transfer();
    }
    void start_download(const std::filesystem::path& into) {
        mv_program_state = MV_STATE_DOWNLOAD;
        mv_transfer_stats.protocol = MV_PROTOCOL_ZMODEM;
        mv_transfer_path = into.string();
        start_file_transfer();
    }
    // Feeds bytes and returns what the engine sent in answer.
    bytes feed(const bytes& in = {}) {
        out_n = 0;
        std::size_t remaining = in.size();
        protocol_process_data(in, remaining, {out, sizeof out}, out_n);
        for (int i = 0; i < 8; ++i) {
            std::size_t before = out_n;
            remaining = 0;
            protocol_process_data({}, remaining, {out, sizeof out}, out_n);
            if (out_n == before) break;
        }
        return bytes(out, out + out_n);
    }
};
}  // namespace

TEST(ZmodemFrame, HeadersGoOutAsTheProtocolWritesThem) {
    auto zrinit = header_bytes(flags_header(ZRINIT, 0x23), header_form::hex);
    std::string written(zrinit.begin(), zrinit.end());
    EXPECT_EQ(written.substr(0, 4),
              "**\x18"
              "B");
    EXPECT_EQ(written.substr(4, 10), "0100000023");
    EXPECT_EQ(written.substr(18), "\r\x8a\x11");
    auto zrpos = header_bytes(position_header(ZRPOS, 0x12345), header_form::hex);
    EXPECT_EQ(std::string(zrpos.begin() + 4, zrpos.begin() + 14), "0945230100") << "lowest byte first";
    auto zack = header_bytes(position_header(ZACK, 1), header_form::hex);
    EXPECT_NE(zack.back(), XON) << "no XON after ZACK";
}

TEST(ZmodemFrame, EscapesWhatALineMightEat) {
    struct row {
        std::uint8_t byte, flags;
        bytes sent;
    };
    const row rows[] = {
        {0x01, 0, {0x01}},
        {0x01, TX_ESCAPE_CTRL, {ZDLE, 0x41}},
        {0x85, 0, {ZDLE, 0xC5}},
        {0x7F, 0, {ZDLE, ZRUB0}},
        {0xFF, 0, {ZDLE, ZRUB1}},
        {0xFF, TX_ESCAPE_8BIT, {ZDLE, ZRUB1}},
        {ZDLE, 0, {ZDLE, 0x58}},
        {XON, 0, {ZDLE, 0x51}},
        {'A', TX_ESCAPE_8BIT, {'A'}},
        // The escape carries only bytes whose bits 5 and 6 are clear; the others go as they are.
        {0x85, TX_ESCAPE_8BIT, {ZDLE, 0xC5}},
        {0xA0, TX_ESCAPE_8BIT, {0xA0}},
        {0xE5, TX_ESCAPE_8BIT | TX_ESCAPE_CTRL, {0xE5}},
    };
    for (const auto& r : rows) {
        bytes out;
        std::uint8_t data[1] = {r.byte};
        append_subpacket(out, data, ZCRCE, false, make_escape_map(r.flags));
        EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<long>(r.sent.size())), r.sent) << int(r.byte);
    }
}

TEST(ZmodemFrame, EveryByteValueSurvivesBothCrcs) {
    bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    for (bool wide : {false, true}) {
        auto packet = subpacket_bytes(all, ZCRCW, wide);
        subpacket_decoder decoder;
        start_subpacket(decoder, wide);
        std::size_t consumed = 0;
        EXPECT_EQ(decode_subpacket(decoder, packet, consumed), subpacket_result::good) << "all at once";
        EXPECT_EQ(decoder.data, all);
        start_subpacket(decoder, wide);
        // Byte by byte, as a slow line delivers it.
        subpacket_result result = subpacket_result::incomplete;
        for (std::size_t i = 0; i < packet.size() && result == subpacket_result::incomplete; ++i)
            result = decode_subpacket(decoder, std::span(packet).subspan(i, 1), consumed);
        EXPECT_EQ(result, subpacket_result::good);
        EXPECT_EQ(decoder.data, all);

        packet[100] ^= 0x01;
        start_subpacket(decoder, wide);
        EXPECT_EQ(decode_subpacket(decoder, packet, consumed), subpacket_result::bad) << "a changed byte";
    }
}

TEST(ZmodemFrame, BareFlowControlIsSkippedWhereverItFalls) {
    bytes data;
    for (int i = 0; i < 40; ++i) data.push_back(static_cast<std::uint8_t>('a' + i % 26));
    auto packet = subpacket_bytes(data, ZCRCE);
    // Every place in the first words of the data, for each byte that a line may put in.
    for (std::uint8_t bare : {XON, XOFF, std::uint8_t(XON | 0x80), std::uint8_t(XOFF | 0x80)}) {
        for (std::size_t at = 0; at <= 20; ++at) {
            auto sent = packet;
            sent.insert(sent.begin() + static_cast<long>(at), bare);
            subpacket_decoder decoder;
            start_subpacket(decoder, true);
            std::size_t consumed = 0;
            EXPECT_EQ(decode_subpacket(decoder, sent, consumed), subpacket_result::good) << at;
            EXPECT_EQ(decoder.data, data) << at;
            EXPECT_EQ(consumed, sent.size());
        }
    }
}

TEST(ZmodemFrame, AHeaderSplitAcrossCallsIsFoundOnceWhole) {
    auto whole = text("noise") + header_bytes(position_header(ZRPOS, 77), header_form::binary32);
    header frame;
    std::size_t consumed = 0;
    EXPECT_EQ(parse_header(std::span(whole).first(9), consumed, frame), parse_result::incomplete);
    EXPECT_EQ(consumed, 5u) << "the noise before the header is dropped";
    whole.erase(whole.begin(), whole.begin() + 5);
    EXPECT_EQ(parse_header(whole, consumed, frame), parse_result::good);
    EXPECT_EQ(frame.position(), 77u);
    EXPECT_EQ(consumed, whole.size());
    whole[5] ^= 0x04;
    EXPECT_EQ(parse_header(whole, consumed, frame), parse_result::crc_error);
}

// A ZACK is followed by nothing until its sender's own timeout, so one that lost a byte on the line is
// judged on what came, wherever the byte was lost (but for its last: a line end begun waits for its LF).
TEST(ZmodemFrame, AHexHeaderThatLostAByteIsJudgedWithoutWaitingForMore) {
    const auto whole = header_bytes(position_header(ZACK, 0x1234), header_form::hex);
    for (std::size_t lost = 0; lost + 1 < whole.size(); ++lost) {
        auto damaged = whole;
        damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(lost));
        header frame;
        std::size_t consumed = 0;
        auto result = parse_header(damaged, consumed, frame);
        EXPECT_NE(result, parse_result::incomplete) << "byte " << lost << " lost";
        if (result == parse_result::good) {
            EXPECT_EQ(frame.position(), 0x1234u) << "byte " << lost << " lost";
            EXPECT_EQ(consumed, damaged.size()) << "byte " << lost << " lost";
        }
    }
}

TEST_F(zmodem_scripted, ReceiverWritesOnlyDataAtTheRightPlaceUnderAPlainName) {
    // Deep inside the scratch directory, so that where "../../x" would lead is this test's own.
    const std::filesystem::path into = dir.path / "a" / "b";
    std::filesystem::create_directories(into);
    start_download(into);
    EXPECT_EQ(types_of(read_frames(feed())), std::vector<std::uint8_t>{ZRINIT});
    auto zfile = header_bytes(flags_header(ZFILE, 0), header_form::binary32) +
                 subpacket_bytes(text(std::string("../../x\0"
                                                  "10 0 0 0 1 10",
                                                  20)),
                                 ZCRCW);
    auto answer = read_frames(feed(header_bytes(position_header(ZRINIT, 0), header_form::hex) + zfile));
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back().type, ZRPOS);
    EXPECT_EQ(answer.back().position, 0u);

    auto misplaced = header_bytes(position_header(ZDATA, 5), header_form::binary32) +
                     subpacket_bytes(text("WRONG"), ZCRCE);
    answer = read_frames(feed(misplaced));
    ASSERT_EQ(types_of(answer), std::vector<std::uint8_t>{ZRPOS});
    EXPECT_EQ(answer[0].position, 0u);

    auto data = header_bytes(position_header(ZDATA, 0), header_form::binary32) +
                subpacket_bytes(text("01234"), ZCRCG) + subpacket_bytes(text("56789"), ZCRCE) +
                header_bytes(position_header(ZEOF, 10), header_form::binary32);
    EXPECT_EQ(types_of(read_frames(feed(data))), std::vector<std::uint8_t>{ZRINIT});
    EXPECT_EQ(file_contents(into / "x"), "0123456789");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "x"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "a" / "x"));

    EXPECT_EQ(types_of(read_frames(feed(header_bytes(position_header(ZFIN, 0), header_form::hex)))),
              std::vector<std::uint8_t>{ZFIN});
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
    EXPECT_TRUE(outside.tunes.empty()) << "the tune waits until the last ZFIN has been written";
    feed();
    EXPECT_EQ(outside.tunes, std::vector<bool>{false});
}

bytes offer_of(const std::string& name, std::size_t size) {
    std::string info = name + '\0' + std::to_string(size) + " 11145401322";  // 1234567890
    return header_bytes(flags_header(ZFILE, 0), header_form::binary32) +
           subpacket_bytes(text(info + '\0'), ZCRCW);
}

bytes data_at(std::uint32_t position, const std::string& data) {
    return header_bytes(position_header(ZDATA, position), header_form::binary32) +
           subpacket_bytes(text(data), ZCRCE);
}

bytes eof_at(std::uint32_t position) {
    return header_bytes(position_header(ZEOF, position), header_form::binary32);
}

// A batch holding a file that ended at another size than its offer gave is no success: the files that
// did not come whole are counted at its end, and a batch in which none did has failed.
TEST_F(zmodem_scripted, ABatchIsASuccessOnlyWhenEveryFileCameWhole) {
    const std::string incomplete = "ERROR - FILE SIZE DOES NOT MATCH ITS OFFER";
    const struct {
        const char* why;
        std::vector<std::pair<std::size_t, std::string>> files;  // offered, sent
        transfer_state end;
        std::string message;
    } rows[] = {
        {"every file whole", {{3, "abc"}, {2, "de"}}, MV_TRANSFER_STATE_END, "SUCCESS"},
        {"one short of its offer",
         {{100, "abc"}, {2, "de"}},
         MV_TRANSFER_STATE_END,
         "1 OF 2 FILES NOT RECEIVED WHOLE"},
        {"one past its offer",
         {{3, "abc"}, {1, "de"}},
         MV_TRANSFER_STATE_END,
         "1 OF 2 FILES NOT RECEIVED WHOLE"},
        {"none whole", {{30, "abc"}}, MV_TRANSFER_STATE_ABORT, "NO FILE RECEIVED WHOLE"},
    };
    for (const auto& r : rows) {
        scratch_directory into;
        outside = {};
        start_download(into.path);
        feed();
        for (std::size_t i = 0; i < r.files.size(); ++i) {
            const auto& [offered, sent] = r.files[i];
            feed(offer_of("f" + std::to_string(i), offered));
            feed(data_at(0, sent) + eof_at(static_cast<std::uint32_t>(sent.size())));
            EXPECT_EQ(mv_transfer_stats.last_message == incomplete, sent.size() != offered)
                << r.why << " " << i;
        }
        EXPECT_EQ(types_of(read_frames(feed(header_bytes(position_header(ZFIN, 0), header_form::hex)))),
                  std::vector<std::uint8_t>{ZFIN})
            << r.why << ": the sender's batch is over either way";
        feed();
        EXPECT_EQ(mv_transfer_stats.state, r.end) << r.why;
        EXPECT_EQ(mv_transfer_stats.last_message, r.message) << r.why;
        ASSERT_FALSE(outside.log.empty());
        EXPECT_EQ(outside.log.back(), r.end == MV_TRANSFER_STATE_END
                                          ? "DOWNLOAD END: protocol Zmodem Batch\n"
                                          : "DOWNLOAD ABORTED: protocol Zmodem Batch\n")
            << r.why;
    }
}

// Each file that ends is logged with the name it was written under and the bytes it holds; the one
// logged as it begins is the one written.
TEST_F(zmodem_scripted, AFileIsLoggedAsWrittenAndAsOfferedOnlyWhenItMatches) {
    const bytes wrong_check = header_bytes(position_header(ZCRC, 1), header_form::hex);
    const struct {
        const char* why;
        std::string held;  // in "f" before the transfer; none when empty
        bytes answer_to_zcrc;
        std::size_t offered;
        std::string sent;
        std::string written_as;
        std::string end_line;
    } rows[] = {
        {"whole",
         "",
         {},
         10,
         "0123456789",
         "f",
         "DOWNLOAD FILE COMPLETE: protocol Zmodem Batch, filename f, filesize 10\n"},
        {"ends before its size",
         "",
         {},
         100,
         "0123456789",
         "f",
         "DOWNLOAD FILE INCOMPLETE: protocol Zmodem Batch, filename f, filesize 10\n"},
        {"goes past its size",
         "",
         {},
         5,
         "01234567",
         "f",
         "DOWNLOAD FILE INCOMPLETE: protocol Zmodem Batch, filename f, filesize 8\n"},
        {"beside an unrelated file of its name", "xyz", wrong_check, 10, "0123456789", "f.0000",
         "DOWNLOAD FILE COMPLETE: protocol Zmodem Batch, filename f.0000, filesize 10\n"},
    };
    for (const auto& r : rows) {
        scratch_directory into;
        if (!r.held.empty()) write_file(into.path / "f", r.held);
        outside = {};
        start_download(into.path);
        feed();
        auto asked = types_of(read_frames(feed(offer_of("f", r.offered))));
        ASSERT_FALSE(asked.empty()) << r.why;
        EXPECT_EQ(asked.back(), r.held.empty() ? ZRPOS : ZCRC) << r.why;
        if (!r.held.empty()) feed(r.answer_to_zcrc);
        auto size = static_cast<std::uint32_t>(r.sent.size());
        EXPECT_EQ(types_of(read_frames(feed(data_at(0, r.sent) + eof_at(size)))),
                  std::vector<std::uint8_t>{ZRINIT})
            << r.why;
        EXPECT_EQ(file_contents(into.path / r.written_as), r.sent) << r.why;
        if (!r.held.empty()) {
            EXPECT_EQ(file_contents(into.path / "f"), r.held) << r.why;
        }
        ASSERT_EQ(outside.log.size(), 3u) << r.why;
        EXPECT_EQ(outside.log[1], "DOWNLOAD: receiving file " + into.path.string() + "/" + r.written_as +
                                      ", " + std::to_string(r.offered) + " bytes\n")
            << r.why;
        EXPECT_EQ(outside.log[2], r.end_line) << r.why;
        struct stat status {};
        ASSERT_EQ(::stat((into.path / r.written_as).c_str(), &status), 0);
        EXPECT_EQ(status.st_mtime == 1234567890, r.sent.size() == r.offered) << r.why << ": the offer's time";
    }
}

// A sender may answer the check of a file we hold with an offer, of that file or of another: the
// offer is read whole, and nothing is appended to the file held.
TEST_F(zmodem_scripted, AnOfferInAnswerToTheCheckIsTakenWhole) {
    const struct {
        const char* why;
        std::string name;
        std::string written_as;
    } rows[] = {{"another file", "b", "b"}, {"the same file again", "a", "a.0000"}};
    for (const auto& r : rows) {
        scratch_directory into;
        write_file(into.path / "a", "old");
        outside = {};
        start_download(into.path);
        feed();
        EXPECT_EQ(types_of(read_frames(feed(offer_of("a", 10)))).back(), ZCRC) << r.why;
        std::string sent(43, 'n');
        auto answer = read_frames(feed(offer_of(r.name, sent.size())));
        ASSERT_FALSE(answer.empty()) << r.why;
        EXPECT_EQ(answer.back().type, ZRPOS) << r.why;
        EXPECT_EQ(answer.back().position, 0u) << r.why;
        feed(data_at(0, sent) + eof_at(43));
        EXPECT_EQ(file_contents(into.path / r.written_as), sent) << r.why;
        EXPECT_EQ(file_contents(into.path / "a"), "old") << r.why;
        ASSERT_FALSE(outside.log.empty());
        EXPECT_EQ(outside.log.back(), "DOWNLOAD FILE COMPLETE: protocol Zmodem Batch, filename " +
                                          r.written_as + ", filesize 43\n")
            << r.why;
    }
}

// Writes into a directory removed on the way all succeed; the file is still not there.
TEST_F(zmodem_scripted, AFileWhoseDirectoryWasRemovedEndsTheTransferFailed) {
    auto into = dir.path / "download";
    std::filesystem::create_directory(into);
    start_download(into);
    feed();
    feed(offer_of("f", 10) + data_at(0, "01234"));
    std::filesystem::remove_all(into);
    feed(data_at(5, "56789") + eof_at(10));
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT);
    EXPECT_EQ(mv_transfer_stats.last_message,
              "File removed before it was complete: " + (into / "f").string());
    ASSERT_FALSE(outside.log.empty());
    EXPECT_EQ(outside.log.back(), "DOWNLOAD ABORTED: protocol Zmodem Batch\n");
}

TEST_F(zmodem_scripted, AFileOfferWithoutANameIsSkipped) {
    start_download();
    feed();
    for (const auto& offer : {bytes{}, text("no NUL after the name, no size")}) {
        auto zfile =
            header_bytes(flags_header(ZFILE, 0), header_form::binary32) + subpacket_bytes(offer, ZCRCW);
        auto answer = types_of(read_frames(feed(zfile)));
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(answer.back(), offer.empty() ? ZSKIP : ZRPOS);
    }
}

TEST_F(zmodem_scripted, EveryWaitTimesOutAndTheFifthEndsTheTransferTellingThePeer) {
    start_download();
    feed();
    for (int wait = 1; wait <= 4; ++wait) {
        clock_advance(10000000);
        EXPECT_EQ(types_of(read_frames(feed())), std::vector<std::uint8_t>{ZRINIT}) << wait;
        EXPECT_EQ(mv_transfer_stats.last_message, "TIMEOUT");
    }
    clock_advance(9000000);
    EXPECT_TRUE(feed().empty()) << "nine seconds are no timeout";
    clock_advance(1000000);
    auto last = feed();
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT);
    EXPECT_EQ(mv_transfer_stats.last_message, "TOO MANY TIMEOUTS, TRANSFER CANCELLED");
    EXPECT_EQ(last, zmodem_cancel_bytes());
}

TEST_F(zmodem_scripted, TheDataPhaseTimesOutToo) {
    start_download();
    feed();
    auto zfile =
        header_bytes(flags_header(ZFILE, 0), header_form::binary32) + subpacket_bytes(text(std::string("f\0"
                                                                                                       "100",
                                                                                                       5)),
                                                                                      ZCRCW);
    feed(zfile);
    feed(header_bytes(position_header(ZDATA, 0), header_form::binary32) + text("half a subpacket"));
    clock_advance(10000000);
    auto answer = read_frames(feed());
    ASSERT_EQ(types_of(answer), std::vector<std::uint8_t>{ZRPOS});
}

TEST_F(zmodem_scripted, APeersCancelIsObeyedHoweverItArrives) {
    struct row {
        std::vector<bytes> reads;
        bool cancelled;
    };
    const bytes can(1, ZDLE), two(2, ZDLE), three(3, ZDLE);
    const std::vector<row> rows = {
        {{bytes(5, ZDLE)}, true},
        {{text("noise") + two, two + text("more")}, true},
        {{can, can, can, can}, true},
        {{text("a long run of noise first") + bytes(4, ZDLE) + text("and after")}, true},
        {{three + text("x") + three}, false},
        {{text("noise") + three, text("y") + three}, false},
    };
    for (const auto& r : rows) {
        start_download();
        feed();
        for (const auto& read : r.reads) feed(read);
        EXPECT_EQ(mv_transfer_stats.state == MV_TRANSFER_STATE_ABORT, r.cancelled) << r.reads.size();
        if (r.cancelled) {
            EXPECT_EQ(mv_transfer_stats.last_message, "TRANSFER CANCELLED BY SENDER");
        }
        stop_file_transfer(MV_TRANSFER_STATE_ABORT);
    }
}

TEST_F(zmodem_scripted, CancellingTellsThePeer) {
    start_download();
    feed();
    cancel_file_transfer();
    EXPECT_EQ(outside.written_now, zmodem_cancel_bytes());
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT);
}

TEST_F(zmodem_scripted, SenderTakesARepeatedZrinitAndAZrposAfterZeof) {
    start_upload("abcdefgh");
    EXPECT_EQ(types_of(read_frames(feed())), std::vector<std::uint8_t>{ZRQINIT});
    auto zrinit = header_bytes(flags_header(ZRINIT, TX_CAN_FULL_DUPLEX | TX_CAN_OVERLAP_IO | TX_CAN_CRC32),
                               header_form::hex);
    auto offer = read_frames(feed(zrinit));
    ASSERT_EQ(types_of(offer), std::vector<std::uint8_t>{ZFILE});
    EXPECT_EQ(std::string(offer[0].data.begin(), offer[0].data.begin() + 2), std::string("f\0", 2));
    EXPECT_TRUE(feed(zrinit).empty()) << "the second ZRINIT is passed over";
    EXPECT_TRUE(transfer_running());

    auto stream = read_frames(feed(header_bytes(position_header(ZRPOS, 0), header_form::hex)));
    ASSERT_EQ(types_of(stream), std::vector<std::uint8_t>{ZDATA});
    EXPECT_EQ(stream[0].data, text("abcdefgh"));
    // A damaged answer is asked for again at once, not after the whole timeout.
    auto garbled = header_bytes(position_header(ZACK, 8), header_form::hex);
    garbled[4] ^= 1;
    auto asked = read_frames(feed(garbled));
    ASSERT_EQ(types_of(asked), std::vector<std::uint8_t>{ZDATA});
    EXPECT_EQ(asked[0].position, 8u);
    EXPECT_TRUE(asked[0].data.empty());
    EXPECT_EQ(types_of(read_frames(feed(header_bytes(position_header(ZACK, 8), header_form::hex)))),
              std::vector<std::uint8_t>{ZEOF});
    auto again = read_frames(feed(header_bytes(position_header(ZRPOS, 3), header_form::hex)));
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[0].type, ZDATA);
    EXPECT_EQ(again[0].position, 3u);
    EXPECT_EQ(again[0].data, text("defgh"));
    // That ZRPOS had crossed our ZEOF: the receiver, which had the whole file, asks for the next one.
    EXPECT_EQ(types_of(read_frames(feed(zrinit))), std::vector<std::uint8_t>{ZFIN});
}

// A repositioning can come when the line has taken our stream up to just after the ZDLE of an escape.
// The receiver takes the next byte for the escaped one (as rz does) and must still find the new ZDATA.
TEST_F(zmodem_scripted, ARestartAfterAStreamCutInsideAnEscapeIsStillFound) {
    bool cut_inside = false;
    for (const std::string lead : {"", "a"}) {            // one of the two leaves the first write on a ZDLE
        start_upload(lead + std::string(20000, '\x18'));  // every byte escaped
        feed();
        feed(header_bytes(flags_header(ZRINIT, TX_CAN_FULL_DUPLEX | TX_CAN_CRC32), header_form::hex));
        bytes first = feed(header_bytes(position_header(ZRPOS, 0), header_form::hex));
        if (!first.empty() && first.back() == ZDLE) {
            cut_inside = true;
            bytes restart = feed(header_bytes(position_header(ZRPOS, 1024), header_form::hex));
            ASSERT_FALSE(restart.empty());
            auto frames = read_frames(bytes(restart.begin() + 1, restart.end()));  // its first byte escaped
            ASSERT_FALSE(frames.empty()) << "lead \"" << lead << "\"";
            EXPECT_EQ(frames[0].type, ZDATA);
            EXPECT_EQ(frames[0].position, 1024u);
        }
        stop_file_transfer(MV_TRANSFER_STATE_ABORT);
    }
    EXPECT_TRUE(cut_inside) << "neither file left a write on a ZDLE";
}

TEST_F(zmodem_scripted, OnACleanLineTheSenderStreamsOneWindowAheadOfTheAnswers) {
    constexpr std::size_t window = 32 * 1024;  // 32 subpackets of 1024 bytes
    const std::string contents = test_bytes(3 * window + 4000, 9);
    start_upload(contents);
    feed();
    feed(header_bytes(flags_header(ZRINIT, TX_CAN_FULL_DUPLEX | TX_CAN_OVERLAP_IO | TX_CAN_CRC32),
                      header_form::hex));
    bytes sent;
    // What the sender has sent of the file once it stops of itself, after `answer`.
    auto data_sent_after = [&](const bytes& answer) {
        for (bytes more = feed(answer); !more.empty(); more = feed()) sent = sent + more;
        auto frames = read_frames(sent);
        return frames.empty() ? 0 : frames[0].data.size();
    };
    auto zack = [](std::uint32_t at) { return header_bytes(position_header(ZACK, at), header_form::hex); };
    EXPECT_EQ(data_sent_after(header_bytes(position_header(ZRPOS, 0), header_form::hex)), 2 * window);
    EXPECT_EQ(data_sent_after(zack(window)), 3 * window);
    EXPECT_EQ(data_sent_after(zack(2 * window)), contents.size());
    EXPECT_EQ(data_sent_after(zack(3 * window)), contents.size()) << "an older answer sends nothing more";
    EXPECT_TRUE(transfer_running());
    EXPECT_EQ(types_of(read_frames(feed(zack(static_cast<std::uint32_t>(contents.size()))))),
              std::vector<std::uint8_t>{ZEOF});
}

// The receiver asks for an earlier place while a subpacket is half on the line, and asks again before
// our answer has reached it: each answer waits for the subpacket that has begun to go out, and ends
// the frame there, so that a receiver already reading our data comes to the header and is not led into
// a CRC error by it.
TEST_F(zmodem_scripted, ARepositioningNeverCutsASubpacketThatHasBegunToGoOut) {
    const std::string contents = test_bytes(40 * 1024, 4);
    start_upload(contents);
    feed();
    feed(header_bytes(flags_header(ZRINIT, TX_CAN_FULL_DUPLEX | TX_CAN_OVERLAP_IO | TX_CAN_CRC32),
                      header_form::hex));
    auto zrpos = [](std::uint32_t at) { return header_bytes(position_header(ZRPOS, at), header_form::hex); };
    bytes line = feed(zrpos(0));
    ASSERT_EQ(line.size(), sizeof out) << "a full pass, its last subpacket not yet whole";
    line = line + feed(zrpos(1024));
    line = line + feed(zrpos(1024));
    for (bytes more = feed(); !more.empty(); more = feed()) line = line + more;

    auto reading = read_line(line, true);
    EXPECT_EQ(reading.bad_subpackets, 0);
    ASSERT_FALSE(reading.frames.empty());
    for (const auto& frame : reading.frames) {
        ASSERT_EQ(frame.type, ZDATA);
        EXPECT_TRUE(frame.data == text(contents.substr(frame.position, frame.data.size())))
            << "the data after the header at " << frame.position << " is the file's from there";
    }
    EXPECT_EQ(reading.frames.back().position, 1024u);
    EXPECT_FALSE(reading.frames.back().data.empty());
}

TEST_F(zmodem_scripted, AnErrorOneTooManyEndsTheSenderWhereverItComes) {
    start_upload("abcdefgh");
    feed();
    feed(header_bytes(flags_header(ZRINIT, TX_CAN_FULL_DUPLEX | TX_CAN_CRC32), header_form::hex));
    feed(header_bytes(position_header(ZRPOS, 0), header_form::hex));
    feed(header_bytes(position_header(ZACK, 8), header_form::hex));
    auto znak = header_bytes(position_header(ZNAK, 0), header_form::hex);
    for (int i = 1; i < 15; ++i)
        ASSERT_EQ(types_of(read_frames(feed(znak))), std::vector<std::uint8_t>{ZEOF});
    // The fifteenth error in a row is a request to go back: the file is closed by then.
    EXPECT_TRUE(read_frames(feed(header_bytes(position_header(ZRPOS, 3), header_form::hex))).empty());
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT);
}

TEST_F(zmodem_scripted, AnUploadWaitsForItsReceiverThroughTheShellsEchoOfItsRequest) {
    start_upload("abc");
    bytes request = feed();
    ASSERT_EQ(types_of(read_frames(request)), std::vector<std::uint8_t>{ZRQINIT});
    // The shell echoes what it reads as a terminal does: ZDLE shown as "^X", XON taken as flow control.
    bytes echoed;
    for (std::uint8_t byte : request) {
        if (byte == ZDLE)
            echoed = echoed + text("^X");
        else if (byte != XON)
            echoed.push_back(byte);
    }
    for (const auto& echo : {echoed, request, text("sleep 4; rz\r\n") + echoed}) {
        EXPECT_TRUE(feed(echo).empty()) << "nothing in answer to our own echo";
        EXPECT_EQ(mv_transfer_stats.error_count, 0u);
    }
    clock_advance(10000000);
    EXPECT_EQ(types_of(read_frames(feed())), std::vector<std::uint8_t>{ZRQINIT}) << "asked again";
    auto zrinit = header_bytes(flags_header(ZRINIT, TX_CAN_FULL_DUPLEX | TX_CAN_CRC32), header_form::hex);
    EXPECT_EQ(types_of(read_frames(feed(echoed + zrinit))), std::vector<std::uint8_t>{ZFILE});
}

TEST_F(zmodem_scripted, AReceiverThatAsksForEightBitEscapesGetsFramesItCanRead) {
    std::string contents = test_bytes(3000, 3);
    mv_status.zmodem_escape_ctrl = true;
    start_upload(contents);
    feed();
    // With 32-bit CRCs the ZSINIT goes out in binary, its CRC bytes through the escape map.
    auto zrinit = header_bytes(flags_header(ZRINIT, TX_CAN_FULL_DUPLEX | TX_CAN_CRC32 | TX_ESCAPE_8BIT),
                               header_form::hex);
    bytes zsinit = feed(zrinit);
    mv_status.zmodem_escape_ctrl = false;
    auto frames = read_frames(zsinit);
    ASSERT_EQ(types_of(frames), std::vector<std::uint8_t>{ZSINIT});
    EXPECT_EQ(frames[0].data, bytes{0}) << "the attention string";
    feed(header_bytes(position_header(ZACK, 0), header_form::hex));
    bytes sent;
    for (bytes more = feed(header_bytes(position_header(ZRPOS, 0), header_form::hex)); !more.empty();
         more = feed())
        sent = sent + more;
    for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
        if (sent[i] != ZDLE) continue;
        std::uint8_t next = sent[++i];
        EXPECT_TRUE((next & 0x60) == 0x40 || next == ZRUB0 || next == ZRUB1 ||
                    (next >= ZCRCE && next <= ZCRCW))
            << "no escape that a receiver cannot undo, at " << i;
    }
    frames = read_frames(sent);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].type, ZDATA);
    EXPECT_TRUE(frames[0].data == text(contents));
}
