// Runs a transfer between an engine and another program over a socket pair, pumping bytes the way the
// main loop does, optionally over a line that damages and drops bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/states.h"
#include "transfer/transfer.h"

struct line_damage {
    double flip = 0;  // chance that a byte is changed
    double drop = 0;  // chance that a byte is lost
    std::uint32_t seed = 1;
    std::uint64_t spare_first = 0;  // bytes of each direction passed clean first
};

struct peer_result {
    transfer_state state = MV_TRANSFER_STATE_INIT;  // how the engine ended
    int peer_status = -1;                           // the program's exit status
    std::string peer_output;                        // its standard error
    std::string message;                            // the engine's last message
    int asked_after_cancel = 0;                     // the peer's requests for a block after a cancel
};

// Starts `protocol` in the direction of `program_state` (with mv_transfer_path and upload_file_list as
// the caller set them) and runs `peer` in `directory` until both are done or a minute has passed. The
// bytes of the peer's at the offsets in `lost` never reach the engine.
peer_result run_with_peer(transfer_protocol protocol, program_state state,
                          const std::vector<std::string>& peer, const std::filesystem::path& directory,
                          line_damage damage = {}, const std::vector<std::uint64_t>& lost = {});

// The same over a pseudo-terminal, as a program run in a local shell has it; with `cancel_after`, the
// transfer is cancelled as ESC does once that many bytes have gone to the peer.
peer_result run_with_peer_on_terminal(transfer_protocol protocol, program_state state,
                                      const std::vector<std::string>& peer,
                                      const std::filesystem::path& directory, std::uint64_t cancel_after = 0);

// Two engines against each other, where no other program speaks the protocol: a child process receives
// into `download` while this one sends (upload_file_list or mv_transfer_path as set by the caller).
// `peer_status` is 0 when the receiver ended its transfer complete.
peer_result run_between_engines(transfer_protocol protocol, program_state sender_state,
                                const std::filesystem::path& download, line_damage damage = {});

std::string file_contents(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& contents);
// Bytes 0 to 255 over and over, then a pseudo-random tail, `size` in all.
std::string test_bytes(std::size_t size, std::uint32_t seed = 7);
