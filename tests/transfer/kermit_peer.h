// Runs this side's Kermit engine, through the transfer framework, against another Kermit program on a
// pseudo-terminal, pumping bytes both ways as the main loop does; optionally over a line that damages
// and drops bytes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "transfer/transfer.h"

struct line_damage {
    int corrupt_one_in = 0;  // on average one byte in this many has a bit flipped (0: never)
    int drop_one_in = 0;     // on average one byte in this many starts a run of lost bytes
    unsigned seed = 1;
};

struct line_options {
    line_damage damage;
    bool seven_bit = false;           // bit 7 of every byte is cleared on the line, both ways
    bool clock_stopped = false;       // this side never times out: only the peer's answers move it
    bool answers_whole = false;       // the damage spares what the peer sends
    std::function<void()> each_pass;  // called on every pass of the pump, to act during a transfer
};

struct peer_run {
    transfer_state state = MV_TRANSFER_STATE_INIT;  // how this side's transfer ended
    std::string message;                            // its last transfer message
    int peer_status = -1;                           // the peer's exit status
    std::string peer_output;                        // what the peer wrote to its log
    int damage_events = 0;                          // bytes damaged and runs of bytes dropped
};

// Runs `peer` (program and arguments) with `directory` as its working directory and home. This side
// sends `files` when `sending`, else receives into `download`.
peer_run run_against_peer(const std::vector<std::string>& peer, const std::filesystem::path& directory,
                          bool sending, const std::vector<std::filesystem::path>& files,
                          const std::filesystem::path& download, const line_options& line = {});

// A file of `size` bytes made of every byte value in a pseudo-random order.
std::string binary_content(std::size_t size, unsigned seed = 7);
// Text lines with LF line ends.
std::string text_content(std::size_t lines);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& path);
