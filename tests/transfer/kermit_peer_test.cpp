// This side's Kermit against G-Kermit and C-Kermit, run as black boxes on a pseudo-terminal.
#include <gtest/gtest.h>

#include "core/status.h"
#include "kermit_peer.h"
#include "outside.h"
#include "support/scratch.h"
#include "transfer/kermit.h"

namespace fs = std::filesystem;

namespace {

// The peer works in one directory for both sending and receiving, while this side keeps downloads
// and uploads apart. The scratch directory must stay the first member, because the paths after it
// are built from it.
struct peer_dirs {
    scratch_directory scratch;
    fs::path peer = scratch.path / "peer";
    fs::path down = scratch.path / "down";
    fs::path up = scratch.path / "up";
    peer_dirs() {
        fs::create_directories(peer);
        fs::create_directories(down);
        fs::create_directories(up);
    }
};

// Sets the options the tests depend on and empties the recorded log. Tests that loop over rows and
// count log lines call it for every row, so that earlier rows are not counted.
void reset_options() {
    mv_status.kermit_streaming = true;
    mv_status.kermit_long_packets = true;
    mv_status.kermit_uploads_force_binary = true;
    mv_status.kermit_downloads_convert_text = false;
    mv_status.kermit_resend = false;
    mv_status.kermit_robust_filename = false;
    outside = {};
}

std::string describe(const peer_run& run) {
    return "state " + std::to_string(run.state) + ", message \"" + run.message + "\", peer status " +
           std::to_string(run.peer_status) + "\n" + run.peer_output;
}

// The files of one batch, written on the sending side.
struct batch {
    std::vector<std::pair<std::string, std::string>> files;  // name, content
};

// 70000 bytes need many packets, the empty file has no data packet at all, and the small text fits
// in a few short ones.
batch mixed_batch() {
    return {{{"binary.bin", binary_content(70000)}, {"empty", ""}, {"small.txt", text_content(3)}}};
}

// The paths come back in batch order, which is the order this side sends them in. The directory
// must exist.
std::vector<fs::path> write_batch(const batch& b, const fs::path& dir) {
    std::vector<fs::path> paths;
    for (const auto& [name, content] : b.files) {
        write_bytes(dir / name, content);
        paths.push_back(dir / name);
    }
    return paths;
}

// The assertion on a missing file leaves only this function, so the calling test goes on. Contents
// are compared inside EXPECT_TRUE to keep whole binary files out of the failure message.
void expect_batch(const batch& b, const fs::path& dir, const std::string& context) {
    for (const auto& [name, content] : b.files) {
        ASSERT_TRUE(fs::exists(dir / name)) << name << " missing; " << context;
        EXPECT_TRUE(read_bytes(dir / name) == content) << name << " differs; " << context;
    }
}

std::vector<std::string> names(const batch& b) {
    std::vector<std::string> out;
    for (const auto& file : b.files) out.push_back(file.first);
    return out;
}

// The two flags set this side's options, and the lists bring the peer to the same mode; a row has
// to change both together, or the transfer settles on something other than its name says.
struct mode_row {
    const char* name;
    bool streaming;
    bool long_packets;
    std::vector<std::string> gkermit_options;   // for G-Kermit, either direction
    std::vector<std::string> ckermit_settings;  // C-Kermit commands
};

// G-Kermit streams unless told otherwise, so its first row needs no option; -S turns streaming off
// and -e limits the packets it receives.
const mode_row modes[] = {
    {"streaming, long packets", true, true, {}, {"set reliable on", "set streaming on"}},
    {"stop-and-wait, short packets",
     false,
     false,
     {"-S", "-e", "90"},
     {"set streaming off", "set window 1", "set receive packet-length 90"}},
    {"windows, long packets", false, true, {"-S"}, {"set streaming off", "set window 8"}},
};

// The action comes last because -s takes the file names that follow it.
std::vector<std::string> gkermit(std::vector<std::string> options, const std::vector<std::string>& action) {
    std::vector<std::string> command{"gkermit", "-q", "-i"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), action.begin(), action.end());
    return command;
}

// Joins everything into one comma-separated command line: the setting "set window 8" with the
// action "receive" ends in ", set window 8, receive, exit". Settings follow the fixed ones and so
// can override them. The final exit matters, as the pump waits for the process to end.
std::vector<std::string> ckermit(std::vector<std::string> settings, const std::string& action) {
    std::string commands = "set transfer mode manual, set file type binary, set file names literal";
    for (const std::string& s : settings) commands += ", " + s;
    commands += ", " + action + ", exit";
    return {"kermit", "-Y", "-q", "-B", "-C", commands};
}

std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

line_options seven_bit_line() {
    line_options line;
    line.seven_bit = true;
    return line;
}

// The options are globals shared by the whole test program, so they are reset before a test and
// again after it, for tests outside this fixture.
class KermitPeers : public ::testing::Test {
  protected:
    void SetUp() override { reset_options(); }
    void TearDown() override { reset_options(); }
};

// A batch of a large binary file, an empty one and a text file, each way with each peer in every mode.
struct peer_direction {
    const char* name;
    bool we_send;
    // The peer's command for a mode: it receives, or sends the files named.
    std::vector<std::string> (*command)(const mode_row& mode, const std::vector<std::string>& files);
};

// The lambdas capture nothing, which lets them convert to the plain function pointer. The
// receiving commands ignore the file names, since a receiver learns them from the sender's
// packets.
const peer_direction peer_directions[] = {
    {"GkermitSendsToUs", false,
     [](const mode_row& mode, const std::vector<std::string>& files) {
         std::vector<std::string> action{"-s"};
         action.insert(action.end(), files.begin(), files.end());
         return gkermit(mode.gkermit_options, action);
     }},
    {"WeSendToGkermit", true,
     [](const mode_row& mode, const std::vector<std::string>&) {
         return gkermit(mode.gkermit_options, {"-r"});
     }},
    {"CkermitSendsToUs", false,
     [](const mode_row& mode, const std::vector<std::string>& files) {
         return ckermit(mode.ckermit_settings, "msend " + join(files));
     }},
    {"WeSendToCkermit", true,
     [](const mode_row& mode, const std::vector<std::string>&) {
         return ckermit(mode.ckermit_settings, "receive");
     }},
};

// GoogleTest finds this by the argument's namespace and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const peer_direction& way, std::ostream* out) {
    *out << way.name;
}

// The fixture's resets come from KermitPeers; the second base only adds GetParam.
class KermitPeerBatches : public KermitPeers, public ::testing::WithParamInterface<peer_direction> {};

TEST_P(KermitPeerBatches, ABatchArrivesWholeInEveryMode) {
    const peer_direction& way = GetParam();
    for (const mode_row& mode : modes) {
        // Fresh directories for each mode, so that files left by an earlier one cannot pass for
        // this one's.
        peer_dirs d;
        mv_status.kermit_streaming = mode.streaming;
        mv_status.kermit_long_packets = mode.long_packets;
        const batch b = mixed_batch();
        std::vector<fs::path> uploads;
        // The batch is written on whichever side sends. When the peer sends, the upload list stays
        // empty and the peer finds the files by name in its working directory.
        if (way.we_send)
            uploads = write_batch(b, d.up);
        else
            write_batch(b, d.peer);
        const peer_run run = run_against_peer(way.command(mode, names(b)), d.peer, way.we_send, uploads,
                                              way.we_send ? fs::path{} : d.down);
        EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << mode.name << ": " << describe(run);
        // The peer's exit status is required to be 0 only when it receives; as a sender it is
        // judged by the files that arrived.
        if (way.we_send) {
            EXPECT_EQ(run.peer_status, 0) << mode.name << ": " << describe(run);
        }
        expect_batch(b, way.we_send ? d.peer : d.down, mode.name);
    }
}

// The names become part of the test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(EachPeerEachWay, KermitPeerBatches, ::testing::ValuesIn(peer_directions),
                         [](const auto& info) { return std::string(info.param.name); });

// Random bytes have bit 7 set about half the time and the line clears it, so the contents can
// match only if both sides agree on 8th-bit prefixing. Space parity is what makes each peer treat
// the line as seven-bit.
TEST_F(KermitPeers, ASevenBitLineCarriesEightBitFilesBothWays) {
    const batch b{{{"all.bin", binary_content(20000)}}};
    {
        peer_dirs d;
        write_batch(b, d.peer);
        const peer_run run = run_against_peer(gkermit({"-p", "s"}, {"-s", "all.bin"}), d.peer, false, {},
                                              d.down, seven_bit_line());
        EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << describe(run);
        expect_batch(b, d.down, "from G-Kermit");
    }
    {
        peer_dirs d;
        // The batch is written while the arguments are evaluated, so the files exist before the
        // run begins.
        const peer_run run = run_against_peer(ckermit({"set parity space"}, "receive"), d.peer, true,
                                              write_batch(b, d.up), {}, seven_bit_line());
        EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << describe(run);
        expect_batch(b, d.peer, "to C-Kermit");
    }
}

// Both sides store LF, so the text must come out unchanged although its line ends are converted on
// the way. The binary file in the same batch shows that the conversion is chosen for each file and
// does not touch other data.
TEST_F(KermitPeers, TextFilesTakeEachSidesLineEnds) {
    mv_status.kermit_downloads_convert_text = true;
    // With forced binary off, this side may send the notes as text, which G-Kermit is told to
    // expect by -T.
    mv_status.kermit_uploads_force_binary = false;
    const batch text{{{"notes.txt", text_content(2000)}}};
    const batch binary{{{"data.bin", binary_content(3000)}}};
    {
        peer_dirs d;
        write_batch(text, d.peer);
        write_batch(binary, d.peer);
        // C-Kermit sends the text file as text (CR LF on the line) and the binary one as it is.
        const peer_run run = run_against_peer({"kermit", "-Y", "-q", "-B", "-C",
                                               "set transfer mode automatic, set file patterns on, "
                                               "msend notes.txt data.bin, exit"},
                                              d.peer, false, {}, d.down);
        EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << describe(run);
        expect_batch(text, d.down, "text from C-Kermit");
        expect_batch(binary, d.down, "binary from C-Kermit");
    }
    {
        peer_dirs d;
        const peer_run run =
            run_against_peer({"gkermit", "-q", "-T", "-r"}, d.peer, true, write_batch(text, d.up), {});
        EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << describe(run);
        expect_batch(text, d.peer, "text to G-Kermit");
    }
}

TEST_F(KermitPeers, ResendContinuesAnInterruptedFileBothWays) {
    const std::string content = binary_content(100000);
    // A true beginning of the file, 40000 of its 100000 bytes, so that appending the rest gives
    // the whole.
    const std::string part = content.substr(0, 40000);
    {
        peer_dirs d;
        mv_status.kermit_resend = true;
        write_bytes(d.peer / "big.bin", content);
        write_bytes(d.down / "big.bin", part);
        const peer_run run = run_against_peer(ckermit({}, "resend big.bin"), d.peer, false, {}, d.down);
        EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << describe(run);
        EXPECT_TRUE(read_bytes(d.down / "big.bin") == content) << "resumed from C-Kermit";
        // A download that did not resume would have kept the old part and taken the next free
        // name, which ends in .0000.
        EXPECT_FALSE(fs::exists(d.down / "big.bin.0000"));
    }
    {
        peer_dirs d;
        mv_status.kermit_resend = true;
        write_bytes(d.up / "big.bin", content);
        write_bytes(d.peer / "big.bin", part);
        const peer_run run = run_against_peer(ckermit({}, "receive"), d.peer, true, {d.up / "big.bin"}, {});
        EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << describe(run);
        EXPECT_TRUE(read_bytes(d.peer / "big.bin") == content) << "resumed at C-Kermit";
        EXPECT_LT(mv_transfer_stats.bytes_transferred - 40000, content.size()) << "sent from the middle";
    }
}

// Counts over everything logged since the last reset, not just the latest run.
int log_lines_starting(const std::string& prefix) {
    return static_cast<int>(std::count_if(outside.log.begin(), outside.log.end(),
                                          [&](const std::string& l) { return l.starts_with(prefix); }));
}

TEST_F(KermitPeers, AnUploadNeverSplicesOntoTheReceiversFile) {
    const std::string ours = binary_content(300000);
    // The file sent is 300000 bytes, so the zero-filled 1000 and 400000 lie on either side of it.
    // Without resend, ours replaces both. With resend, a longer or equal file at the receiver is
    // left alone and nothing is sent.
    struct row {
        const char* name;
        bool resend;
        std::string theirs;    // what C-Kermit's directory held under the name
        std::string expected;  // what it holds afterwards
        std::string message;   // how the batch ended
        std::string log;       // how the file is logged
    } rows[] = {
        {"an unrelated shorter file, by default", false, std::string(1000, '\0'), ours, "SUCCESS",
         "UPLOAD FILE COMPLETE"},
        {"an unrelated longer file, by default", false, std::string(400000, '\0'), ours, "SUCCESS",
         "UPLOAD FILE COMPLETE"},
        {"with resend, a longer file stays", true, std::string(400000, '\0'), std::string(400000, '\0'),
         "NO FILE SENT", "UPLOAD FILE NOT SENT, THE RECEIVER'S FILE IS LONGER"},
        {"with resend, a whole copy stays", true, ours, ours, "NO FILE SENT",
         "UPLOAD FILE NOT SENT, ALREADY WHOLE AT THE RECEIVER"},
    };
    for (const row& r : rows) {
        // Clears the log too, so that the count of exactly one below belongs to this row.
        reset_options();
        mv_status.kermit_resend = r.resend;
        peer_dirs d;
        write_bytes(d.up / "f.bin", ours);
        write_bytes(d.peer / "f.bin", r.theirs);
        const peer_run run =
            run_against_peer({"kermit", "-Y", "-q", "-i", "-r"}, d.peer, true, {d.up / "f.bin"}, {});
        EXPECT_EQ(run.message, r.message) << r.name << ": " << describe(run);
        EXPECT_TRUE(read_bytes(d.peer / "f.bin") == r.expected) << r.name;
        EXPECT_EQ(log_lines_starting(r.log), 1) << r.name;
        // For a file that stayed as it was, the byte count must be zero, or a skipped file would
        // look like a sent one.
        if (r.message != "SUCCESS") {
            EXPECT_EQ(mv_transfer_stats.bytes_transferred, 0u) << r.name << ": nothing counted as sent";
        }
    }
}

TEST_F(KermitPeers, ATextFileIsNeverSentAsAResend) {
    // C-Kermit refuses every text file offered as a resend; a text file goes as an ordinary one.
    mv_status.kermit_resend = true;
    mv_status.kermit_uploads_force_binary = false;
    peer_dirs d;
    const batch b{{{"notes.txt", text_content(300)}, {"data.bin", binary_content(3000)}}};
    const peer_run run =
        run_against_peer({"kermit", "-Y", "-q", "-r"}, d.peer, true, write_batch(b, d.up), {});
    EXPECT_EQ(run.message, "SUCCESS") << describe(run);
    expect_batch(b, d.peer, "to C-Kermit");
    // Both files must be logged as complete, so the text file was neither refused nor passed over
    // because of the resend option.
    EXPECT_EQ(log_lines_starting("UPLOAD FILE COMPLETE"), 2);
}

TEST_F(KermitPeers, ASendersResendNeverAppendsToAnUnrelatedFile) {
    // Without the option this side offers no RESEND, and C-Kermit's resend stops before any data.
    const std::string content = binary_content(50000);
    // Tried with both file types, since C-Kermit treats a text resend differently from a binary
    // one; neither may get as far as data.
    for (const char* type : {"binary", "text"}) {
        reset_options();
        peer_dirs d;
        write_bytes(d.peer / "f.bin", content);
        write_bytes(d.down / "f.bin", "mine");
        const peer_run run = run_against_peer(
            {"kermit", "-Y", "-q", "-B", "-C", std::string("set file type ") + type + ", resend f.bin, exit"},
            d.peer, false, {}, d.down);
        EXPECT_NE(run.state, MV_TRANSFER_STATE_END) << type << ": " << describe(run);
        // The four bytes must survive exactly: neither replaced by the peer's file nor continued
        // from its fifth byte.
        EXPECT_EQ(read_bytes(d.down / "f.bin"), "mine") << type;
        EXPECT_EQ(log_lines_starting("DOWNLOAD FILE COMPLETE"), 0) << type;
    }
}

TEST_F(KermitPeers, AnExistingNameIsKeptWhenNoResumeIsAsked) {
    // Both peers answer a resume offer they did not ask for by sending from the start: the old file
    // must stay as it was and the new one take its own name.
    peer_dirs d;
    const batch b{{{"report.txt", text_content(50)}}};
    write_batch(b, d.peer);
    write_bytes(d.down / "report.txt", "old");
    const peer_run run = run_against_peer(gkermit({}, {"-s", "report.txt"}), d.peer, false, {}, d.down);
    EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << describe(run);
    EXPECT_EQ(read_bytes(d.down / "report.txt"), "old");
    // The new file is compared whole, so a start from the middle would show as well as a wrong
    // name.
    EXPECT_TRUE(read_bytes(d.down / "report.txt.0000") == b.files[0].second);
}

TEST_F(KermitPeers, SkippingAFileGoesOnWithTheBatch) {
    const batch b{{{"first.bin", binary_content(400000)}, {"second.bin", binary_content(5000, 3)}}};
    for (bool sending : {false, true}) {
        peer_dirs d;
        // Without streaming, the sender waits for answers and can be at most a window of packets
        // ahead when the skip is asked for.
        mv_status.kermit_streaming = false;
        bool asked = false;
        line_options line;
        line.each_pass = [&] {
            // Waits until more than 10000 of the 400000 bytes are through, so that the file is
            // well begun but far from done. The flag makes it a single request; a repeated one
            // could reach the second file.
            if (!asked && mv_transfer_stats.filename.starts_with("first") &&
                mv_transfer_stats.bytes_transferred > 10000) {
                kermit_skip_file();
                asked = true;
            }
        };
        const auto paths = sending ? write_batch(b, d.up) : write_batch(b, d.peer);
        const peer_run run =
            sending ? run_against_peer(ckermit({"set window 4"}, "receive"), d.peer, true, paths, {}, line)
                    : run_against_peer(ckermit({"set window 4"}, "msend first.bin second.bin"), d.peer, false,
                                       {}, d.down, line);
        const fs::path arrived = sending ? d.peer : d.down;
        EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << describe(run);
        EXPECT_TRUE(asked);
        EXPECT_TRUE(read_bytes(arrived / "second.bin") == b.files[1].second) << sending;
        // A partial file and a missing one both pass, as a missing file reads as empty.
        EXPECT_LT(read_bytes(arrived / "first.bin").size(), b.files[0].second.size()) << sending;
        // The colon keeps out lines that say "COMPLETE (PARTIAL):", which a skipped download is
        // logged with. The log is not cleared between the two directions, but their prefixes
        // differ, so the second pass does not count the first one's line.
        const std::string complete = sending ? "UPLOAD FILE COMPLETE" : "DOWNLOAD FILE COMPLETE:";
        int completes = 0;
        // Adds 1 for each line that starts with the prefix and 0 for the others.
        for (const std::string& line : outside.log) completes += line.starts_with(complete);
        EXPECT_EQ(completes, 1) << "only the second file is complete";
    }
}

TEST_F(KermitPeers, ASkipInAGkermitBatchCostsThatFileOnly) {
    // After a skip, G-Kermit sends each later file's header and attributes and then an empty end of
    // file: each of those files fails, and the batch goes on to its end.
    // The first file is long enough that the skip comes while it streams, however busy the machine.
    const batch b{{{"first.bin", binary_content(3000000)},
                   {"second.bin", binary_content(5000, 3)},
                   {"third.bin", binary_content(7000, 5)}}};
    peer_dirs d;
    write_batch(b, d.peer);
    bool asked = false;
    line_options line;
    line.each_pass = [&] {
        if (!asked && mv_transfer_stats.filename == "first.bin" &&
            mv_transfer_stats.bytes_transferred > 10000) {
            kermit_skip_file();
            asked = true;
        }
    };
    const peer_run run = run_against_peer(gkermit({}, {"-s", "first.bin", "second.bin", "third.bin"}), d.peer,
                                          false, {}, d.down, line);
    EXPECT_TRUE(asked);
    EXPECT_EQ(run.message, "NO FILE RECEIVED WHOLE") << describe(run);
    // Only the beginnings are compared, since what follows the name or size may vary between runs.
    const std::vector<std::string> expected = {
        "DOWNLOAD FILE COMPLETE (PARTIAL): protocol Kermit, filename first.bin",
        "DOWNLOAD FILE INCOMPLETE: protocol Kermit, filename second.bin, filesize 0",
        "DOWNLOAD FILE INCOMPLETE: protocol Kermit, filename third.bin, filesize 0"};
    std::vector<std::string> ends;
    for (const std::string& l : outside.log)
        if (l.starts_with("DOWNLOAD FILE")) ends.push_back(l);
    // Stops the test when the counts differ, because the loop below uses one index for both lists.
    ASSERT_EQ(ends.size(), expected.size()) << describe(run);
    for (std::size_t i = 0; i < ends.size(); ++i) EXPECT_TRUE(ends[i].starts_with(expected[i])) << ends[i];
}

TEST_F(KermitPeers, WindowsSurviveALineThatDamagesAndDropsBytes) {
    // Kermit streaming relies on an error-free line and has no way to repeat a packet, so these
    // transfers need acknowledgements.
    mv_status.kermit_streaming = false;
    line_options line;
    // Over 150000 bytes this gives about four flipped bits and two dropped runs each time the file
    // crosses the line. The fixed seed keeps the choice the same for the same bytes.
    line.damage = {.corrupt_one_in = 40000, .drop_one_in = 80000, .seed = 11};
    // The one-byte second file shows that the batch goes on properly after a damaged first one.
    const batch b{{{"noisy.bin", binary_content(150000)}, {"tiny", "x"}}};
    struct row {
        const char* name;
        bool sending;
        std::vector<std::string> peer;
    } rows[] = {
        {"from G-Kermit", false, gkermit({"-S"}, {"-s", "noisy.bin", "tiny"})},
        {"to G-Kermit", true, gkermit({"-S"}, {"-r"})},
        {"from C-Kermit", false, ckermit({"set streaming off", "set window 8"}, "msend noisy.bin tiny")},
        {"to C-Kermit", true, ckermit({"set streaming off", "set window 8"}, "receive")},
    };
    for (const row& r : rows) {
        peer_dirs d;
        const auto paths = r.sending ? write_batch(b, d.up) : write_batch(b, d.peer);
        const peer_run run = run_against_peer(r.peer, d.peer, r.sending, paths, d.down, line);
        EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << r.name << ": " << describe(run);
        expect_batch(b, r.sending ? d.peer : d.down, r.name);
        // Without this a line that happened to stay clean would pass and prove nothing.
        EXPECT_GT(run.damage_events, 0) << r.name;
    }
}

TEST_F(KermitPeers, AnUploadWithoutStreamingRecoversFromDamagedPackets) {
    // Bytes on their way to the receiver are damaged, never lost, and this side never times out: each
    // damaged packet is answered by a NAK (windows) or by the ACK of the packet before it again (stop
    // and wait), and only sending it again moves the transfer on. (A damaged answer is for the
    // sender's timeout to mend.)
    mv_status.kermit_streaming = false;
    // 307200 bytes at one in 10000 give about 30 damaged bytes, enough to hit many different
    // packets.
    const batch b{{{"noisy.bin", binary_content(300 * 1024)}}};
    struct row {
        const char* name;
        std::vector<std::string> peer;
    } rows[] = {
        {"to C-Kermit with windows", {"kermit", "-Y", "-q", "-i", "-r"}},
        {"to G-Kermit, stop and wait", gkermit({}, {"-r"})},
    };
    for (const row& r : rows) {
        // Each seed puts the damage at other places, so that recovery does not rest on one lucky
        // pattern.
        for (unsigned seed : {1u, 2u, 3u}) {
            peer_dirs d;
            line_options line;
            line.damage = {.corrupt_one_in = 10000, .seed = seed};
            // With the clock stopped, a packet that is not sent again on the peer's answer leaves
            // the transfer stuck until the run limit, where it is cancelled and the state check
            // fails.
            line.clock_stopped = true;
            line.answers_whole = true;
            const peer_run run = run_against_peer(r.peer, d.peer, true, write_batch(b, d.up), {}, line);
            const std::string context = std::string(r.name) + ", seed " + std::to_string(seed);
            EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << context << ": " << describe(run);
            expect_batch(b, d.peer, context);
            // The answers are spared, so every event counted here hit a byte this side sent.
            EXPECT_GT(run.damage_events, 0) << context;
        }
    }
}

}  // namespace
