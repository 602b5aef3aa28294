// The Xmodem family (checksum, CRC, relaxed, 1K, 1K/G) for one file and Ymodem (normal and /G) for
// batches: one engine, with the receiver and the sender in their own modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "transfer/engines.h"
#include "transfer/transfer.h"

enum xmodem_flavor : int {
    X_NORMAL = 0,
    X_CRC = 1,
    X_RELAXED = 2,
    X_1K = 3,
    X_1K_G = 4,
    Y_NORMAL = 5,
    Y_G = 6,
};

// The flavour of an Xmodem-family or Ymodem protocol.
xmodem_flavor xmodem_flavor_of(transfer_protocol protocol);

// One Xmodem file at `path` (chosen by the user: received, it is created or emptied). False when the
// file cannot be opened.
bool xmodem_start(const std::string& path, bool sending, xmodem_flavor flavor);
// Ymodem: receiving, `path` is the download directory; sending, `files` are sent in order. False when
// the first file cannot be opened.
bool ymodem_start(const std::vector<file_info>& files, const std::string& path, bool sending,
                  xmodem_flavor flavor);
// One step of the pump contract; all input is used.
void xmodem_pump(std::span<const std::uint8_t> input, std::size_t& remaining, std::span<std::uint8_t> output,
                 std::size_t& output_n);
// Close the file, keeping what was received.
void xmodem_stop();
void ymodem_stop();
// The bytes that make an Xmodem or Ymodem peer give up.
std::vector<std::uint8_t> xmodem_cancel_bytes();
// After a cancel, what the receiver's bytes say (see transfer/engines.h): a receiver that waits for the
// end of a file asks on for it with NAK or C, as if nothing had come.
after_cancel xmodem_heard_after_cancel(std::span<const std::uint8_t> input);
