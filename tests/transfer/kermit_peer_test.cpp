// This side's Kermit against G-Kermit and C-Kermit, run as black boxes on a pseudo-terminal.
#include <gtest/gtest.h>

#include "core/status.h"
#include "kermit_peer.h"
#include "outside.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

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

batch mixed_batch() {
    return {{{"binary.bin", binary_content(70000)}, {"empty", ""}, {"small.txt", text_content(3)}}};
}

std::vector<fs::path> write_batch(const batch& b, const fs::path& dir) {
    std::vector<fs::path> paths;
    for (const auto& [name, content] : b.files) {
        write_bytes(dir / name, content);
        paths.push_back(dir / name);
    }
    return paths;
}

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

struct mode_row {
    const char* name;
    bool streaming;
    bool long_packets;
    std::vector<std::string> gkermit_options;   // for G-Kermit, either direction
    std::vector<std::string> ckermit_settings;  // C-Kermit commands
};

const mode_row modes[] = {
    {"streaming, long packets", true, true, {}, {"set reliable on", "set streaming on"}},
    {"stop-and-wait, short packets",
     false,
     false,
     {"-S", "-e", "90"},
     {"set streaming off", "set window 1", "set receive packet-length 90"}},
    {"windows, long packets", false, true, {"-S"}, {"set streaming off", "set window 8"}},
};

std::vector<std::string> gkermit(std::vector<std::string> options, const std::vector<std::string>& action) {
    std::vector<std::string> command{"gkermit", "-q", "-i"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), action.begin(), action.end());
    return command;
}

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

class KermitPeers : public ::testing::Test {
  protected:
    void SetUp() override { reset_options(); }
    void TearDown() override { reset_options(); }
};

TEST_F(KermitPeers, GkermitSendsToUsInEveryMode) {
    for (const mode_row& mode : modes) {
        peer_dirs d;
        mv_status.kermit_streaming = mode.streaming;
        mv_status.kermit_long_packets = mode.long_packets;
        const batch b = mixed_batch();
        write_batch(b, d.peer);
        std::vector<std::string> action{"-s"};
        for (const auto& n : names(b)) action.push_back(n);
        const peer_run run =
            run_against_peer(gkermit(mode.gkermit_options, action), d.peer, false, {}, d.down);
        EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << mode.name << ": " << describe(run);
        expect_batch(b, d.down, mode.name);
    }
}

TEST_F(KermitPeers, WeSendToGkermitInEveryMode) {
    for (const mode_row& mode : modes) {
        peer_dirs d;
        mv_status.kermit_streaming = mode.streaming;
        mv_status.kermit_long_packets = mode.long_packets;
        const batch b = mixed_batch();
        const peer_run run =
            run_against_peer(gkermit(mode.gkermit_options, {"-r"}), d.peer, true, write_batch(b, d.up), {});
        EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << mode.name << ": " << describe(run);
        EXPECT_EQ(run.peer_status, 0) << mode.name << ": " << describe(run);
        expect_batch(b, d.peer, mode.name);
    }
}

TEST_F(KermitPeers, CkermitSendsToUsInEveryMode) {
    for (const mode_row& mode : modes) {
        peer_dirs d;
        mv_status.kermit_streaming = mode.streaming;
        mv_status.kermit_long_packets = mode.long_packets;
        const batch b = mixed_batch();
        write_batch(b, d.peer);
        const peer_run run = run_against_peer(ckermit(mode.ckermit_settings, "msend " + join(names(b))),
                                              d.peer, false, {}, d.down);
        EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << mode.name << ": " << describe(run);
        expect_batch(b, d.down, mode.name);
    }
}

TEST_F(KermitPeers, WeSendToCkermitInEveryMode) {
    for (const mode_row& mode : modes) {
        peer_dirs d;
        mv_status.kermit_streaming = mode.streaming;
        mv_status.kermit_long_packets = mode.long_packets;
        const batch b = mixed_batch();
        const peer_run run = run_against_peer(ckermit(mode.ckermit_settings, "receive"), d.peer, true,
                                              write_batch(b, d.up), {});
        EXPECT_EQ(run.state, MV_TRANSFER_STATE_END) << mode.name << ": " << describe(run);
        EXPECT_EQ(run.peer_status, 0) << mode.name << ": " << describe(run);
        expect_batch(b, d.peer, mode.name);
    }
}

}  // namespace
