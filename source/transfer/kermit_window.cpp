/*
 * Does the bookkeeping for both ends of a sliding window. A sent packet enters the ring through
 * push, is marked as acknowledged, and gives its place back only when slide reaches it from the
 * oldest end, or when reset empties the window. The receiving side measures every sequence modulo
 * 64 from expected, which advance moves on. An output_window needs reset before push, which takes
 * its index modulo a capacity that is 0 until then.
 */
#include "transfer/kermit_window.h"

#include <algorithm>

void output_window::reset(int size) {
    slots.resize(static_cast<std::size_t>(std::clamp(size, 1, KERMIT_WINDOW_MAX)));
    begin = 0;
    count = 0;
}

sent_packet& output_window::push(int seq, std::uint8_t type) {
    sent_packet& slot = slots[static_cast<std::size_t>((begin + count) % capacity())];
    ++count;
    slot.seq = seq;
    slot.type = type;
    slot.acked = false;
    slot.tries = 1;
    slot.sent_at = ++sends;
    slot.answers_due = 1;
    slot.end_position = 0;
    slot.frame.clear();
    return slot;
}

sent_packet* output_window::find(int seq) {
    for (int i = 0; i < count; ++i) {
        sent_packet& slot = slots[static_cast<std::size_t>((begin + i) % capacity())];
        if (slot.seq == seq) return &slot;
    }
    return nullptr;
}

void output_window::sent_again(sent_packet& slot) {
    ++slot.tries;
    ++slot.answers_due;
    slot.sent_at = ++sends;
}

std::optional<std::uint64_t> output_window::slide() {
    std::optional<std::uint64_t> position;
    // Stops at the first unacknowledged slot: with 5 open and 6 and 7 acknowledged nothing is
    // freed; once 5 is acknowledged all three go, and the result is the end position of 7.
    while (count > 0 && oldest().acked) {
        position = oldest().end_position;
        begin = (begin + 1) % capacity();
        --count;
    }
    return position;
}

void output_window::acknowledge_all() {
    for (int i = 0; i < count; ++i) slots[static_cast<std::size_t>((begin + i) % capacity())].acked = true;
}

sent_packet* output_window::oldest_unacked() {
    for (int i = 0; i < count; ++i) {
        sent_packet& slot = slots[static_cast<std::size_t>((begin + i) % capacity())];
        if (!slot.acked) return &slot;
    }
    return nullptr;
}

void input_window::reset(int window_size, int next_expected) {
    size = std::clamp(window_size, 1, KERMIT_WINDOW_MAX);
    for (held_packet& held : slots) held.received = false;
    expected = next_expected;
    newest = -1;
}

bool input_window::ahead(int seq) const {
    // Counting forward handles the wrap: with expected 62 and size 4, sequence 1 is at (1 - 62 +
    // 64) % 64 = 3, so it is ahead.
    const int distance = seq_distance(expected, seq);
    return distance > 0 && distance < size;
}

bool input_window::behind(int seq) const {
    const int distance = seq_distance(seq, expected);
    return distance > 0 && distance <= size;
}

void input_window::advance() {
    slot(expected).received = false;
    if (newest == expected) newest = -1;
    expected = (expected + 1) % 64;
}
