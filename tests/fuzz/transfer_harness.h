// What the transfer fuzzers share: a scratch tree with a download directory and files to send, the pump
// that runs an engine as the main loop does, and the check that a peer's bytes wrote nothing outside
// the download directory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// Cancels what still runs and aborts when anything outside the download directory changed, a
// reserved file was touched, or an entry other than a plain file was made in it.
void end_fuzz_transfer();
