// The receiving side of the Xmodem/Ymodem engine: the start byte and its fall-back to checksums, the
// blocks with their checks, the end of each file and Ymodem's block 0.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/states.h"
#include "platform/clock.h"
#include "transfer/outside.h"
#include "transfer/xmodem_engine.h"

namespace xmodem {
namespace {

using bytes = std::vector<std::uint8_t>;

// The full length of the block that starts with `header`.
std::size_t block_length(std::uint8_t header) {
    if (header == STX) return 3 + 1024 + 2;
    return 3 + 128 + (uses_crc(xm.flavor) ? 2 : 1);
}

bool header_allowed(std::uint8_t header) {
    return header == SOH || (header == STX && one_k(xm.flavor));
}

enum class verdict { good, repeat, bad };

verdict check_block(std::uint8_t expected) {
    const auto& b = xm.block;
    std::size_t data_n = b[0] == STX ? 1024 : 128;
    unsigned number = static_cast<unsigned>(xm.block_number);
    if (b[1] + b[2] != 255) {
        xmodem_error("COMPLIMENT BYTE BAD IN BLOCK #%u", number);
        return verdict::bad;
    }
    if (uses_crc(xm.flavor)) {
        if (block_crc(&b[3], data_n) != (b[3 + data_n] << 8 | b[4 + data_n])) {
            xmodem_error("CRC ERROR IN BLOCK #%u", number);
            return verdict::bad;
        }
    } else {
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < data_n; ++i) sum = static_cast<std::uint8_t>(sum + b[3 + i]);
        if (sum != b[3 + data_n]) {
            xmodem_error("CHECKSUM ERROR IN BLOCK #%u", number);
            return verdict::bad;
        }
    }
    if (b[1] == static_cast<std::uint8_t>(expected - 1)) {
        xmodem_error("DUPLICATE BLOCK #%u", number);
        return verdict::repeat;
    }
    if (b[1] != expected) {
        xmodem_error("BAD BLOCK NUMBER IN BLOCK #%u", number);
        return verdict::bad;
    }
    return verdict::good;
}

bool write_or_abort(std::span<const std::uint8_t> data, bytes& out) {
    std::string error;
    if (data.empty() || write_received(xm.file, data, error)) {
        xm.written += data.size();
        return true;
    }
    transfer_notice(error);
    abort_with("FILE WRITE ERROR, IS DISK FULL?", &out);
    return false;
}

// Writes a block's data. With a known size nothing beyond it is written; without one, trailing
// padding is held back and written only when more data follows it.
bool write_data(const std::uint8_t* data, std::size_t n, bytes& out) {
    if (xm.announced_size) {
        std::uint64_t left = *xm.announced_size - std::min(*xm.announced_size, xm.written);
        return write_or_abort({data, static_cast<std::size_t>(std::min<std::uint64_t>(n, left))}, out);
    }
    std::size_t run = 0;
    while (run < n && data[n - 1 - run] == SUB) ++run;
    if (run < n) {
        std::vector<std::uint8_t> padding(static_cast<std::size_t>(xm.pending_sub), SUB);
        if (!write_or_abort(padding, out)) return false;
        xm.pending_sub = 0;
    }
    xm.pending_sub += run;
    return write_or_abort({data, n - run}, out);
}

// A /G sender never waits for its block 0 to be taken, and one that ends may throw away what is still
// unread on its line as it gives the line back (lrzsz's sb does, on a pseudo-terminal): the empty
// block 0 that ends the batch can come cut short or not at all, with the shell's prompt behind it.
// So between the files of a /G batch, text in place of a header, a block 0 cut short before its name,
// and silence all end the batch; every file before was taken whole.
bool between_streamed_files() {
    return xm.ymodem && streaming(xm.flavor) && !xm.header_received && xm.files_done > 0;
}

// How much of the block in hand matches an empty block 0 (header, 0, 255, then NUL bytes); what
// follows is the shell's.
std::size_t end_block_match(const bytes& b) {
    std::size_t i = 1;
    while (i < b.size() && b[i] == (i == 1 ? 0x00 : i == 2 ? 0xFF : 0x00)) ++i;
    return i;
}

// A block 0 in hand that is no damaged header of a next file (that one has a name) nor one of its data
// blocks: an empty block 0 as far as it came, then what the shell prints.
bool could_be_end_block(const bytes& b) {
    std::size_t matched = end_block_match(b);
    std::span<const std::uint8_t> rest(b.data() + matched, b.size() - matched);
    return b[0] == SOH && text_tail_start(rest) == 0;
}

// What came between the files in place of a header is terminal text, not a header damaged on the line.
bool aside_is_text() {
    return text_tail_start(xm.aside) == 0;
}

void end_streamed_batch() {
    auto& b = xm.block;
    if (!b.empty())
        xm.aside.insert(xm.aside.end(), b.begin() + static_cast<std::ptrdiff_t>(end_block_match(b)), b.end());
    b.clear();
    if (!xm.aside.empty()) transfer_show_received(xm.aside);
    xm.aside.clear();
    xmodem_success();
}

// Throws away what comes until the line is quiet, then asks for the block again; `asked` says the
// sender has been asked already, by the NAK that refused an EOT which was a byte of this block. Every
// block the sender sends gets one answer: a second NAK would have it send the block twice, and the
// surplus answer would then stand for its next block, and at the end for its EOT.
void purge(bool asked = false) {
    xm.block.clear();
    xm.eot_refused = false;
    xm.purge_asks = !asked;
    xm.saved_state = xstate::BLOCK;
    xm.state = xstate::PURGE_INPUT;
}

void take_data_block(bytes& out) {
    bool g = streaming(xm.flavor);
    verdict v = check_block(xm.sequence);
    if (xm.state == xstate::ABORT) return;
    if (v == verdict::bad) {
        if (g) {
            abort_with("Xmodem 1K/G error", &out);
        } else {
            purge();
        }
        return;
    }
    std::size_t data_n = xm.block[0] == STX ? 1024 : 128;
    if (v == verdict::good) {
        if (!write_data(&xm.block[3], data_n, out)) return;
        ++xm.sequence;
        ++xm.block_number;
        count_block(data_n);
        xm.awaiting_first = false;
        xm.noise_seen = false;
    }
    // A repeated block means our acknowledgement was lost: it is acknowledged again, not written.
    if (!g) send_bytes(out, {ACK});
    xm.block.clear();
}

bool decode_block_0(bytes& out) {
    const auto& b = xm.block;
    std::size_t data_n = b[0] == STX ? 1024 : 128;
    bool intact =
        b[1] == 0 && b[2] == 255 && block_crc(&b[3], data_n) == (b[3 + data_n] << 8 | b[4 + data_n]);
    if (!intact && between_streamed_files()) {
        // A /G sender streams on and does not send this header again: a damaged one loses its file.
        if (could_be_end_block(b) && aside_is_text())
            end_streamed_batch();
        else
            abort_with("Xmodem 1K/G error", &out);
        return true;
    }
    if (b[1] != 0 || b[2] != 255) {
        xmodem_error("BAD BLOCK NUMBER IN BLOCK #%u", 0u);
        return false;
    }
    if (block_crc(&b[3], data_n) != (b[3 + data_n] << 8 | b[4 + data_n])) {
        xmodem_error("CRC ERROR IN BLOCK #%u", 0u);
        return false;
    }
    const char* data = reinterpret_cast<const char*>(&b[3]);
    std::string raw(data, strnlen(data, data_n));
    if (raw.empty()) {
        // A /G sender has not waited for this answer: it would reach the shell behind it.
        if (!streaming(xm.flavor)) send_bytes(out, {ACK});
        xmodem_success();
        return true;
    }
    std::string name = plain_received_name(raw);
    std::string error;
    if (name.empty() || !create_received_file(xm.file, xm.download_directory, name, error)) {
        // A batch whose file cannot be stored ends as a failure; the sender is told.
        if (!error.empty()) transfer_notice(error);
        abort_with("FILE OPEN ERROR", &out);
        return true;
    }
    std::size_t at = raw.size() + 1;
    std::string details(data + std::min(at, data_n),
                        strnlen(data + std::min(at, data_n), data_n - std::min(at, data_n)));
    unsigned long long size = 0, modtime = 0;
    int fields = std::sscanf(details.c_str(), "%llu %llo", &size, &modtime);
    xm.announced_size.reset();
    if (fields >= 1) xm.announced_size = size;
    xm.announced_time = fields >= 2 ? static_cast<std::int64_t>(modtime) : 0;
    xm.written = xm.pending_sub = 0;
    new_file_stats(xm.file.name, mv_transfer_stats.pathname, fields >= 1 ? size : 0);
    xm.header_received = true;
    xm.noise_seen = false;
    xm.aside.clear();
    xm.sequence = 1;
    if (xm.flavor == Y_G)
        send_bytes(out, {'G'});
    else
        send_bytes(out, {ACK, 'C'});
    xm.block.clear();
    return true;
}

void end_of_file(bytes& out) {
    std::string error;
    xm.pending_sub = 0;  // padding after the last data is no part of the file
    if (!xm.ymodem) {
        if (!finish_received(xm.file, error)) {
            transfer_notice(error);
            abort_with("FILE WRITE ERROR, IS DISK FULL?", &out);
            return;
        }
        mv_transfer_stats.bytes_total = mv_transfer_stats.bytes_transferred = xm.written;
        send_bytes(out, {ACK});
        xmodem_success();
        return;
    }
    if (xm.announced_size && xm.written < *xm.announced_size) {
        abandon_received(xm.file);
        abort_with("FILE ENDED SHORT OF ITS SIZE", &out);
        return;
    }
    if (!finish_received(xm.file, error, xm.announced_time)) {
        transfer_notice(error);
        abort_with("FILE WRITE ERROR, IS DISK FULL?", &out);
        return;
    }
    set_transfer_message("EOF");
    ++xm.files_done;
    mv_transfer_stats.state = MV_TRANSFER_STATE_FILE_DONE;
    send_bytes(out, {ACK, xm.first_byte});
    xm.header_received = false;
    xm.sequence = 0;
    xm.block_number = 1;
}

// What was taken for an EOT was a byte of a block whose header was lost (block 4's number is EOT).
void not_an_end(bytes& out) {
    bool asked = std::exchange(xm.eot_refused, false);
    if (streaming(xm.flavor)) {
        abort_with("Xmodem 1K/G error", &out);
        return;
    }
    xmodem_error("SHORT/LONG BLOCK #%u", static_cast<unsigned>(xm.block_number));
    if (xm.state != xstate::ABORT) purge(asked);
}

// A lost byte can turn a block into something that looks like an EOT, so a first EOT is refused: a
// sender that means it says it again at once, one that was sending a block goes on with its bytes. An
// EOT after bytes that began no block is never taken as the end.
void take_eot(bytes& out) {
    if (xm.eot_refused) {
        xm.eot_refused = false;
        end_of_file(out);
    } else if (xm.noise_seen) {
        not_an_end(out);
    } else {
        xm.eot_refused = true;
        send_bytes(out, {NAK});
    }
}

// One received byte in the BLOCK state.
void take_byte(std::uint8_t byte, bytes& out) {
    auto& b = xm.block;
    if (b.empty()) {
        xm.can_run = byte == CAN ? xm.can_run + 1 : 0;
        if (xm.can_run >= 2) {
            abort_with("TRANSFER CANCELLED BY SENDER", nullptr);
        } else if (byte == EOT && !(xm.ymodem && !xm.header_received)) {
            take_eot(out);
        } else if (byte == CAN) {
            // the first of a cancel
        } else if (xm.eot_refused) {
            not_an_end(out);
        } else if (header_allowed(byte) || (xm.ymodem && !xm.header_received && byte == STX)) {
            b.push_back(byte);
        } else if (between_streamed_files() && xm.aside.size() < 4096) {
            xm.aside.push_back(byte);
        } else {
            xm.noise_seen = true;  // line noise
        }
        return;
    }
    b.push_back(byte);
    if (b.size() < block_length(b[0])) return;
    if (xm.ymodem && !xm.header_received) {
        if (!decode_block_0(out)) purge();
    } else {
        take_data_block(out);
    }
}

void receive_block(std::span<const std::uint8_t> input, bytes& out) {
    std::int64_t quiet = clock_milliseconds() - xm.timeout_start;
    if (input.empty() && between_streamed_files() &&
        (quiet >= 10000 ||
         (quiet > 1000 && (xm.block.empty() ? !xm.aside.empty() : could_be_end_block(xm.block))))) {
        if (aside_is_text())
            end_streamed_batch();
        else
            abort_with("Xmodem 1K/G error", &out);
        return;
    }
    // A block that stops short (a byte was lost) is asked for again once the line has been quiet a
    // second, instead of waiting for the whole timeout.
    if (input.empty() && !xm.block.empty() && quiet > 1000) {
        xmodem_error("SHORT/LONG BLOCK #%u", static_cast<unsigned>(xm.block_number));
        if (streaming(xm.flavor))
            abort_with("Xmodem 1K/G error", &out);
        else if (xm.state != xstate::ABORT)
            purge();
        return;
    }
    if (input.empty()) {
        if (!check_timeout(out)) return;
        if (xm.state == xstate::ABORT) return;
        xm.block.clear();
        set_transfer_message("SENDING NAK #%u", static_cast<unsigned>(xm.block_number));
        if (xm.awaiting_first) {
            send_bytes(out, {xm.first_byte});
            xm.state = xstate::BLOCK;
        }
        return;
    }
    reset_timer();
    for (std::size_t i = 0; i < input.size() && xm.state == xstate::BLOCK; ++i) {
        take_byte(input[i], out);
        if (xm.state == xstate::COMPLETE) xm.left_over = input.size() - i - 1;
    }
}

void verify_first_block(std::span<const std::uint8_t> input, bytes& out) {
    if (!input.empty()) {
        xm.state = xstate::BLOCK;
        receive_block(input, out);
        return;
    }
    if (clock_milliseconds() - xm.timeout_start <= 3000) return;
    if (++xm.timeout_count >= 5) {
        xmodem_error("FALLBACK TO NORMAL XMODEM");
        fallback_to_checksum();
        xm.state = xstate::BLOCK;
    } else {
        xmodem_error("TIMEOUT");
    }
    reset_timer();
    send_bytes(out, {xm.first_byte});
}
}  // namespace

void receive(std::span<const std::uint8_t> input, bytes& out) {
    switch (xm.state) {
        case xstate::INIT:
            send_bytes(out, {xm.first_byte});
            xm.state = uses_crc(xm.flavor) && !xm.ymodem ? xstate::VERIFY_FIRST_BLOCK : xstate::BLOCK;
            reset_timer();
            break;
        case xstate::VERIFY_FIRST_BLOCK:
            verify_first_block(input, out);
            break;
        case xstate::PURGE_INPUT:
            if (!input.empty()) break;  // wait for a quiet line
            if (std::exchange(xm.purge_asks, true)) {
                send_bytes(out, {NAK});
                set_transfer_message("SENDING NAK #%u", static_cast<unsigned>(xm.block_number));
            }
            xm.noise_seen = false;
            xm.state = xm.saved_state;
            reset_timer();
            break;
        case xstate::BLOCK:
            receive_block(input, out);
            break;
        default:
            break;
    }
}

}  // namespace xmodem
