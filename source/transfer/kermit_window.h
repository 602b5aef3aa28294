// The two Kermit windows. The sender keeps each packet it sent until it is acknowledged, so that a
// NAK or a timeout can send it again; the receiver keeps packets that came ahead of a lost one until
// the gap is filled, and the last answer to each sequence, so that a repeated packet gets the same
// answer again. Stop-and-wait is a window of one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "transfer/kermit_packet.h"

constexpr int KERMIT_WINDOW_MAX = 31;

// Sequences run modulo 64; the distance from `from` forward to `to`.
constexpr int seq_distance(int from, int to) {
    return (to - from + 64) % 64;
}

struct sent_packet {
    int seq = 0;
    std::uint8_t type = 0;
    bool acked = false;
    int tries = 0;
    std::uint64_t sent_at = 0;       // when it last went out, counted in packets sent
    int answers_due = 0;             // times it went out that the other side has not answered yet
    std::uint64_t end_position = 0;  // a data packet: the file position after its data
    kermit_bytes frame;              // as it went on the wire, padding excluded
};

// The sender's window: a ring of slots in sequence order, the oldest first. Slots keep their
// buffers from packet to packet, so that sending allocates nothing once the window is warm.
struct output_window {
    std::vector<sent_packet> slots;
    int begin = 0;
    int count = 0;
    std::uint64_t sends = 0;  // packets sent and sent again, the clock of `sent_at`

    void reset(int size);
    int capacity() const { return static_cast<int>(slots.size()); }
    bool full() const { return count == capacity(); }
    bool empty() const { return count == 0; }
    sent_packet& oldest() { return slots[static_cast<std::size_t>(begin)]; }
    // A new slot at the end, its frame emptied and counted as sent; the window must not be full.
    sent_packet& push(int seq, std::uint8_t type);
    // Counts a slot as sent once more.
    void sent_again(sent_packet& slot);
    // The slot holding `seq`, or null.
    sent_packet* find(int seq);
    // Frees acknowledged slots from the oldest on; returns the end position of the last one freed.
    std::optional<std::uint64_t> slide();
    void acknowledge_all();
    // The oldest slot not yet acknowledged, or null.
    sent_packet* oldest_unacked();
};

struct held_packet {
    bool received = false;
    std::uint8_t type = 0;
    kermit_bytes data;  // unquoted
};

// The receiver's window: slots for the `size` sequences from `expected` on.
struct input_window {
    std::array<held_packet, 64> slots;  // indexed by sequence
    int size = 1;
    int expected = 0;                      // the next sequence to pass on in order
    int newest = -1;                       // the newest sequence seen ahead of `expected`, or -1
    std::array<kermit_bytes, 64> answers;  // the last framed answer to each sequence
    std::array<bool, 64> answered{};

    void reset(int window_size, int next_expected);
    held_packet& slot(int seq) { return slots[static_cast<std::size_t>(seq & 63)]; }
    // Where a packet of sequence `seq` stands.
    bool in_order(int seq) const { return seq == expected; }
    bool ahead(int seq) const;
    bool behind(int seq) const;
    // Moves `expected` on by one, emptying its slot.
    void advance();
};
