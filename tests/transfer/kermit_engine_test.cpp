// The Kermit engine against a scripted other side: packets in, the packets it answers with out, and
// time moved by the test's clock.
#include <gtest/gtest.h>

#include "core/states.h"
#include "core/status.h"
#include "kermit_peer.h"
#include "outside.h"
#include "platform/clock.h"
#include "support/scratch.h"
#include "transfer/kermit.h"
#include "transfer/kermit_packet.h"
#include "transfer/transfer.h"

namespace fs = std::filesystem;

namespace {

// One packet as the engine sent it, for comparing by type and sequence number.
struct seen {
    int seq;
    char type;
    std::string data;  // as on the wire (unquoted for the packets the tests read)
};

kermit_bytes bytes(const std::string& text) {
    return kermit_bytes(text.begin(), text.end());
}

// The other side: frames what the test says and reads what the engine answers.
class KermitEngine : public ::testing::Test {
  protected:
    scratch_directory scratch;
    kermit_framing peer;  // both sides' framing once the exchange is done
    std::vector<std::uint8_t> output = std::vector<std::uint8_t>(4096);
    std::int64_t now = 1700000000LL * 1000000;

    // Tests with several rows also call this at the top of each row to get the options, the log
    // and the framing back. It does not empty the scratch directory or end a running transfer.
    void SetUp() override {
        // Uses `now`, which advance() keeps in step, so a repeated SetUp does not turn the clock
        // back.
        clock_freeze(now);
        mv_status.kermit_streaming = true;
        mv_status.kermit_long_packets = true;
        mv_status.kermit_resend = false;
        mv_status.kermit_downloads_convert_text = false;
        mv_status.kermit_uploads_force_binary = true;
        outside = {};
        // What the Send-Init strings of most tests lead to: a three-character CRC check and '~' as
        // the repeat prefix. A test that agrees on something else changes `peer` after the
        // exchange.
        peer.check_type = 3;
        peer.rept = '~';
        peer.long_max = 1024;
    }
    void TearDown() override {
        // A transfer left over from a failed test would still be running, in global state, when
        // the next one begins.
        if (transfer_running()) cancel_file_transfer();
        clock_thaw();
    }

    void receive() {
        mv_transfer_stats.protocol = MV_PROTOCOL_KERMIT;
        mv_transfer_path = scratch.path.string();
        mv_program_state = MV_STATE_DOWNLOAD;
        start_file_transfer();
    }
    void send(const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<file_info> list;
        for (const auto& [name, content] : files) {
            write_bytes(scratch.path / name, content);
            // The file was written on the line before, so the information is expected to be there
            // and is not checked.
            list.push_back(*read_file_info((scratch.path / name).string()));
        }
        set_upload_file_list(list);
        mv_transfer_stats.protocol = MV_PROTOCOL_KERMIT;
        mv_program_state = MV_STATE_UPLOAD_BATCH;
        start_file_transfer();
    }

    // With `raw` the data goes in as it stands. That is for Send-Init and attribute fields, which
    // carry no control or repeat prefixes; everything else is encoded first.
    kermit_bytes packet(int seq, char type, const std::string& data, bool raw = false) {
        kermit_bytes field;
        if (raw)
            field = bytes(data);
        else
            kermit_encode_data(bytes(data), peer, false, 2000, field);
        kermit_bytes wire;
        // The Send-Init and its answer come before a check type is agreed, so they carry the
        // one-character check. A 'Y' counts as that answer by its number 0, which holds because
        // these exchanges stay below the 64 packets after which numbers repeat.
        kermit_frame(seq, static_cast<std::uint8_t>(type), field,
                     type == 'S' || (type == 'Y' && seq == 0) ? 1 : peer.check_type, peer, wire);
        return wire;
    }

    // Hands bytes to the engine as the main loop does and reads every packet it sent.
    std::vector<seen> pump(const kermit_bytes& input = {}) {
        std::vector<std::uint8_t> in = input;
        std::size_t output_n = 0;
        // One call need not use all the input or send all that is due, so it goes on until a call
        // adds no output.
        for (;;) {
            const std::size_t before = output_n;
            std::size_t remaining = 0;
            protocol_process_data(in, remaining, output, output_n);
            // Drops what the engine took; the rest is at the front for the next call.
            in.erase(in.begin(), in.end() - static_cast<long>(remaining));
            if (output_n == before) break;
        }
        return parse(kermit_bytes(output.begin(), output.begin() + static_cast<long>(output_n)));
    }

    std::vector<seen> parse(const kermit_bytes& wire) {
        std::vector<seen> packets;
        std::size_t at = 0;
        while (at < wire.size()) {
            const std::span<const std::uint8_t> rest(wire.data() + at, wire.size() - at);
            kermit_scan s = kermit_find_packet(rest, peer);
            // A packet that fails under the agreed check is tried with the one-character check,
            // which the engine uses before and during the Send-Init exchange.
            if (s.result == kermit_scan_result::bad) {
                kermit_framing type1 = peer;
                type1.check_type = 1;
                s = kermit_find_packet(rest, type1);
            }
            // Stops at the first thing that is no whole packet, so damaged output shows up as too
            // few packets in the test.
            if (s.result != kermit_scan_result::good) break;
            std::string data(s.packet.data.begin(), s.packet.data.end());
            // These fields are not prefixed on the wire, and decoding would spoil a '#' or '~'
            // that stands for itself in them.
            if (s.packet.type != 'S' && !(s.packet.type == 'Y' && s.packet.seq == 0) &&
                s.packet.type != 'A') {
                kermit_bytes plain;
                kermit_decode_data(s.packet.data, peer, false, plain);
                data.assign(plain.begin(), plain.end());
            }
            packets.push_back({s.packet.seq, static_cast<char>(s.packet.type), data});
            at += s.consumed;
        }
        return packets;
    }

    void advance(int seconds) {
        now += seconds * 1000000LL;
        clock_advance(seconds * 1000000LL);
    }

    // Starts a download and answers the sender's Send-Init `send_init`; returns the engine's answer.
    seen begin_download(const std::string& send_init) {
        receive();
        pump(bytes("autostart"));
        const auto answer = pump(packet(0, 'S', send_init, true));
        EXPECT_EQ(answer.size(), 1u);
        // An empty packet instead of an index into nothing when the engine did not answer.
        return answer.empty() ? seen{} : answer[0];
    }
};

// Send-Init fields: MAXL 94, TIME 10, no padding, EOL CR, '#', QBIN 'Y', check '3', repeat '~'.
const std::string stop_and_wait = "~* @-#Y3~(";        // attributes only
// A number is sent as the character 32 above it: ',' is 44, so 12, which is 8 for attributes and 4
// for windows, and '%' is 5.
const std::string with_windows = "~* @-#Y3~,%  0___";  // attributes and a window of 5
// '*' is 10, 8 for attributes and 2 for long packets. The final 'H' is 40, or 0x28, and its bit
// 0x08 offers streaming.
const std::string streaming = "~* @-#Y3~*   0___H";    // attributes, long packets, streaming

TEST_F(KermitEngine, ADownloadStartsWithANakAndIgnoresWhatStartedIt) {
    receive();
    // Arrives in the engine's first call and is dropped with whatever started the download. The
    // NAK for packet 0 makes the sender repeat it, and the same packet is then accepted.
    const auto first = pump(packet(0, 'S', stop_and_wait, true));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].type, 'N');
    EXPECT_EQ(first[0].seq, 0);
    EXPECT_EQ(pump(packet(0, 'S', stop_and_wait, true))[0].type, 'Y');
}

TEST_F(KermitEngine, AnUnknownCheckTypeFallsBackToType1AndHugePaddingFits) {
    receive();
    pump();
    // MAXL 94, NPAD 94 of '@', check type 'B', a window of 31 and an extended length of 9000.
    const auto answer = pump(packet(0, 'S', "~*~@-#YB~.?~~0___", true));
    ASSERT_EQ(answer.size(), 1u);
    // Position 7 of a Send-Init is the check type.
    EXPECT_EQ(answer[0].data[7], '1');
    // From here both sides frame as agreed: the one-character check and 94 padding characters. The
    // answer to the file header must still come through whole.
    peer.check_type = 1;
    peer.npad = 94;
    const auto header = pump(packet(1, 'F', "x"));
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0].type, 'Y');
}

struct resume_row {
    const char* name;
    bool option;             // kermit_resend
    std::string attributes;  // the A packet's data
    std::string reply;       // the engine's answer
    std::string old_file;    // what report.bin holds afterwards
    bool new_name;           // the data went to report.bin.0000
};

TEST_F(KermitEngine, ResumesOnlyWhenTheSenderAsksAndTheUserLetsIt) {
    // An attribute is a tag, a length as the character 32 above it, and the value. So the tag '"'
    // with length '"' (2) is the type B8, '1' with '"' is the size 10, and '+' with '!' (1) is the
    // disposition R. The reply 1!3 names the 3 bytes already here.
    const resume_row rows[] = {
        {"no disposition: a new name", true, "\"\"B81\"10", "Y", "old", true},
        {"resend asked: continued", true, "\"\"B81\"10+!R", "1!3", "old4567890", false},
        {"resend asked, option off: a new name", false, "\"\"B81\"10+!R", "Y", "old", true},
        {"a text file without resend is taken", true, "\"!A", "Y", "old", true},
        {"a text file with resend is refused", true, "\"!A+!R", "N+", "old", false},
        {"a text file with resend, option off, is taken", false, "\"!A+!R", "Y", "old", true},
    };
    // Attributes and RESEND offered (CAPAS 0x18).
    const std::string resend_offered = "~* @-#Y3~8";
    for (const resume_row& r : rows) {
        SetUp();
        mv_status.kermit_resend = r.option;
        // All rows share one directory, and a report.bin.0000 from an earlier row would make a
        // later one look right or wrong by accident.
        fs::remove_all(scratch.path);
        fs::create_directories(scratch.path);
        write_bytes(scratch.path / "report.bin", "old");
        const seen answer = begin_download(resend_offered);
        // Position 9 holds the capabilities, and 0x10 is the bit for RESEND.
        EXPECT_EQ((unchar(static_cast<std::uint8_t>(answer.data[9])) & 0x10) != 0, r.option)
            << r.name << ": RESEND is offered only with the option on";
        ASSERT_EQ(pump(packet(1, 'F', "report.bin")).size(), 1u) << r.name;
        const auto reply = pump(packet(2, 'A', r.attributes, true));
        ASSERT_EQ(reply.size(), 1u) << r.name;
        EXPECT_EQ(reply[0].data, r.reply) << r.name;
        // A resumed file gets only what follows its first 3 bytes: 3 + 7 gives the announced 10.
        // The receiver keeps "old" as it is and appends.
        const std::string data = r.reply == "1!3" ? "4567890" : "0123456789";
        // The refused row gets the same packets, which shows that data sent after a refusal does
        // not touch the old file.
        pump(packet(3, 'D', data));
        pump(packet(4, 'Z', ""));
        pump(packet(5, 'B', ""));
        EXPECT_EQ(read_bytes(scratch.path / "report.bin"), r.old_file) << r.name;
        EXPECT_EQ(fs::exists(scratch.path / "report.bin.0000"), r.new_name) << r.name;
        if (r.new_name) {
            EXPECT_EQ(read_bytes(scratch.path / "report.bin.0000"), data) << r.name;
        }
        const bool refused = r.reply == "N+";
        // The only file was refused, so the batch counts as aborted though it ran to its end
        // packet.
        EXPECT_EQ(mv_transfer_stats.state, refused ? MV_TRANSFER_STATE_ABORT : MV_TRANSFER_STATE_END)
            << r.name << " " << mv_transfer_stats.last_message;
        EXPECT_EQ(mv_transfer_stats.last_message, refused ? "NO FILE RECEIVED WHOLE" : "SUCCESS") << r.name;
    }
}

TEST_F(KermitEngine, ABinaryFileShortOfItsSizeFailsAndTheBatchGoesOn) {
    begin_download(stop_and_wait);
    pump(packet(1, 'F', "short.bin"));
    // Announces 10 bytes, of which only 5 will come.
    pump(packet(2, 'A', "\"\"B81\"10", true));
    pump(packet(3, 'D', "12345"));
    const auto end = pump(packet(4, 'Z', ""));
    ASSERT_EQ(end.size(), 1u);
    // The short file is still acknowledged, or the sender could not go on to the next one.
    EXPECT_EQ(end[0].type, 'Y');
    EXPECT_EQ(mv_transfer_stats.last_message, "ERROR - FILE SIZE DOES NOT MATCH ITS ATTRIBUTES");
    pump(packet(5, 'F', "next.bin"));
    pump(packet(6, 'A', "\"\"B81!2", true));
    pump(packet(7, 'D', "ok"));
    pump(packet(8, 'Z', ""));
    pump(packet(9, 'B', ""));
    // One whole file is enough for the batch to end normally; the message gives the count of the
    // others.
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
    EXPECT_EQ(mv_transfer_stats.last_message, "1 OF 2 FILES NOT RECEIVED WHOLE");
    EXPECT_EQ(read_bytes(scratch.path / "next.bin"), "ok");
    std::vector<std::string> ends;
    // The log also holds lines for the batch as a whole; only those for single files are compared.
    for (const std::string& l : outside.log)
        if (l.starts_with("DOWNLOAD FILE")) ends.push_back(l);
    EXPECT_EQ(ends, (std::vector<std::string>{
                        "DOWNLOAD FILE INCOMPLETE: protocol Kermit, filename short.bin, filesize 5\n",
                        "DOWNLOAD FILE COMPLETE: protocol Kermit, filename next.bin, filesize 2\n"}));
}

TEST_F(KermitEngine, AStreamingReceiverTimesOutWhenTheSenderFallsSilent) {
    const seen answer = begin_download(streaming);
    EXPECT_EQ(unchar(static_cast<std::uint8_t>(answer.data[17])) & 0x08, 0x08) << "streams";
    pump(packet(1, 'F', "quiet.bin"));
    pump(packet(2, 'A', "\"\"B8", true));
    EXPECT_TRUE(pump(packet(3, 'D', "some data")).empty()) << "streamed data is not acknowledged";
    std::vector<seen> sent;
    // Each step of 6 seconds lets one timeout pass, and five of them are allowed for the engine to
    // give up.
    for (int i = 0; i < 5 && transfer_running(); ++i) {
        advance(6);
        for (const seen& p : pump()) sent.push_back(p);
    }
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT);
    EXPECT_EQ(mv_transfer_stats.last_message, "TOO MANY TIMEOUTS, TRANSFER CANCELLED");
    ASSERT_FALSE(sent.empty());
    // The sender is told with an error packet, as it may still be waiting for an answer.
    EXPECT_EQ(sent.back().type, 'E');
}

TEST_F(KermitEngine, ThreeCtrlCsEndOnlyTheTransferTheyCameIn) {
    begin_download(stop_and_wait);
    // Two here and one after the restart make three in all, but only one within the second
    // transfer. The two that follow bring that transfer to three.
    pump(bytes("\x03"));
    pump(bytes("\x03"));
    cancel_file_transfer();
    begin_download(stop_and_wait);
    pump(bytes("\x03"));
    EXPECT_TRUE(transfer_running()) << "the count does not carry over";
    pump(bytes("\x03\x03"));
    EXPECT_FALSE(transfer_running());
    EXPECT_EQ(mv_transfer_stats.last_message, "ABORTED BY REMOTE SIDE");
}

// An extended data packet carrying `data` as it stands (it needs no prefixes), framed here in full:
// this side's own framing keeps to the length it sends.
kermit_bytes long_data_packet(int seq, const std::string& data) {
    // The extended length counts the data and the three check characters. For 3990 bytes it is
    // 3993, sent as 42 and 3, since 42 * 95 + 3 = 3993.
    const int field = static_cast<int>(data.size()) + 3;
    // A length of 0 in the usual place marks the packet as extended; the real length is in the two
    // characters after the type.
    kermit_bytes wire{KERMIT_SOH, tochar(0), tochar(seq), 'D', tochar(field / 95), tochar(field % 95)};
    // The header has a check of its own over the five characters after the SOH, so a receiver can
    // trust the length before it waits for that many bytes.
    wire.push_back(tochar(kermit_checksum_1(std::span(wire).subspan(1, 5), false)));
    wire.insert(wire.end(), data.begin(), data.end());
    // The CRC covers everything after the SOH, the header check included.
    const unsigned crc = kermit_crc16(std::span(wire).subspan(1), false);
    // Splits 16 bits into 4, 6 and 6, so that each part still fits a printable character.
    for (unsigned part : {(crc >> 12) & 0x0F, (crc >> 6) & 0x3F, crc & 0x3F})
        wire.push_back(tochar(static_cast<int>(part)));
    wire.push_back('\r');
    return wire;
}

TEST_F(KermitEngine, ADownloadAsksForPacketsOf4000BytesAndTakesThem) {
    const seen answer = begin_download(streaming);
    ASSERT_GE(answer.data.size(), 13u);
    // Positions 11 and 12 give the extended length in base 95: 42 * 95 + 10 = 4000.
    EXPECT_EQ(unchar(static_cast<std::uint8_t>(answer.data[11])) * 95 +
                  unchar(static_cast<std::uint8_t>(answer.data[12])),
              4000);
    pump(packet(1, 'F', "long.bin"));
    pump(packet(2, 'A', "\"\"B8", true));
    std::string content;
    // Letters without runs need no prefix, so the data on the wire is as long as the file and the
    // packet stays just within 4000.
    for (int i = 0; i < 3990; ++i) content += static_cast<char>('a' + i % 26);
    // A streaming receiver sends nothing for good data, so any answer here would mean the packet
    // was not accepted.
    EXPECT_TRUE(pump(long_data_packet(3, content)).empty()) << "no NAK";
    pump(packet(4, 'Z', ""));
    pump(packet(5, 'B', ""));
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
    EXPECT_EQ(read_bytes(scratch.path / "long.bin"), content);
}

TEST_F(KermitEngine, AReceiverFilesPacketsAheadOfAGapAndAsksForItOnce) {
    begin_download(with_windows);
    pump(packet(1, 'F', "w.bin"));
    pump(packet(2, 'A', "\"\"B8", true));
    EXPECT_EQ(pump(packet(3, 'D', "aaa")).size(), 1u);
    const auto gap = pump(packet(5, 'D', "ccc"));  // 4 is lost
    // The engine asks for the missing 4 and also acknowledges 5, which it keeps, so the sender
    // need not repeat 5.
    ASSERT_EQ(gap.size(), 2u);
    EXPECT_EQ(gap[0].type, 'N');
    EXPECT_EQ(gap[0].seq, 4);
    EXPECT_EQ(gap[1].type, 'Y');
    EXPECT_EQ(gap[1].seq, 5);
    const auto more = pump(packet(6, 'D', "ddd"));
    ASSERT_EQ(more.size(), 1u) << "no second NAK";
    const auto filled = pump(packet(4, 'D', "bbb"));
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0].seq, 4);
    // The sender may have missed the first answer. The repeat is answered again, but its data must
    // not be written twice, as the content below shows.
    const auto again = pump(packet(4, 'D', "bbb"));
    ASSERT_EQ(again.size(), 1u) << "a repeated packet gets its answer again";
    pump(packet(7, 'Z', ""));
    pump(packet(8, 'B', ""));
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
    // The file is in sequence order, although packet 4 came after 5 and 6.
    EXPECT_EQ(read_bytes(scratch.path / "w.bin"), "aaabbbcccddd");
}

TEST_F(KermitEngine, ARefusedFileIsNeitherSentNorLoggedComplete) {
    // Without streaming each packet waits for its answer, so the test can follow the exchange step
    // by step.
    mv_status.kermit_streaming = false;
    send({{"refused.bin", std::string(5000, 'r')}, {"taken.bin", "ok"}});
    const auto s = pump();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].type, 'S');
    const auto f = pump(packet(0, 'Y', stop_and_wait, true));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].type, 'F');
    EXPECT_EQ(f[0].data, "refused.bin");
    EXPECT_EQ(pump(packet(1, 'Y', ""))[0].type, 'A');
    // An N in the answer to the attributes refuses the file.
    const auto z = pump(packet(2, 'Y', "N"));
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].type, 'Z');
    // The D in the end-of-file packet tells the receiver to discard the file. None of the 5000
    // bytes went out before it.
    EXPECT_EQ(z[0].data, "D");
    const auto next = pump(packet(3, 'Y', ""));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].data, "taken.bin");
    for (const std::string& line : outside.log)
        EXPECT_FALSE(line.find("COMPLETE") != std::string::npos &&
                     line.find("refused.bin") != std::string::npos)
            << line;
}

TEST_F(KermitEngine, ASenderKeepsItsWindowAndSendsAgainWhatIsAskedFor) {
    mv_status.kermit_streaming = false;
    mv_status.kermit_long_packets = false;
    // Far more than five short packets can carry, so the window and not the end of the file limits
    // what is sent.
    send({{"big.bin", binary_content(20000)}});
    pump();
    pump(packet(0, 'Y', "~* @-#Y3~$%", true));  // windows of 5, no attributes
    // No attributes were agreed, so the data follows the file header directly, from packet 2 on.
    const auto first = pump(packet(1, 'Y', ""));
    ASSERT_EQ(first.size(), 5u) << "a full window";
    EXPECT_EQ(first[0].seq, 2);
    EXPECT_EQ(first[4].seq, 6);
    EXPECT_TRUE(pump().empty()) << "the window is full";
    // Acknowledging the oldest packet moves the window by one, which makes room for exactly one
    // more.
    const auto slid = pump(packet(2, 'Y', ""));
    ASSERT_EQ(slid.size(), 1u);
    EXPECT_EQ(slid[0].seq, 7);
    const auto again = pump(packet(4, 'N', ""));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].seq, 4);
    // first[2] is packet 4, as the window began at 2. The copy must carry the same data and not
    // what comes next in the file.
    EXPECT_EQ(again[0].data, first[2].data);
    // Packet 2 is acknowledged and 3 is not, so the timeout brings back 3 and not the whole
    // window.
    advance(6);
    const auto timed_out = pump();
    ASSERT_EQ(timed_out.size(), 1u);
    EXPECT_EQ(timed_out[0].seq, 3) << "the oldest unacknowledged";
}

// The types and sequences of what the engine sent, as "D2 D3".
std::string sequences(const std::vector<seen>& packets) {
    std::string out;
    for (const seen& p : packets)
        out += (out.empty() ? "" : " ") + std::string(1, p.type) + std::to_string(p.seq);
    return out;
}

TEST_F(KermitEngine, ASenderWithAWindowSendsAgainWhatTheReceiverLacks) {
    mv_status.kermit_streaming = false;
    mv_status.kermit_long_packets = false;
    // Three short packets of data, without runs to shorten them.
    std::string content;
    for (int i = 0; i < 200; ++i) content += static_cast<char>('a' + i % 26);
    send({{"w.bin", content}});
    pump();
    pump(packet(0, 'Y', "~* @-#Y3~$%", true));  // windows of 5, no attributes
    // All the data is out and the window still has room, but the end-of-file packet is held until
    // every data packet is acknowledged.
    ASSERT_EQ(sequences(pump(packet(1, 'Y', ""))), "D2 D3 D4");
    EXPECT_EQ(sequences(pump(packet(2, 'N', ""))), "D2");
    EXPECT_EQ(sequences(pump(packet(3, 'N', ""))), "D3") << "3 last went out before 2 did";
    EXPECT_EQ(sequences(pump(packet(3, 'N', ""))), "D3 D2")
        << "3 went again after 2, and 2 is still not acknowledged: it was damaged again";
    EXPECT_EQ(sequences(pump(packet(5, 'N', ""))), "D2")
        << "a receiver with a window may ask for the next packet while it lacks an older one";
    EXPECT_EQ(sequences(pump(packet(2, 'Y', ""))), "");
    EXPECT_EQ(sequences(pump(packet(3, 'Y', ""))), "");
    // The last acknowledgement missing was for 4; only now does the end of the file go out.
    EXPECT_EQ(sequences(pump(packet(4, 'Y', ""))), "Z5");
    pump(packet(5, 'Y', ""));
    pump(packet(6, 'Y', ""));
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
}

TEST_F(KermitEngine, ASenderOnePacketAtATimeAnswersARepeatedAckBySendingAgain) {
    mv_status.kermit_streaming = false;
    mv_status.kermit_long_packets = false;
    send({{"s.bin", binary_content(2000)}});
    pump();
    // The capabilities are a blank, which is 0: neither windows nor attributes.
    pump(packet(0, 'Y', "~* @-#Y3~ ", true));  // no windows, no attributes
    const auto first = pump(packet(1, 'Y', ""));
    ASSERT_EQ(sequences(first), "D2");
    // Packet 2 is the one waiting for an answer, so a second answer to 1 means that 2 arrived
    // damaged.
    const auto again = pump(packet(1, 'Y', ""));
    ASSERT_EQ(sequences(again), "D2") << "the receiver repeats its last answer for a damaged packet";
    EXPECT_EQ(again[0].data, first[0].data);
    EXPECT_EQ(sequences(pump(packet(2, 'Y', ""))), "D3");
    EXPECT_EQ(sequences(pump(packet(2, 'Y', ""))), "D3");
    EXPECT_EQ(sequences(pump(packet(3, 'Y', ""))), "D4");
    advance(6);
    // Packet 4 is now on the line twice, so two answers to it are due.
    EXPECT_EQ(sequences(pump()), "D4") << "the timeout";
    EXPECT_EQ(sequences(pump(packet(4, 'Y', ""))), "D5");
    EXPECT_EQ(sequences(pump(packet(4, 'Y', ""))), "") << "the answer to the copy sent on the timeout";
    // The one extra answer is used up, so a third can only mean that packet 5 was damaged.
    EXPECT_EQ(sequences(pump(packet(4, 'Y', ""))), "D5");
    EXPECT_EQ(sequences(pump(packet(3, 'Y', ""))), "") << "only the packet just before counts";
    EXPECT_EQ(sequences(pump(packet(5, 'Y', ""))), "D6");
}

}  // namespace

namespace {

TEST_F(KermitEngine, ReceivedNamesArePlainNamesOfTheDownloadDirectory) {
    // A name all in capitals is taken as coming from a system without small letters and is
    // lowered; mixed case is kept. Anything up to the last slash or backslash is dropped, so a
    // sent path cannot leave the download directory.
    const std::pair<std::string, std::string> rows[] = {{"README.TXT", "readme.txt"},
                                                        {"ReadMe.TXT", "ReadMe.TXT"},
                                                        {"../x", "x"},
                                                        {"C:\\DOS\\AUTOEXEC.BAT", "autoexec.bat"}};
    for (const auto& [sent, stored] : rows) {
        SetUp();
        begin_download(stop_and_wait);
        const auto header = pump(packet(1, 'F', sent));
        ASSERT_EQ(header.size(), 1u) << sent;
        // The answer to the file header carries the name under which the file is stored.
        EXPECT_EQ(header[0].data, stored) << sent;
        pump(packet(2, 'D', "data"));
        pump(packet(3, 'Z', ""));
        pump(packet(4, 'B', ""));
        EXPECT_EQ(read_bytes(scratch.path / stored), "data") << sent;
    }
}

TEST_F(KermitEngine, RobustNamesAreAnnouncedInCapitalsWithOneDot) {
    mv_status.kermit_robust_filename = true;
    // Blanks and every dot but the last become underscores, and a leading dot is dropped.
    const std::pair<std::string, std::string> rows[] = {{"my file.tar.gz", "MY_FILE_TAR.GZ"},
                                                        {".profile", "PROFILE"}};
    for (const auto& [name, announced] : rows) {
        SetUp();
        send({{name, "x"}});
        pump();
        const auto header = pump(packet(0, 'Y', stop_and_wait, true));
        ASSERT_EQ(header.size(), 1u) << name;
        EXPECT_EQ(header[0].data, announced) << name;
        // The upload is only at its header; it has to end before the next row starts another.
        cancel_file_transfer();
    }
    // SetUp does not touch this option, so it is put back here.
    mv_status.kermit_robust_filename = false;
}

}  // namespace

namespace {

TEST_F(KermitEngine, ASenderThatHearsNothingTriesAgainAndGivesUpAtTheFifthTimeout) {
    send({{"lonely.bin", "abc"}});
    const auto s = pump();
    ASSERT_EQ(s.size(), 1u);
    // The first four timeouts each repeat the Send-Init.
    for (int i = 1; i < 5; ++i) {
        advance(6);
        const auto again = pump();
        ASSERT_EQ(again.size(), 1u) << i;
        EXPECT_EQ(again[0].type, 'S') << i;
    }
    // The fifth ends the transfer. Its only packet is the error packet, not one more Send-Init.
    advance(6);
    const auto last = pump();
    EXPECT_FALSE(transfer_running());
    EXPECT_EQ(mv_transfer_stats.last_message, "TOO MANY TIMEOUTS, TRANSFER CANCELLED");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].type, 'E');
}

TEST_F(KermitEngine, AFileThatCannotBeCreatedEndsTheTransferAndTellsTheSender) {
    mv_transfer_stats.protocol = MV_PROTOCOL_KERMIT;
    // The directory does not exist, so the file cannot be made. receive() is not used because it
    // sets the scratch directory itself.
    mv_transfer_path = (scratch.path / "missing").string();
    mv_program_state = MV_STATE_DOWNLOAD;
    start_file_transfer();
    pump();
    pump(packet(0, 'S', stop_and_wait, true));
    pump(packet(1, 'F', "x.bin"));
    // The failure reaches the sender as the answer to the attributes, before any data is sent.
    const auto reply = pump(packet(2, 'A', "\"\"B8", true));
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT);
    EXPECT_EQ(mv_transfer_stats.last_message, "DISK I/O ERROR");
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].type, 'E');
}

}  // namespace

namespace {

// Send-Init answers: attributes and RESEND (CAPAS 0x18), stop-and-wait.
const std::string resend_answer = "~* @-#Y3~8";

TEST_F(KermitEngine, AnUploadTellsHowEachFileEndedAndNeverCallsAnUnsentFileSent) {
    struct row {
        const char* name;
        std::string reply;  // the answer to the A packet
        std::string z;      // what the Z then carries
        std::string log;    // how the file is logged
        std::string end;    // how the batch ends
    } rows[] = {
        {"refused", "N+", "D", "UPLOAD FILE REFUSED", "NO FILE SENT"},
        {"already whole", "1#100", "", "UPLOAD FILE NOT SENT, ALREADY WHOLE AT THE RECEIVER", "NO FILE SENT"},
        {"longer there", "1#200", "", "UPLOAD FILE NOT SENT, THE RECEIVER'S FILE IS LONGER", "NO FILE SENT"},
    };
    for (const row& r : rows) {
        SetUp();
        mv_status.kermit_streaming = false;
        mv_status.kermit_resend = true;
        send({{"f.bin", std::string(100, 'f')}});
        pump();
        pump(packet(0, 'Y', resend_answer, true));
        const auto a = pump(packet(1, 'Y', ""));
        ASSERT_EQ(a.size(), 1u) << r.name;
        EXPECT_NE(a[0].data.find("+!R"), std::string::npos)
            << r.name << ": a binary file is offered as a resend";
        const auto z = pump(packet(2, 'Y', r.reply, true));
        ASSERT_EQ(z.size(), 1u) << r.name;
        EXPECT_EQ(z[0].type, 'Z') << r.name;
        EXPECT_EQ(z[0].data, r.z) << r.name;
        // The bytes the receiver already had are not counted as sent.
        EXPECT_EQ(mv_transfer_stats.bytes_transferred, 0u) << r.name;
        pump(packet(3, 'Y', ""));
        pump(packet(4, 'Y', ""));
        EXPECT_FALSE(transfer_running()) << r.name;
        EXPECT_EQ(mv_transfer_stats.last_message, r.end) << r.name;
        EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT) << r.name;
        // Exactly one line, and the colon makes the wording match to its end.
        EXPECT_EQ(std::count_if(outside.log.begin(), outside.log.end(),
                                [&](const std::string& l) { return l.starts_with(r.log + ":"); }),
                  1)
            << r.name;
    }
}

TEST_F(KermitEngine, OnlyABinaryFileIsOfferedAsAResendAndOnlyWhenTheUserLetsIt) {
    struct row {
        const char* name;
        bool option, force_binary;
        std::string content;
        bool offered;
    } rows[] = {
        {"binary, option on", true, true, "plain", true},
        {"text, option on", true, false, "plain text\n", false},
        {"binary by content, option on", true, false, "\x80\x81", true},
        {"binary, option off", false, true, "plain", false},
    };
    for (const row& r : rows) {
        SetUp();
        mv_status.kermit_streaming = false;
        mv_status.kermit_resend = r.option;
        mv_status.kermit_uploads_force_binary = r.force_binary;
        send({{"f", r.content}});
        const auto s = pump();
        ASSERT_EQ(s.size(), 1u);
        // The Send-Init offers RESEND by the option alone, before any file is looked at. Whether a
        // file asks for it shows in its attributes below.
        EXPECT_EQ((unchar(static_cast<std::uint8_t>(s[0].data[9])) & 0x10) != 0, r.option) << r.name;
        pump(packet(0, 'Y', resend_answer, true));
        const auto a = pump(packet(1, 'Y', ""));
        ASSERT_EQ(a.size(), 1u) << r.name;
        EXPECT_EQ(a[0].data.find("+!R") != std::string::npos, r.offered) << r.name << ": " << a[0].data;
        cancel_file_transfer();
    }
}

TEST_F(KermitEngine, AResumedUploadSendsTheRestAndAPartlyRefusedBatchSaysSo) {
    mv_status.kermit_streaming = false;
    mv_status.kermit_resend = true;
    send({{"f.bin", "0123456789"}, {"g.bin", "abc"}});
    pump();
    pump(packet(0, 'Y', resend_answer, true));
    pump(packet(1, 'Y', ""));
    // The tag '1' with one digit, 4: the receiver has bytes 0 to 3, so sending starts at the fifth
    // byte.
    const auto d = pump(packet(2, 'Y', "1!4", true));
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].type, 'D');
    EXPECT_EQ(d[0].data, "456789");
    pump(packet(3, 'Y', ""));
    pump(packet(4, 'Y', ""));  // the Z
    pump(packet(5, 'Y', ""));  // g.bin's F
    pump(packet(6, 'Y', "N+", true));
    pump(packet(7, 'Y', ""));  // its Z
    pump(packet(8, 'Y', ""));  // the B
    // One of the two files was sent, so the batch ends normally, unlike one in which no file was.
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_END);
    EXPECT_EQ(mv_transfer_stats.last_message, "1 OF 2 FILES NOT SENT");
}

// With RESEND agreed, a receiver may resume on its own: an answer with a length says where its copy
// goes on, even when the A packet had no room to ask, and sending from the start would double it.
TEST_F(KermitEngine, AResumeAnswerCountsWhenTheAttributePacketHadNoRoomToAsk) {
    mv_status.kermit_streaming = false;
    mv_status.kermit_resend = true;
    send({{"f.bin", "0123456789"}});
    pump();
    // 'H' is 72, so 40. The room is too short for the attributes and the disposition together.
    pump(packet(0, 'Y', "H* @-#Y3~8", true));  // MAXL 40
    const auto a = pump(packet(1, 'Y', ""));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].data.find("+!R"), std::string::npos) << a[0].data;
    const auto d = pump(packet(2, 'Y', "1!4", true));
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].data, "456789");
}

TEST_F(KermitEngine, APeerThatKeepsSendingAnUnusableSendInitIsGivenUpOn) {
    // MAXL 95 cannot be used; the sender sends it again after every NAK.
    receive();
    pump(bytes("autostart"));
    std::vector<seen> sent;
    // Each round sends the bad packet once and lets one timeout pass; the limit of ten ends the
    // test if the engine never gives up.
    for (int i = 0; i < 10 && transfer_running(); ++i) {
        for (const seen& p : pump(packet(0, 'S', "\x7f* @-#Y3~", true))) sent.push_back(p);
        advance(6);
        for (const seen& p : pump()) sent.push_back(p);
    }
    EXPECT_FALSE(transfer_running());
    EXPECT_EQ(mv_transfer_stats.last_message, "TOO MANY RETRIES, TRANSFER CANCELLED");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().type, 'E');
}

TEST_F(KermitEngine, ASenderWhoseSendInitGetsUnusableAnswersGivesUp) {
    send({{"f.bin", "abc"}});
    pump();
    for (int i = 0; i < 10 && transfer_running(); ++i) {
        // 7F is 127, so a length of 95, one above the 94 that a plain packet allows.
        pump(packet(0, 'Y', "\x7f* @-#Y3~", true));
        advance(6);
        pump();
    }
    EXPECT_FALSE(transfer_running());
    EXPECT_EQ(mv_transfer_stats.state, MV_TRANSFER_STATE_ABORT);
}

TEST_F(KermitEngine, ASkipBetweenFilesStopsNoFile) {
    begin_download(stop_and_wait);
    pump(packet(1, 'F', "one"));
    pump(packet(2, 'D', "first"));
    pump(packet(3, 'Z', ""));
    kermit_skip_file();  // the window still shows "one", which is done
    pump(packet(4, 'F', "two"));
    const auto ack = pump(packet(5, 'D', "second"));
    ASSERT_EQ(ack.size(), 1u);
    // A receiver asks the sender to stop a file through the data of its acknowledgement, so an
    // empty one means the skip was not kept for this file.
    EXPECT_EQ(ack[0].data, "") << "the next file is not stopped";
    pump(packet(6, 'Z', ""));
    pump(packet(7, 'B', ""));
    EXPECT_EQ(mv_transfer_stats.last_message, "SUCCESS");

    mv_status.kermit_streaming = false;
    send({{"a.bin", "aaa"}, {"b.bin", "bbb"}});
    pump();
    pump(packet(0, 'Y', stop_and_wait, true));
    pump(packet(1, 'Y', ""));  // F
    pump(packet(2, 'Y', ""));  // A: the D follows
    // With the end-of-file packet out, nothing of a.bin is left to stop. A skip remembered from
    // here would hit b.bin.
    const auto z = pump(packet(3, 'Y', ""));
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].type, 'Z');
    kermit_skip_file();        // a.bin is all out
    pump(packet(4, 'Y', ""));  // b.bin's F
    pump(packet(5, 'Y', ""));
    const auto data = pump(packet(6, 'Y', ""));
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].type, 'D') << "b.bin is sent";
}

// Even parity in bit 7, as a 7-bit line may deliver it.
kermit_bytes with_parity(kermit_bytes wire) {
    // Sets bit 7 where the low seven bits have an odd number of ones: 'C' (43 hex, three ones)
    // becomes C3, and 'A' (41 hex, two ones) stays.
    for (std::uint8_t& b : wire)
        if (__builtin_popcount(b & 0x7F) % 2) b |= 0x80;
    return wire;
}

TEST_F(KermitEngine, OnASevenBitLineParityIsStrippedFromEveryPacket) {
    // An open serial line with 7 data bits is what tells the engine that bit 7 is parity.
    mv_status.serial_open = true;
    mv_status.serial.data_bits = MV_DATA_BITS_7;
    peer.seven_bit = true;
    receive();
    pump(bytes("autostart"));
    const auto answer = pump(with_parity(packet(0, 'S', stop_and_wait, true)));
    // Put back before the first fatal check, so a failure cannot leave a serial line open for
    // later tests. The transfer goes on with parity after this, so the engine must keep what it
    // found at the start.
    mv_status.serial_open = false;
    mv_status.serial.data_bits = MV_DATA_BITS_8;
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_EQ(answer[0].type, 'Y');
    // Bit 7 cannot carry data now, so '&' marks a byte that has it: 81 hex goes out as &#A.
    peer.qbin = '&';
    pump(with_parity(packet(1, 'F', "p.bin")));
    const auto a = pump(with_parity(packet(2, 'A', "\"\"B81!5", true)));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].data, "Y");
    pump(with_parity(packet(3, 'D', "\x81xyz\xff")));
    pump(with_parity(packet(4, 'Z', "")));
    pump(with_parity(packet(5, 'B', "")));
    EXPECT_EQ(mv_transfer_stats.last_message, "SUCCESS");
    // The data bytes with bit 7 set come back whole, although that bit was taken off every
    // character on the line.
    EXPECT_EQ(read_bytes(scratch.path / "p.bin"), "\x81xyz\xff");
}

TEST_F(KermitEngine, ReservedPacketTypesEndTheTransferBothWays) {
    for (char type : {'T', 'Q'}) {
        for (bool sending : {false, true}) {
            SetUp();
            if (sending) {
                send({{"f.bin", "abc"}});
                pump();
                pump(packet(0, 'Y', stop_and_wait, true));
            } else {
                begin_download(stop_and_wait);
            }
            // Number 1 is the packet that either side expects next, so it is the type and not the
            // number that is wrong.
            const auto reply = pump(packet(1, type, ""));
            EXPECT_FALSE(transfer_running()) << type << sending;
            EXPECT_EQ(mv_transfer_stats.last_message, "ERROR - WRONG PACKET TYPE") << type << sending;
            ASSERT_EQ(reply.size(), 1u) << type << sending;
            EXPECT_EQ(reply[0].type, 'E');
            EXPECT_EQ(reply[0].data, "Improper packet type");
        }
    }
}

TEST_F(KermitEngine, BothSidesShowTheDataLengthAndCountBlocksOfOneKilobyte) {
    begin_download(stop_and_wait);
    pump(packet(1, 'F', "blocks.bin"));
    // 3000 bytes are just under three kilobytes, and a part counts as a block: three in all.
    pump(packet(2, 'A', "\"\"B81$3000", true));
    pump(packet(3, 'D', std::string(80, 'x')));
    EXPECT_EQ(mv_transfer_stats.block_size, 3u) << "80 bytes as one run: '~', the count, the byte";
    pump(packet(4, 'D', "abcdefghij"));
    EXPECT_EQ(mv_transfer_stats.block_size, 10u);
    EXPECT_EQ(mv_transfer_stats.blocks, 3u);
    // 90 bytes of the file so far, counted as one block because it has been begun.
    EXPECT_EQ(mv_transfer_stats.blocks_transferred, 1u);
    cancel_file_transfer();

    mv_status.kermit_streaming = false;
    send({{"up.bin", binary_content(3000)}});
    // Known from the file's size before any packet has gone out.
    EXPECT_EQ(mv_transfer_stats.blocks, 3u);
    pump();
    pump(packet(0, 'Y', "~* @-#Y3~(", true));
    pump(packet(1, 'Y', ""));
    const auto d = pump(packet(2, 'Y', ""));
    ASSERT_EQ(d.size(), 1u);
    pump(packet(3, 'Y', ""));
    EXPECT_EQ(mv_transfer_stats.blocks, 3u);
    EXPECT_EQ(mv_transfer_stats.blocks_transferred, 1u);
    // The exact length depends on how many bytes of the content need a prefix, so only its
    // presence is checked.
    EXPECT_GT(mv_transfer_stats.block_size, 0u);
}

}  // namespace
