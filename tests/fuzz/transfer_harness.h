// What the transfer fuzzers share: a scratch tree with a download directory and files to send, the pump
// that runs an engine as the main loop does, and the check that a peer's bytes wrote nothing outside
// the download directory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "transfer/transfer.h"

// The fuzzer's input, taken a byte or a run at a time; once it is used up, bytes are zero and runs empty.
struct fuzz_reader {
    std::span<const std::uint8_t> data;
    std::uint8_t byte() {
        if (data.empty()) return 0;
        std::uint8_t b = data[0];
        data = data.subspan(1);
        return b;
    }
    std::span<const std::uint8_t> bytes(std::size_t n) {
        n = std::min(n, data.size());
        auto part = data.first(n);
        data = data.subspan(n);
        return part;
    }
};

// The tree every run starts from: `download` receives; it holds "a" (a part-received file that a peer
// may resume), and the reserved name, which no receive may touch. `upload` and `small` are sent.
struct transfer_tree {
    std::filesystem::path root, download, upload, small;
};
const transfer_tree& transfer_scratch();
// What "a" holds at the start of every run.
const std::string& resumable_text();

// Starts `protocol` fresh: sending the two upload files as a batch (or the first alone), or receiving
// into the download directory (a single-file protocol into "chosen" inside it).
void begin_fuzz_transfer(transfer_protocol protocol, bool sending);

// Runs the engine on `input` as the main loop does, until a pass sends nothing more; what it sent is
// appended to `sent` when given. Aborts when the engine breaks the pump's contract.
void pump_fuzz_transfer(std::vector<std::uint8_t>& input, std::vector<std::uint8_t>* sent = nullptr);

// Lets the clock jump, so that the engine's timeouts run.
void advance_fuzz_clock(int seconds);

// What an honest sender's offer gives as the file's time ("11145401322" in octal): the engine marks a
// file it has finished with it.
constexpr std::int64_t announced_time = 1234567890;

// Bytes `from` to `to` of an honest sender's file, whose byte at each offset `file_byte` gives.
std::vector<std::uint8_t> honest_bytes(std::uint8_t (*file_byte)(std::size_t), std::size_t from,
                                       std::size_t to);

// Aborts with `failure` and the file's name when a file in the download directory that bears
// announced_time is not the whole of one offered under its name (or its name with a counter, when the
// name was taken): one of the sizes in `offered`, and the sender's bytes.
void check_finished_files(const std::map<std::string, std::set<std::size_t>>& offered,
                          std::uint8_t (*file_byte)(std::size_t), const std::string& failure);

// Cancels what still runs and aborts when anything outside the download directory changed, a
// reserved file was touched, or an entry other than a plain file was made in it.
void end_fuzz_transfer();
