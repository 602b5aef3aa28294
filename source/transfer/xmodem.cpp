/*
 * Runs an Xmodem or Ymodem transfer step by step around one shared engine record, `xm`. A start
 * function resets that record, opens the file or notes the directory, and leaves the state at
 * INIT; each pump then hands the input to `send` or `receive`. Their replies are staged in
 * `outbound` and copied out as room allows. Errors and timeouts are counted here, and both ways of
 * ending set COMPLETE or ABORT before calling stop_file_transfer, so that stopping the engine does
 * not change the outcome.
 */
#include "transfer/xmodem.h"

#include <algorithm>
#include <cstdarg>
#include <utility>

#include "core/common.h"
#include "core/states.h"
#include "platform/clock.h"
#include "transfer/crc16.h"
#include "transfer/xmodem_engine.h"

namespace xmodem {

engine xm;

namespace {
// Staged bytes that did not fit into the output buffer yet.
std::vector<std::uint8_t> outbound;

std::uint8_t start_byte(xmodem_flavor flavor) {
    if (flavor == X_NORMAL || flavor == X_RELAXED) return NAK;
    return flavor == X_1K_G || flavor == Y_G ? 'G' : 'C';
}

// Whatever does not fit stays at the front for the next pass: with 1029 bytes staged and room for
// 1000, 29 wait. `output_n` must not exceed the buffer's size, or the subtraction wraps.
void flush(std::span<std::uint8_t> output, std::size_t& output_n) {
    std::size_t n = std::min(outbound.size(), output.size() - output_n);
    std::copy_n(outbound.begin(), n, output.begin() + static_cast<std::ptrdiff_t>(output_n));
    output_n += n;
    outbound.erase(outbound.begin(), outbound.begin() + static_cast<std::ptrdiff_t>(n));
}

bool finished() {
    return xm.state == xstate::COMPLETE || xm.state == xstate::ABORT;
}

// The fresh record is in state ABORT, so a start that fails before setting INIT leaves an engine
// that the pump regards as finished.
void reset_engine(bool sending, xmodem_flavor flavor, bool ymodem) {
    xm = {};
    outbound.clear();
    xm.sending = sending;
    xm.flavor = flavor;
    xm.ymodem = ymodem;
    xm.first_byte = start_byte(flavor);
    xm.timeout_limit = flavor == X_RELAXED ? 100 : 10;
    reset_timer();
}
}  // namespace

bool uses_crc(xmodem_flavor flavor) {
    return flavor != X_NORMAL && flavor != X_RELAXED;
}

// Relies on the order of the enum: X_1K and all values after it, both Ymodem flavours included,
// allow 1024-byte blocks.
bool one_k(xmodem_flavor flavor) {
    return flavor >= X_1K;
}

bool streaming(xmodem_flavor flavor) {
    return flavor == X_1K_G || flavor == Y_G;
}

void send_bytes(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
    out.insert(out.end(), bytes);
}

void reset_timer() {
    xm.timeout_start = clock_milliseconds();
}

// With a limit of 10, nine timeouts each lead to a purge and the tenth aborts. The result is true
// in both cases, so a caller must look at `xm.state` before going on.
bool check_timeout(std::vector<std::uint8_t>& out) {
    std::int64_t length = xm.sending ? 20000 : 10000;
    if (clock_milliseconds() - xm.timeout_start < length) return false;
    ++xm.timeout_count;
    ++mv_transfer_stats.error_count;
    if (xm.timeout_count < xm.timeout_limit) {
        set_transfer_message("TIMEOUT");
        xm.saved_state = xm.state;
        xm.state = xstate::PURGE_INPUT;
    } else {
        abort_with("TOO MANY TIMEOUTS, TRANSFER CANCELLED", &out);
    }
    reset_timer();
    return true;
}

// May end the transfer before it returns: the 15th error without a good block between aborts.
// Callers therefore check for ABORT before they set another state, which would revive a stopped
// engine.
void xmodem_error(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    set_transfer_message_v(format, arguments);
    va_end(arguments);
    ++mv_transfer_stats.error_count;
    // The limit is for one block: a long file over a noisy line may have many errors in all.
    if (++xm.error_run >= error_limit) abort_with("TRANSFER_MAX_ERRORS", &outbound);
}

// `out` is null when the peer cancelled first and needs no telling. A second call does nothing, so
// the cancel bytes are not staged twice.
void abort_with(const char* message, std::vector<std::uint8_t>* out) {
    if (finished()) return;
    if (out) {
        auto bytes = xmodem_cancel_bytes();
        out->insert(out->end(), bytes.begin(), bytes.end());
        transfer_cancel_sent();
    }
    xm.state = xstate::ABORT;
    set_transfer_message("%s", message);
    stop_file_transfer(MV_TRANSFER_STATE_ABORT);
}

void xmodem_success() {
    set_transfer_message("SUCCESS");
    mv_transfer_stats.bytes_transferred = mv_transfer_stats.bytes_total;
    xm.state = xstate::COMPLETE;
    stop_file_transfer(MV_TRANSFER_STATE_END);
    mv_transfer_stats.end_time = clock_seconds();
    transfer_request_tune(xm.sending);
}

void fallback_to_checksum() {
    set_transfer_protocol_name("Xmodem");
    mv_transfer_stats.block_size = 128;
    // Must come before the flavour is overwritten. Only the 1K flavours counted in larger units:
    // 3000 bytes were 3 blocks and become 24.
    if (xm.flavor == X_1K || xm.flavor == X_1K_G)
        mv_transfer_stats.blocks = (mv_transfer_stats.bytes_total + 127) / 128;
    xm.flavor = X_NORMAL;
    xm.first_byte = NAK;
}

// `size` is the block's length on the line, padding included, and must not be 0, as it can be a
// divisor.
void count_block(std::uint64_t size) {
    auto& stats = mv_transfer_stats;
    xm.error_run = 0;
    ++stats.blocks_transferred;
    bool receiving_xmodem = !xm.sending && !xm.ymodem;
    stats.bytes_transferred += size;
    if (receiving_xmodem) {
        ++stats.blocks;
        // Xmodem announces no size, so the total grows with what arrives.
        stats.bytes_total += size;
    } else if (stats.bytes_total > 0) {
        // Padding in the last block is not counted: a 200-byte file sent as two 128-byte blocks
        // stops at 200, not 256.
        stats.bytes_transferred = std::min(stats.bytes_transferred, stats.bytes_total);
    }
    if (!receiving_xmodem && size != stats.block_size) {
        std::uint64_t left = stats.bytes_total - std::min(stats.bytes_total, stats.bytes_transferred);
        // Re-estimates the count when the block size changes. If the first block of a 3000-byte
        // file is 128 bytes instead of 1024, 2872 are left, giving 1 + 23 = 24 blocks.
        stats.blocks = stats.blocks_transferred + (left + size - 1) / size;
        stats.block_size = size;
    }
    mv_screen_dirty = true;
}

void new_file_stats(const std::string& name, const std::string& directory, std::uint64_t size) {
    auto& stats = mv_transfer_stats;
    // Adds the previous file's bytes to the batch before the next line clears them.
    stats.batch_bytes_transferred += stats.bytes_transferred;
    stats.blocks_transferred = stats.bytes_transferred = stats.error_count = 0;
    set_transfer_message("%s", "");
    set_transfer_filename(name);
    set_transfer_pathname(directory);
    stats.bytes_total = size;
    stats.blocks = (size + 1023) / 1024;
    stats.block_size = one_k(xm.flavor) ? 1024 : 128;
    stats.state = MV_TRANSFER_STATE_TRANSFER;
    stats.file_start_time = clock_seconds();
    transfer_log_line("%s: %s file %s/%s, %llu bytes\n", xm.sending ? "UPLOAD" : "DOWNLOAD",
                      xm.sending ? "sending" : "receiving", directory.c_str(), name.c_str(),
                      static_cast<unsigned long long>(size));
}

std::uint16_t block_crc(const std::uint8_t* data, std::size_t n) {
    return crc16_xmodem(0, {data, n});
}

}  // namespace xmodem

using namespace xmodem;

xmodem_flavor xmodem_flavor_of(transfer_protocol protocol) {
    switch (protocol) {
        case MV_PROTOCOL_XMODEM_CRC:
            return X_CRC;
        case MV_PROTOCOL_XMODEM_RELAXED:
            return X_RELAXED;
        case MV_PROTOCOL_XMODEM_1K:
            return X_1K;
        case MV_PROTOCOL_XMODEM_1K_G:
            return X_1K_G;
        case MV_PROTOCOL_YMODEM:
            return Y_NORMAL;
        case MV_PROTOCOL_YMODEM_G:
            return Y_G;
        default:
            return X_NORMAL;
    }
}

bool xmodem_start(const std::string& path, bool sending, xmodem_flavor flavor) {
    reset_engine(sending, flavor, false);
    std::string error;
    if (sending) {
        auto info = read_file_info(path);
        // Opened only if its status could be read, so a non-null `upload` also guarantees that
        // `info` holds a value below.
        xm.upload.reset(info ? std::fopen(path.c_str(), "rb") : nullptr);
        if (!xm.upload) return refuse_transfer(error_with_name("Error opening file \"%s\": %s", path));
        xm.upload_path = path;
        mv_transfer_stats.bytes_total = info->size;
        std::uint64_t unit = one_k(flavor) ? 1024 : 128;
        mv_transfer_stats.blocks = (info->size + unit - 1) / unit;
    } else if (!create_chosen_file(xm.file, path, error)) {
        return refuse_transfer(error);
    }
    mv_transfer_stats.block_size = one_k(flavor) ? 1024 : 128;
    set_transfer_message("%s", "");
    xm.state = xstate::INIT;
    return true;
}

bool ymodem_start(const std::vector<file_info>& files, const std::string& path, bool sending,
                  xmodem_flavor flavor) {
    reset_engine(sending, flavor, true);
    xm.files = files;
    // Ymodem opens with block 0, the file header, whereas a fresh engine expects block 1.
    xm.sequence = 0;
    xm.state = xstate::INIT;
    if (sending) {
        if (!ymodem_next_file()) {
            xm.state = xstate::ABORT;
            return false;
        }
    } else {
        xm.download_directory = path;
        set_transfer_filename("");
        // The receiver reads this directory back from the record when block 0 names a file.
        set_transfer_pathname(path);
    }
    mv_transfer_stats.block_size = 1024;
    set_transfer_message("%s", "");
    return true;
}

void xmodem_pump(std::span<const std::uint8_t> input, std::size_t& remaining, std::span<std::uint8_t> output,
                 std::size_t& output_n) {
    remaining = 0;
    // Runs even after the end, so that a staged cancel or last acknowledgement can still leave.
    flush(output, output_n);
    if (finished()) return;
    if (xm.sending) {
        // A block goes out whole or not at all; what came meanwhile is looked at once it has.
        if (!outbound.empty() || output.size() - output_n < 1029) {
            // None of the input has been looked at, so all of it is handed back. The 1029 bytes
            // are the largest block: 3 of header, 1024 of data and 2 of CRC.
            remaining = input.size();
            return;
        }
        send(input, outbound);
        // Cleared as it is read, so that a later pass does not report the same bytes again.
        remaining = std::exchange(xm.left_over, 0);
    } else {
        receive(input, outbound);
        remaining = std::exchange(xm.left_over, 0);
    }
    flush(output, output_n);
}

void xmodem_stop() {
    abandon_received(xm.file);
    xm.upload.reset();
    // COMPLETE must survive, since a successful end also comes through stop_file_transfer.
    if (!finished()) xm.state = xstate::ABORT;
}

void ymodem_stop() {
    xmodem_stop();
}

std::vector<std::uint8_t> xmodem_cancel_bytes() {
    std::vector<std::uint8_t> bytes(8, CAN);
    // The CANs are followed by as many backspaces. The receiver here needs only two CANs in a row,
    // but counts them only between blocks.
    bytes.insert(bytes.end(), 8, 0x08);
    return bytes;
}

after_cancel xmodem_heard_after_cancel(std::span<const std::uint8_t> input) {
    // Tested first because shell text may contain a request byte: "Good" has a 'G', yet its other
    // letters show that the receiver has gone.
    if (receiver_has_ended(input)) return after_cancel::ended;
    bool asks = std::any_of(input.begin(), input.end(),
                            [](std::uint8_t byte) { return byte == NAK || byte == 'C' || byte == 'G'; });
    return asks ? after_cancel::asks_again : after_cancel::nothing;
}
