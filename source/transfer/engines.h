// The engines behind the framework, one row a protocol. Each engine module gives its own start, pump
// and stop; the row adapts them to one shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "transfer/transfer.h"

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
};

// The engine of a protocol; null while that protocol has none.
const transfer_engine* find_transfer_engine(transfer_protocol protocol);
