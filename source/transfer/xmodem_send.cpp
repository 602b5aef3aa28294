// The sending side of the Xmodem/Ymodem engine: waiting for the receiver's start byte, the blocks and
// their resending, the end of each file, and Ymodem's block 0 before each file and after the last.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/states.h"
#include "platform/clock.h"
#include "transfer/outside.h"
#include "transfer/transfer.h"
#include "transfer/xmodem_engine.h"

namespace xmodem {
namespace {

using bytes = std::vector<std::uint8_t>;

// A receiver repeats its request only after a wait of its own; one that comes sooner than this after
// our block went out was sent before the block arrived.
constexpr std::int64_t repeated_request_ms = 3000;

void seal_block(std::size_t data_n, bool crc) {
    auto& b = xm.block;
    b[1] = xm.sequence;
    b[2] = static_cast<std::uint8_t>(255 - xm.sequence);
    if (crc) {
        std::uint16_t value = block_crc(&b[3], data_n);
        b.push_back(static_cast<std::uint8_t>(value >> 8));
        b.push_back(static_cast<std::uint8_t>(value));
    } else {
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < data_n; ++i) sum = static_cast<std::uint8_t>(sum + b[3 + i]);
        b.push_back(sum);
    }
}

void send_eot(bytes& out) {
    send_bytes(out, {EOT});
    xm.state = xstate::EOT;
    set_transfer_message("SENDING EOT");
    mv_transfer_stats.bytes_transferred = mv_transfer_stats.bytes_total;
    mv_screen_dirty = true;
    reset_timer();
}

// Reads and sends the next block; the file's last one moves to LAST_BLOCK, an empty file straight to EOT.
void send_next_block(bytes& out) {
    std::size_t unit = one_k(xm.flavor) ? 1024 : 128;
    std::uint8_t data[1024];
    std::size_t n = std::fread(data, 1, unit, xm.upload.get());
    if (std::ferror(xm.upload.get())) {
        transfer_notice("Error reading from file \"" + xm.upload_path + "\": " + std::strerror(errno));
        abort_with("DISK READ ERROR", &out);
        return;
    }
    if (n == 0) {
        send_eot(out);
        return;
    }
    std::size_t data_n = n > 128 ? 1024 : 128;
    xm.block.assign(3 + data_n, SUB);
    xm.block[0] = data_n == 1024 ? STX : SOH;
    std::memcpy(&xm.block[3], data, n);
    seal_block(data_n, uses_crc(xm.flavor));
    ++xm.sequence;
    ++xm.block_number;
    out.insert(out.end(), xm.block.begin(), xm.block.end());
    bool last =
        n < unit || static_cast<std::uint64_t>(::ftello(xm.upload.get())) >= mv_transfer_stats.bytes_total;
    if (last) {
        xm.state = xstate::LAST_BLOCK;
        ++mv_transfer_stats.blocks_transferred;
        mv_transfer_stats.bytes_transferred = mv_transfer_stats.bytes_total;
        mv_screen_dirty = true;
    } else {
        xm.state = xstate::BLOCK;
        count_block(data_n);
    }
    reset_timer();
}

void send_block_0(bytes& out) {
    std::string contents;
    if (xm.upload) {
        char details[64];
        int length = std::snprintf(details, sizeof details, "%llu %llo",
                                   static_cast<unsigned long long>(xm.files[xm.file_index].size),
                                   static_cast<unsigned long long>(xm.files[xm.file_index].modtime));
        contents = path_file_name(xm.upload_path) + '\0' +
                   std::string(details, static_cast<std::size_t>(length)) + '\0';
        set_transfer_message("SENDING HEADER");
    }
    std::size_t data_n = contents.size() <= 128 ? 128 : 1024;
    xm.block.assign(3 + data_n, 0);
    xm.block[0] = data_n == 128 ? SOH : STX;
    std::memcpy(&xm.block[3], contents.data(), std::min(contents.size(), data_n));
    xm.sequence = 0;
    seal_block(data_n, true);
    xm.sequence = 1;
    out.insert(out.end(), xm.block.begin(), xm.block.end());
    xm.state = xstate::YMODEM_BLOCK0_ACK;
    reset_timer();
    if (!xm.upload && xm.flavor == Y_G) xmodem_success();  // nobody acknowledges the end under /G
}

void wait_for_start(std::span<const std::uint8_t> input, bytes& out) {
    if (xm.cancel_when_asked) {
        if (!input.empty() || check_timeout(out)) abort_with("DISK I/O ERROR", &out);
        return;
    }
    set_transfer_message("WAITING FOR NAK");
    if (input.empty()) {
        check_timeout(out);
        if (xm.state == xstate::PURGE_INPUT) xm.state = xstate::INIT;
        return;
    }
    for (std::uint8_t byte : input) {
        bool go = byte == xm.first_byte;
        if (!go && byte == NAK && uses_crc(xm.flavor) && !xm.ymodem) {
            fallback_to_checksum();  // the receiver only knows checksums
            go = true;
        }
        if (!go) continue;
        set_transfer_message("%s", "");
        if (xm.ymodem)
            send_block_0(out);
        else
            send_next_block(out);
        return;
    }
}

bool contains(std::span<const std::uint8_t> input, std::uint8_t byte) {
    return std::find(input.begin(), input.end(), byte) != input.end();
}

void purge_and_resend(const char* error) {
    xm.saved_state = xm.state;
    xm.state = xstate::PURGE_INPUT;
    if (error) xmodem_error("%s", error);
}

void await_block_ack(std::span<const std::uint8_t> input, bytes& out) {
    bool last = xm.state == xstate::LAST_BLOCK;
    if (streaming(xm.flavor) || (input.size() == 1 && input[0] == ACK)) {
        if (last)
            send_eot(out);
        else
            send_next_block(out);
    } else if (input.empty()) {
        if (check_timeout(out) && xm.state == xstate::PURGE_INPUT)
            xm.saved_state = last ? xstate::LAST_BLOCK : xstate::BLOCK;
    } else if (input.size() == 1 && input[0] == NAK) {
        purge_and_resend("NAK");
    } else {
        // More than one byte: a stale or repeated answer, which must not move us on by a block.
        purge_and_resend("LINE NOISE, !@#&*%U");
    }
}

// The receiver's request for block 0, made again on its own timeout: it never had ours, which one on
// a terminal can throw away as it clears its input after asking. A request that comes soon after the
// block crossed it on the line.
bool asked_again_for_block_0(std::uint8_t byte) {
    return byte == xm.first_byte && clock_milliseconds() - xm.timeout_start >= repeated_request_ms;
}

void await_block_0_ack(std::span<const std::uint8_t> input, bytes& out) {
    if (input.empty()) {
        if (check_timeout(out) && xm.state == xstate::PURGE_INPUT) xm.saved_state = xstate::YMODEM_BLOCK0_ACK;
        return;
    }
    std::uint8_t answer = xm.flavor == Y_G ? 'G' : ACK;
    if (!xm.upload && (contains(input, answer) || receiver_has_ended(input))) {
        // The batch's end is taken, or the receiver has ended with every file; what follows is the shell's.
        auto end = std::find(input.begin(), input.end(), answer);
        xm.left_over = end == input.end() ? input.size() : static_cast<std::size_t>(input.end() - end - 1);
        xmodem_success();
        return;
    }
    if (input[0] == answer) {
        if (xm.flavor == Y_G || (input.size() == 2 && input[1] == 'C')) {
            send_next_block(out);
        } else {
            xm.state = xstate::YMODEM_WAIT_C;
        }
    } else if (input.size() == 1 && (input[0] == NAK || asked_again_for_block_0(input[0]))) {
        xm.state = xstate::PURGE_INPUT;
        xm.saved_state = xstate::YMODEM_BLOCK0_ACK;
    }
}

void after_eot(std::span<const std::uint8_t> input, bytes& out) {
    if (input.empty()) {
        if (check_timeout(out) && xm.state != xstate::ABORT) {
            xm.state = xstate::EOT;
            // Once the receiver has ended, its shell reads what we send: an EOT there ends its input.
            if (!xm.receiver_gone) send_bytes(out, {EOT});
        }
        return;
    }
    auto ack = std::find(input.begin(), input.end(), ACK);
    if (ack == input.end()) {
        if (contains(input, NAK)) {
            send_bytes(out, {EOT});  // a NAK for EOT asks for it again, at once
            reset_timer();
            return;
        }
        if (!receiver_has_ended(input)) return;
        // Every block was acknowledged, so a lone file is done; a batch can only wait for its timeouts.
        xm.receiver_gone = true;
        if (!xm.ymodem) {
            xm.upload.reset();
            xm.left_over = input.size();
            xmodem_success();
        }
        return;
    }
    xm.upload.reset();
    if (!xm.ymodem) {
        xm.left_over = static_cast<std::size_t>(input.end() - ack - 1);
        xmodem_success();
        return;
    }
    set_transfer_message("EOF");
    mv_transfer_stats.bytes_transferred = mv_transfer_stats.bytes_total;
    transfer_log_line("UPLOAD FILE COMPLETE: protocol %s, filename %s, filesize %llu\n",
                      mv_transfer_stats.protocol_name.c_str(), mv_transfer_stats.filename.c_str(),
                      static_cast<unsigned long long>(mv_transfer_stats.bytes_total));
    ++xm.file_index;
    if (!ymodem_next_file()) {
        // A later file that cannot be opened ends the batch as a failure; the receiver is told.
        set_transfer_message("DISK I/O ERROR");
        xm.cancel_when_asked = true;
    }
    xm.sequence = 0;
    xm.block_number = 1;
    xm.timeout_count = 0;
    xm.block.clear();
    xm.state = xstate::INIT;
    reset_timer();
    send(input.subspan(static_cast<std::size_t>(ack - input.begin()) + 1), out);  // its 'C' follows at once
}

void purge_input(std::span<const std::uint8_t> input, bytes& out) {
    reset_timer();
    if (!input.empty()) return;
    out.insert(out.end(), xm.block.begin(), xm.block.end());
    xm.state = xm.saved_state;
}
}  // namespace

bool receiver_has_ended(std::span<const std::uint8_t> input) {
    return std::any_of(input.begin(), input.end(), [](std::uint8_t byte) {
        return byte != 'C' && byte != 'G' && byte != NAK && byte != ACK && byte != CAN;
    });
}

bool ymodem_next_file() {
    xm.upload.reset();
    if (xm.file_index >= xm.files.size()) {
        mv_transfer_stats.batch_bytes_transferred += mv_transfer_stats.bytes_transferred;
        return true;
    }
    const auto& entry = xm.files[xm.file_index];
    xm.upload.reset(std::fopen(entry.name.c_str(), "rb"));
    if (!xm.upload) return false;
    xm.upload_path = entry.name;
    reset_timer();
    new_file_stats(path_file_name(entry.name), path_directory(entry.name), entry.size);
    return true;
}

void send(std::span<const std::uint8_t> input, bytes& out) {
    for (std::uint8_t byte : input) {
        xm.can_run = byte == CAN ? xm.can_run + 1 : 0;
        if (xm.can_run >= 2) {
            abort_with("TRANSFER CANCELLED BY RECEIVER", nullptr);
            return;
        }
    }
    switch (xm.state) {
        case xstate::INIT:
            wait_for_start(input, out);
            break;
        case xstate::YMODEM_BLOCK0:
            send_block_0(out);
            break;
        case xstate::YMODEM_BLOCK0_ACK:
            await_block_0_ack(input, out);
            break;
        case xstate::YMODEM_WAIT_C:
            if (input.size() == 1 && input[0] == 'C')
                send_next_block(out);
            else if (input.empty())
                check_timeout(out);
            break;
        case xstate::BLOCK:
        case xstate::LAST_BLOCK:
            await_block_ack(input, out);
            break;
        case xstate::PURGE_INPUT:
            purge_input(input, out);
            break;
        case xstate::EOT:
            after_eot(input, out);
            break;
        default:
            break;
    }
}

}  // namespace xmodem
