#include "transfer/kermit.h"

#include <algorithm>
#include <cstring>

#include "core/status.h"
#include "platform/clock.h"
#include "transfer/kermit_engine.h"
#include "transfer/transfer.h"

kermit_session kermit;

namespace {

// Received bytes waiting to be cut into packets are held up to this much; more stays with the caller.
constexpr std::size_t INBOX_MAX = 16 * 1024;
// A single read this short may be the other side's user typing Ctrl-C to end the transfer.
constexpr std::size_t CTRL_C_READ = 10;
// Timeouts and unusable packets in a row before the transfer is given up.
constexpr int TRIES_LIMIT = 5;

bool finished() {
    return kermit.state == KERMIT_COMPLETE || kermit.state == KERMIT_ABORT;
}

// Counts 0x03 bytes in short reads; three in a row end the transfer.
bool remote_user_aborted(std::span<const std::uint8_t> input) {
    if (input.size() >= CTRL_C_READ) {
        kermit.ctrl_c = 0;
        return false;
    }
    for (std::uint8_t byte : input) kermit.ctrl_c = byte == 0x03 ? kermit.ctrl_c + 1 : 0;
    return kermit.ctrl_c >= 3;
}

int timeout_seconds() {
    return std::clamp(kermit.ours.time, 1, 60);
}

void check_timeout() {
    const std::int64_t now = clock_seconds();
    if (now - kermit.last_heard < timeout_seconds()) return;
    kermit.last_heard = now;
    if (++kermit.timeouts >= TRIES_LIMIT) {
        kermit_error_message("TOO MANY TIMEOUTS, TRANSFER CANCELLED");
        kermit_fail(nullptr, "Too many timeouts");
        return;
    }
    kermit_error_message("TIMEOUT");
    if (kermit.sending)
        sender_timeout();
    else
        receiver_timeout();
}

void take_input(std::span<const std::uint8_t> input, std::size_t& remaining) {
    if (kermit.inbox_begin > 0 && kermit.inbox_begin == kermit.inbox.size()) {
        kermit.inbox.clear();
        kermit.inbox_begin = 0;
    }
    const std::size_t held = kermit.inbox.size() - kermit.inbox_begin;
    const std::size_t take = std::min(input.size(), INBOX_MAX > held ? INBOX_MAX - held : 0);
    if (take > 0 && kermit.inbox.size() + take > kermit.inbox.capacity() && kermit.inbox_begin > 0) {
        kermit.inbox.erase(kermit.inbox.begin(),
                           kermit.inbox.begin() + static_cast<long>(kermit.inbox_begin));
        kermit.inbox_begin = 0;
    }
    kermit.inbox.insert(kermit.inbox.end(), input.begin(), input.begin() + static_cast<long>(take));
    remaining = input.size() - take;
}

// Cuts packets out of the received bytes while there is room to answer them.
void handle_packets() {
    while (!finished() && output_room() >= 2 * packet_need()) {
        const std::span<const std::uint8_t> held(kermit.inbox.data() + kermit.inbox_begin,
                                                 kermit.inbox.size() - kermit.inbox_begin);
        const kermit_scan scan = kermit_find_packet(held, framing());
        if (scan.result == kermit_scan_result::none || scan.result == kermit_scan_result::incomplete) {
            kermit.inbox_begin += scan.consumed;
            return;
        }
        if (scan.result == kermit_scan_result::bad) {
            kermit.inbox_begin += scan.consumed;
            if (!kermit.sending) receiver_damaged();
            continue;
        }
        kermit.last_heard = clock_seconds();
        if (scan.packet.type == 'T' || scan.packet.type == 'Q') {
            kermit.inbox_begin += scan.consumed;
            kermit_fail("ERROR - WRONG PACKET TYPE", "Improper packet type");
            return;
        }
        // A packet that was of use ends the run of fruitless tries; one that was not adds to it.
        const int tries = kermit.timeouts;
        if (kermit.sending)
            sender_handle(scan.packet);
        else
            receiver_handle(scan.packet);
        if (kermit.timeouts == tries) kermit.timeouts = 0;
        kermit.inbox_begin += scan.consumed;
    }
}

// On a 7-bit line the eighth bit of what arrives is the parity the line adds, never data.
std::span<const std::uint8_t> without_parity(std::span<const std::uint8_t> input) {
    if (!kermit.seven_bit) return input;
    kermit.unmasked.assign(input.begin(), input.end());
    for (std::uint8_t& byte : kermit.unmasked) byte &= 0x7F;
    return kermit.unmasked;
}

}  // namespace

const kermit_framing& framing() {
    return kermit.agreed.framing;
}

std::span<const std::uint8_t> encoded_text(std::string_view text) {
    kermit.data.clear();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    kermit_encode_data(bytes, framing(), false, kermit_data_room(framing(), false, framing().check_type),
                       kermit.data);
    return kermit.data;
}

std::size_t output_room() {
    return kermit.output_n ? kermit.output.size() - *kermit.output_n : 0;
}

std::size_t packet_need() {
    return static_cast<std::size_t>(KERMIT_FRAME_MAX + std::clamp(framing().npad, 0, 94)) + 8;
}

bool send_packet(int seq, std::uint8_t type, std::span<const std::uint8_t> data, int check_type) {
    kermit.frame.clear();
    kermit_framing unpadded = framing();
    unpadded.npad = 0;
    kermit_frame(seq, type, data, check_type ? check_type : unpadded.check_type, unpadded, kermit.frame);
    return resend_frame(kermit.frame);
}

bool resend_frame(const kermit_bytes& frame) {
    const std::size_t pad = static_cast<std::size_t>(std::clamp(framing().npad, 0, 94));
    if (output_room() < pad + frame.size()) return false;
    std::uint8_t* out = kermit.output.data() + *kermit.output_n;
    std::memset(out, framing().padc, pad);
    std::memcpy(out + pad, frame.data(), frame.size());
    *kermit.output_n += pad + frame.size();
    return true;
}

void kermit_error_message(const char* message, unsigned seq, bool with_seq) {
    if (with_seq)
        set_transfer_message(message, seq);
    else
        set_transfer_message("%s", message);
    ++mv_transfer_stats.error_count;
}

void kermit_fruitless_try(const char* message) {
    if (++kermit.timeouts >= TRIES_LIMIT) {
        kermit_error_message("TOO MANY RETRIES, TRANSFER CANCELLED");
        kermit_fail(nullptr, "Too many retries");
        return;
    }
    kermit_error_message(message);
}

void kermit_end_batch(bool upload) {
    set_transfer_message("%s", kermit.batch.end_message(upload).c_str());
    if (kermit.batch.failed()) {
        kermit.state = KERMIT_ABORT;
        stop_file_transfer(MV_TRANSFER_STATE_ABORT);
        return;
    }
    kermit.state = KERMIT_COMPLETE;
    stop_file_transfer(MV_TRANSFER_STATE_END);
    transfer_request_tune(upload);
}

void kermit_fail(const char* message, const char* reason) {
    if (finished()) return;
    if (message) set_transfer_message("%s", message);
    const int seq = kermit.sending ? kermit.next_seq : kermit.window.expected;
    send_packet(seq, 'E', encoded_text(reason));
    kermit.state = KERMIT_ABORT;
    stop_file_transfer(MV_TRANSFER_STATE_ABORT);
}

bool kermit_start(bool sending) {
    kermit_bytes inbox = std::move(kermit.inbox);
    kermit = {};
    inbox.clear();
    kermit.inbox = std::move(inbox);
    kermit.inbox.reserve(INBOX_MAX);
    kermit.sending = sending;
    kermit.seven_bit = mv_status.serial_open && mv_status.serial.data_bits != MV_DATA_BITS_8;
    kermit.ours = kermit_local_parameters(kermit.seven_bit, mv_status.kermit_long_packets,
                                          mv_status.kermit_streaming, mv_status.kermit_resend);
    kermit.agreed.framing.seven_bit = kermit.seven_bit;
    kermit.last_heard = clock_seconds();
    kermit.sent.reset(1);
    kermit.window.reset(1, 0);
    set_transfer_message("%s", "");
    if (sending) return sender_begin();
    receiver_begin();
    return true;
}

void kermit_pump(std::span<const std::uint8_t> input, std::size_t& remaining, std::span<std::uint8_t> output,
                 std::size_t& output_n) {
    remaining = 0;
    if (finished()) return;
    kermit.output = output;
    kermit.output_n = &output_n;
    struct release_output {
        ~release_output() { kermit.output_n = nullptr; }
    } release;
    const std::size_t output_before = output_n;
    if (kermit.first_call) {
        // What came with the first call started the transfer (the autostart bytes); the other side
        // sends its first packet again when asked.
        kermit.first_call = false;
        input = {};
        if (!kermit.sending && output_room() >= packet_need()) send_packet(0, 'N', {});
        if (kermit.sending) sender_fill();
    }
    if (!input.empty()) {
        input = without_parity(input);
        if (remote_user_aborted(input)) {
            kermit_fail("ABORTED BY REMOTE SIDE", "Aborted by remote side");
            return;
        }
        take_input(input, remaining);
    }
    handle_packets();
    if (finished()) return;
    if (kermit.sending) sender_fill();
    if (!finished() && output_n == output_before && output_room() >= 2 * packet_need()) check_timeout();
}

void kermit_stop() {
    close_source();
    close_target();
}

std::vector<std::uint8_t> kermit_cancel() {
    kermit_bytes frame;
    const std::string reason = "Cancelled by user";
    kermit_frame(kermit.sending ? kermit.next_seq : kermit.window.expected, 'E', encoded_text(reason),
                 framing().check_type, framing(), frame);
    kermit.state = KERMIT_ABORT;
    return frame;
}

void kermit_skip_file() {
    // Only the file the window shows, while it is still on its way: a request made between files
    // would otherwise stop the next one.
    const bool sending_one =
        kermit.state == KERMIT_SF || kermit.state == KERMIT_SA || kermit.state == KERMIT_SDW;
    const bool receiving_one = kermit.state == KERMIT_RDW && kermit.target.opened;
    if (sending_one || receiving_one) kermit.skip_file = true;
}
