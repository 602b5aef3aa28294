// The Kermit engine as the transfer framework runs it: a batch of files sent from upload_file_list, or
// every file the other side sends received into the directory mv_transfer_path. Stop-and-wait, sliding
// windows and streaming are settled with the other side as the transfer begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Starts a transfer; false when it cannot begin (the first file to send cannot be opened), the
// transfer having then been ended as aborted.
bool kermit_start(bool sending);
// One step: takes every received byte it has room for (`remaining` is what it left), appends what it
// sends to `output` after `output_n`. Never blocks; timeouts read platform/clock.h.
void kermit_pump(std::span<const std::uint8_t> input, std::size_t& remaining, std::span<std::uint8_t> output,
                 std::size_t& output_n);
// Closes the open file, keeping what was received.
void kermit_stop();
// The error packet that tells the other side the user cancelled.
std::vector<std::uint8_t> kermit_cancel();
// Asks to skip the current file: a receiver asks the sender to stop it, a sender ends it early.
void kermit_skip_file();
