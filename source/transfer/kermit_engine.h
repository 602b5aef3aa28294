// The Kermit engine's own record and the pieces that its sender and receiver share. Only the Kermit
// modules include this; the rest of the program sees transfer/kermit.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "transfer/kermit_params.h"
#include "transfer/kermit_window.h"
#include "transfer/received_file.h"
#include "transfer/transfer.h"

enum kermit_state : int {
    KERMIT_INIT = 0,
    KERMIT_COMPLETE = 1,
    KERMIT_ABORT = 2,
    KERMIT_S = 3,
    KERMIT_SF = 4,
    KERMIT_SA = 5,
    KERMIT_SDW = 6,
    KERMIT_SZ = 7,
    KERMIT_SB = 8,
    KERMIT_R = 9,
    KERMIT_RF = 10,
    KERMIT_RDW = 11,
};

// How a file of a batch ended, on either side. Only `whole` counts as sent or received.
enum class kermit_file_end {
    whole,          // all of it is at the receiver, this transfer having sent what was missing
    skipped,        // the user or the receiver stopped it
    refused,        // the receiver turned it down
    already_there,  // a resume found all of it at the receiver: nothing was sent
    longer_there,   // a resume found a longer file of that name at the receiver: not this one
    short_of_size,  // it ended short of, or past, the size its attributes gave
};

// The file being sent. Data is read in large pieces and encoded from memory.
struct kermit_source {
    unique_fd fd;
    std::string path;
    std::string name;  // as announced
    std::uint64_t size = 0;
    std::int64_t modtime = 0;
    unsigned mode = 0644;
    bool text_mode = false;
    kermit_bytes chunk;  // read from the file, not yet encoded from `chunk_begin` on
    std::size_t chunk_begin = 0;
    bool at_end = false;         // the file has been read to its end
    std::uint64_t position = 0;  // file offset of the next byte to packetize
    std::uint64_t acked = 0;     // bytes the receiver has acknowledged
    bool resend_asked = false;   // its attributes asked the receiver to resume
    kermit_file_end end = kermit_file_end::whole;
    bool sending_data() const { return end == kermit_file_end::whole; }
};

// The file being received.
struct kermit_target {
    received_file file;
    std::string name;  // the plain name the sender's header gave
    kermit_attributes attributes;
    std::uint64_t resumed_at = 0;  // a resumed file: the bytes it held before
    bool refused = false;          // the attribute packet was answered with a refusal: data is dropped
    bool opened = false;
    bool data_seen = false;
    bool text_mode = false;  // carriage returns are dropped
};

struct kermit_session {
    kermit_state state = KERMIT_INIT;
    bool sending = false;
    bool first_call = true;
    bool negotiated = false;
    bool seven_bit = false;
    kermit_parameters ours;
    kermit_agreement agreed;  // before the exchange: type-1 checks and this side's prefixes

    kermit_bytes inbox;     // received bytes not yet cut into packets
    kermit_bytes unmasked;  // on a 7-bit line: what arrived, its parity bits cleared
    std::size_t inbox_begin = 0;
    kermit_bytes data;   // a decoded or encoded data field
    kermit_bytes frame;  // a packet being framed
    int ctrl_c = 0;      // 0x03 bytes in a row, from the other side's user
    std::int64_t last_heard = 0;
    int timeouts = 0;  // tries in a row that made no progress: timeouts and unusable packets
    bool skip_file = false;
    batch_tally batch;

    // During one pump call: where packets go.
    std::span<std::uint8_t> output;
    std::size_t* output_n = nullptr;

    // Sending.
    output_window sent;
    int next_seq = 0;
    int echo_seq = -1;  // the packet last acknowledged, and the further ACKs of it still to be passed over
    int echoes = 0;
    std::size_t upload_index = 0;
    kermit_source source;
    bool eot_sent = false;

    // Receiving.
    input_window window;
    std::string directory;
    kermit_target target;
};

extern kermit_session kermit;

// Both sides count blocks of 1 KB, whatever the packets' length.
constexpr std::uint64_t kermit_blocks(std::uint64_t bytes) {
    return (bytes + 1023) / 1024;
}

// Room left in the output buffer.
std::size_t output_room();
// The room one packet may need, padding included.
std::size_t packet_need();
// Frames a packet with the check in force (or `check_type` when not 0) into `kermit.frame` and
// appends it to the output when it fits. False when it did not fit.
bool send_packet(int seq, std::uint8_t type, std::span<const std::uint8_t> data, int check_type = 0);
// Appends already framed bytes (a packet sent again), with the padding the other side wants.
bool resend_frame(const kermit_bytes& frame);
// Ends the transfer: the message in the transfer window, an E packet with `reason` to the other side.
void kermit_fail(const char* message, const char* reason);
// The transfer window's message, counted as an error.
void kermit_error_message(const char* message, unsigned seq = 0, bool with_seq = false);
// A packet that came but could not be used: counted with the timeouts, so that a peer that keeps
// sending it is given up on after as many tries as a silent one.
void kermit_fruitless_try(const char* message);
// Ends a batch whose last file is done: SUCCESS when every file went whole, a count of those that did
// not otherwise, and an abort when none did.
void kermit_end_batch(bool upload);
// A text (a file name, an error) encoded as a normal packet's data field, cut at its room; in
// `kermit.data`.
std::span<const std::uint8_t> encoded_text(std::string_view text);
// The framing in force.
const kermit_framing& framing();

// Sender and receiver, called by the pump.
bool sender_begin();
void sender_handle(const kermit_packet& packet);
void sender_fill();
void sender_timeout();
void receiver_begin();
void receiver_handle(const kermit_packet& packet);
void receiver_damaged();
void receiver_timeout();
void close_source();
void close_target();
