/*
 * Drives a Zmodem transfer in either direction through the one shared state, zm. Each pump call
 * adds the input to zm.inbox, then alternates between emptying zm.outbound into the output buffer
 * and running one step of the sender or the receiver. The helpers in between queue frames, parse
 * headers and count timeouts and errors for those steps. zmodem_start has to come first because it
 * resets zm; COMPLETE and ABORT stop the stepping, though queued bytes still drain.
 */
#include "transfer/zmodem.h"

#include <algorithm>
#include <cstdarg>

#include "core/states.h"
#include "platform/clock.h"
#include "transfer/zmodem_engine.h"

namespace zmodem {

engine zm;

namespace {
// More CAN bytes in a row than this are the peer's cancel; a good stream never holds two.
constexpr std::size_t cancel_run = 3;

// Copies what fits and remembers the rest: with 600 bytes of room, a 1000-byte frame leaves
// front_sent at 600 and a later pass sends the other 400.
void flush_outbound(std::span<std::uint8_t> output, std::size_t& output_n) {
    while (!zm.outbound.empty() && output_n < output.size()) {
        const queued_frame& frame = zm.outbound.front();
        // Set as the first bytes leave, not on queueing, so a frame dropped unsent does not change
        // what the receiver is taken to be reading.
        if (zm.front_sent == 0) zm.subpacket_next = frame.subpacket_follows;
        std::size_t n = std::min(output.size() - output_n, frame.bytes.size() - zm.front_sent);
        std::copy_n(frame.bytes.begin() + static_cast<std::ptrdiff_t>(zm.front_sent), n,
                    output.begin() + static_cast<std::ptrdiff_t>(output_n));
        output_n += n;
        zm.front_sent += n;
        if (zm.front_sent < frame.bytes.size()) break;
        zm.outbound.pop_front();
        zm.front_sent = 0;
    }
}

// A cancel is a run of CAN bytes, which may begin in one read and go on in the next.
bool peer_cancelled(std::span<const std::uint8_t> input) {
    auto is_can = [](std::uint8_t byte) { return byte == ZDLE; };
    auto lead =
        static_cast<std::size_t>(std::find_if_not(input.begin(), input.end(), is_can) - input.begin());
    // Two CANs ending one read and two opening the next make 4, above the limit of 3.
    if (zm.can_run + lead > cancel_run) return true;
    if (lead == input.size()) {
        zm.can_run += lead;
        return false;
    }
    if (std::search_n(input.begin(), input.end(), cancel_run + 1, ZDLE) != input.end()) return true;
    // Another byte broke the earlier run, so only the CANs at the end of this read can carry over.
    zm.can_run =
        static_cast<std::size_t>(std::find_if_not(input.rbegin(), input.rend(), is_can) - input.rbegin());
    return false;
}

bool finished() {
    return zm.state == zstate::COMPLETE || zm.state == zstate::ABORT;
}
}  // namespace

// The reference stays valid while more frames are queued, since a deque does not move its elements
// when it grows at the end, but not once this frame is flushed or dropped.
std::vector<std::uint8_t>& queue_frame(bool subpacket_follows) {
    return zm.outbound.emplace_back(queued_frame{{}, subpacket_follows}).bytes;
}

void drop_unsent_frames() {
    zm.outbound.erase(zm.outbound.begin() + (zm.front_sent > 0 ? 1 : 0), zm.outbound.end());
}

void send_header(const header& frame) {
    bool hex = frame.type == ZRQINIT || frame.type == ZRINIT || frame.type == ZSINIT || frame.type == ZRPOS ||
               frame.type == ZCHALLENGE || (zm.flags & (TX_ESCAPE_CTRL | TX_ESCAPE_8BIT));
    // This overrides the escape flags as well, so the ZSINIT goes out as binary32 and its
    // subpacket carries a 32-bit CRC.
    if (frame.type == ZSINIT && zm.sending && zm.use_crc32) hex = false;
    if (frame.type == ZCRC && !zm.sending) hex = true;
    header_form form = hex ? header_form::hex : zm.use_crc32 ? header_form::binary32 : header_form::binary16;
    // A ZSINIT asks for control characters to be escaped, so it goes out with them escaped itself.
    escape_map map = frame.type == ZSINIT ? make_escape_map(zm.flags | TX_ESCAPE_CTRL) : zm.map;
    bool subpacket_follows = frame.type == ZDATA || frame.type == ZFILE || frame.type == ZSINIT;
    append_header(queue_frame(subpacket_follows), frame, form, map);
    // send_subpacket reads this, so a header must be queued before its own subpackets, with no
    // other header in between.
    zm.header_crc32 = form == header_form::binary32;
}

void send_position(std::uint8_t type, std::uint64_t position) {
    send_header(position_header(type, static_cast<std::uint32_t>(position)));
}

void send_flags(std::uint8_t type, std::uint8_t zf0) {
    send_header(flags_header(type, zf0));
}

void send_subpacket(std::span<const std::uint8_t> data, std::uint8_t end_code) {
    bool frame_goes_on = end_code == ZCRCG || end_code == ZCRCQ;
    append_subpacket(queue_frame(frame_goes_on), data, end_code, zm.header_crc32, zm.map);
}

void reset_timer() {
    zm.timeout_start = clock_milliseconds();
}

// The result is true even when this timeout ended the transfer, so a caller must check for that
// before going on, as wait_for_header does.
bool check_timeout() {
    if (clock_milliseconds() - zm.timeout_start < timeout_ms) return false;
    ++zm.timeout_count;
    if (zm.timeout_count < timeout_limit) {
        count_error("TIMEOUT");
    } else {
        count_error("TOO MANY TIMEOUTS, TRANSFER CANCELLED");
        abort_transfer("TOO MANY TIMEOUTS, TRANSFER CANCELLED");
    }
    reset_timer();
    return true;
}

bool count_error(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    set_transfer_message_v(format, arguments);
    va_end(arguments);
    ++mv_transfer_stats.error_count;
    ++zm.consecutive_errors;
    mv_transfer_stats.block_size = zm.block_size;
    zm.reliable_link = false;
    // In DATA the count may pass the limit without an abort; the next error counted in another
    // unfinished state then ends the transfer.
    if (zm.consecutive_errors >= error_limit && zm.state != zstate::DATA && !finished())
        abort_transfer("LINE NOISE, !@#&*%U");
    return !finished();
}

void count_block() {
    mv_transfer_stats.block_size = zm.block_size;
    mv_transfer_stats.blocks_transferred = (zm.file_position + 1023) / 1024;
    mv_screen_dirty = true;
    zm.consecutive_errors = 0;
    // Five silent waits in a row end a transfer; a long one over a noisy line may have more in all.
    zm.timeout_count = 0;
}

void abort_transfer(const char* message, bool tell_peer) {
    // The first ending stands: a later abort can neither replace its message nor queue a second
    // cancel.
    if (finished()) return;
    if (tell_peer) queue_frame() = zmodem_cancel_bytes();
    zm.state = zstate::ABORT;
    set_transfer_message("%s", message);
    stop_file_transfer(MV_TRANSFER_STATE_ABORT);
}

void new_file_stats(const std::string& directory, const std::string& name, std::uint64_t size) {
    auto& stats = mv_transfer_stats;
    stats.blocks_transferred = stats.bytes_transferred = stats.error_count = 0;
    zm.confirmed_bytes = zm.last_confirmed_bytes = zm.growth_base = 0;
    set_transfer_message("%s", "");
    stats.bytes_total = size;
    stats.blocks = (size + 1023) / 1024;
    set_transfer_filename(name);
    set_transfer_pathname(directory);
    stats.state = MV_TRANSFER_STATE_TRANSFER;
    mv_screen_dirty = true;
    stats.file_start_time = clock_seconds();
    transfer_log_line("%s: %s file %s/%s, %llu bytes\n", zm.sending ? "UPLOAD" : "DOWNLOAD",
                      zm.sending ? "sending" : "receiving", directory.c_str(), name.c_str(),
                      static_cast<unsigned long long>(size));
}

wait_result wait_for_header(header& frame, bool quiet_garble) {
    if (zm.inbox.empty())
        return check_timeout() && !finished() ? wait_result::timed_out : wait_result::nothing;
    std::size_t consumed = 0;
    parse_result result = parse_header(zm.inbox, consumed, frame);
    zm.inbox.erase(zm.inbox.begin(), zm.inbox.begin() + static_cast<std::ptrdiff_t>(consumed));
    switch (result) {
        case parse_result::good:
            return wait_result::header;
        case parse_result::incomplete:
            return wait_result::nothing;
        case parse_result::crc_error:
        case parse_result::garbled:
            // The bytes parse_header consumed are already gone, so this tries again on what
            // remains, without counting an error or sending a ZNAK.
            if (quiet_garble) return wait_for_header(frame, quiet_garble);
            if (result == parse_result::crc_error) count_error("CRC ERROR");
            count_error("GARBLED HEADER");
            zm.inbox.clear();
            if (!finished()) send_flags(ZNAK, 0);
            return wait_result::nothing;
    }
    return wait_result::nothing;
}

}  // namespace zmodem

using namespace zmodem;

bool zmodem_start(const std::vector<file_info>& files, const std::string& path, bool sending,
                  zmodem_flavor flavor) {
    // Clears what the last transfer left, including queued frames and counters, and closes an
    // upload file still held. The fields below must be set after it.
    zm = {};
    zm.state = zstate::INIT;
    zm.sending = sending;
    zm.files = files;
    reset_timer();
    if (sending) {
        if (!next_upload_file()) return false;
    } else {
        zm.download_directory = path;
        set_transfer_filename("");
        set_transfer_pathname(path);
        zm.use_crc32 = flavor == Z_CRC32;
    }
    mv_transfer_stats.block_size = 1024;
    set_transfer_message("%s", "");
    return true;
}

void zmodem_pump(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, std::size_t& output_n) {
    // An aborted transfer may still have its cancel queued, so passes go on until the queue is
    // empty.
    if (finished() && zm.outbound.empty()) return;
    if (!input.empty()) reset_timer();
    if (!finished() && peer_cancelled(input))
        abort_transfer(zm.sending ? "TRANSFER CANCELLED BY RECEIVER" : "TRANSFER CANCELLED BY SENDER", false);
    zm.inbox.insert(zm.inbox.end(), input.begin(), input.end());
    std::size_t before = output_n;
    for (;;) {
        flush_outbound(output, output_n);
        // A step runs only with an empty queue, so a full output buffer holds the state machine
        // still until a later pass.
        if (!zm.outbound.empty() || finished()) break;
        bool done = zm.sending ? send_step(output, output_n) : receive_step(output, output_n);
        if (done) {
            flush_outbound(output, output_n);
            break;
        }
    }
    // Output restarts the wait as input does, so time spent draining a long frame is not charged
    // to the peer's answer.
    if (output_n > before) reset_timer();
}

void zmodem_stop() {
    abandon_received(zm.file);
    zm.upload.reset();
    if (!finished()) zm.state = zstate::ABORT;
}

std::vector<std::uint8_t> zmodem_cancel_bytes() {
    // Eight CANs are well above cancel_run, so peer_cancelled would recognise them even when they
    // arrive split over several reads.
    std::vector<std::uint8_t> bytes(8, ZDLE);
    bytes.insert(bytes.end(), 8, 0x08);
    return bytes;
}
