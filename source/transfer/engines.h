// The engines behind the framework, one row a protocol. Each engine module gives its own start, pump
// and stop; the row adapts them to one shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "transfer/transfer.h"

// What a receiver says once its sender has cancelled: nothing yet, a request for more (it took the
// cancel for something else, and is told again), or something no receiver says (it has ended, and the
// shell behind it talks).
enum class after_cancel { nothing, asks_again, ended };

struct transfer_engine {
    // Starts in the given direction, reading mv_transfer_path and upload_file_list; false when it cannot.
    bool (*start)(transfer_protocol protocol, bool sending);
    // One step of the pump contract (transfer/transfer.h).
    void (*pump)(std::span<const std::uint8_t> input, std::size_t& remaining, std::span<std::uint8_t> output,
                 std::size_t& output_n);
    // Closes the engine's file, keeping what was received.
    void (*stop)();
    // The bytes that tell the peer the user has cancelled, in the protocol's own way.
    std::vector<std::uint8_t> (*cancel)();
    // After a sender's cancel, what the receiver's bytes say; null where a cancel always reaches it.
    after_cancel (*heard_after_cancel)(std::span<const std::uint8_t> input) = nullptr;
};

// The engine of a protocol; null while that protocol has none.
const transfer_engine* find_transfer_engine(transfer_protocol protocol);
