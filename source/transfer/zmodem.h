// The Zmodem engine as the framework sees it: a batch of files in either direction, with crash recovery
// when receiving. Received names land through transfer/received_file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "transfer/transfer.h"

enum zmodem_flavor { Z_CRC16 = 0, Z_CRC32 = 1 };

// Receiving, `path` is the download directory; sending, `files` are the files in order. False when the
// first file to send cannot be opened (the transfer has then been ended as ABORT).
bool zmodem_start(const std::vector<file_info>& files, const std::string& path, bool sending,
                  zmodem_flavor flavor);
// One step of the pump contract; every input byte is taken (the engine keeps what it has not used yet).
void zmodem_pump(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, std::size_t& output_n);
// Closes the current file, keeping what was received.
void zmodem_stop();
// The bytes that make a Zmodem peer give up at once.
std::vector<std::uint8_t> zmodem_cancel_bytes();
