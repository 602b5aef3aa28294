// The state that the Zmodem receiver and sender share, and the helpers both use. Only the zmodem_*
// modules include this.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "transfer/received_file.h"
#include "transfer/transfer.h"
#include "transfer/zmodem_frame.h"

namespace zmodem {

enum class zstate {
    INIT,
    COMPLETE,
    ABORT,
    DATA,
    ZRINIT,
    ZRINIT_WAIT,
    ZCHALLENGE,
    ZCHALLENGE_WAIT,
    ZRPOS,
    ZRPOS_WAIT,
    ZSKIP,
    ZCRC,
    ZCRC_WAIT,
    ZRQINIT,
    ZRQINIT_WAIT,
    ZSINIT,
    ZSINIT_WAIT,
    ZFILE,
    ZFILE_WAIT,
    ZEOF,
    ZEOF_WAIT,
    ZFIN,
    ZFIN_WAIT,
};

// A header, a subpacket or a cancel, built and waiting for room in the output buffer.
struct queued_frame {
    std::vector<std::uint8_t> bytes;
    bool subpacket_follows = false;  // the receiver reads a subpacket next (a ZDATA header, a ZCRCG)
};

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct engine {
    zstate state = zstate::ABORT;
    zstate prior_state = zstate::INIT;  // before the data phase: whose subpackets are being read
    std::uint8_t data_header = 0;       // the header type whose subpackets are being read
    std::uint8_t flags = 0;             // capability and escape flags
    bool use_crc32 = false;
    bool header_crc32 = false;  // the last header went out with a 32-bit CRC: its subpackets do too
    bool sending = false;
    escape_map map = make_escape_map(0);

    std::vector<std::uint8_t> inbox;  // received bytes not yet used
    // A frame may leave over several passes; once its first bytes are out, the rest must follow, or
    // the receiver reads what comes after it as part of it.
    std::deque<queued_frame> outbound;
    std::size_t front_sent = 0;   // bytes of the first frame already in the output buffer
    bool subpacket_next = false;  // the last frame begun leaves the receiver reading subpackets
    subpacket_decoder decoder;
    std::size_t can_run = 0;  // CAN bytes in a row: a peer's cancel

    std::int64_t timeout_start = 0;  // milliseconds
    int timeout_count = 0;
    int consecutive_errors = 0;

    std::string file_name;
    std::uint64_t file_size = 0;
    std::int64_t file_modtime = 0;
    std::uint64_t file_position = 0;

    // Receiving.
    std::string download_directory;
    received_file file;
    bool skip_logged = false;
    bool zcrc_unknown = false;  // the sender answered a ZCRC with an offer: it cannot check a file
    std::uint32_t challenge = 0;
    batch_tally batch;  // a file is whole when it ended at the size offered

    // Sending.
    std::vector<file_info> files;
    std::size_t file_index = 0;
    std::unique_ptr<std::FILE, file_closer> upload;
    bool at_end = false;    // the last subpacket of the file is out
    bool eof_sent = false;  // the file's ZEOF has gone out at least once
    std::uint32_t block_size = 1024;
    bool waiting_for_ack = false;
    // ZCRCQs out whose ZACK has not come. On a clean line the stream runs one window ahead of the
    // answers, so that the line is not left empty while the receiver catches up and answers.
    int unanswered_queries = 0;
    bool asked_again = false;  // a damaged answer has been asked for again since the last good header
    bool reliable_link = true;
    int blocks_ack_count = 32;
    std::uint64_t confirmed_bytes = 0;
    std::uint64_t last_confirmed_bytes = 0;
    std::uint64_t growth_base = 0;
};

extern engine zm;

// Zmodem's positions are 32 bits wide: a file must fit below this.
constexpr std::uint64_t largest_file = 0xFFFFFFFFull;
constexpr std::int64_t timeout_ms = 10000;
constexpr int timeout_limit = 5;
constexpr int error_limit = 15;

// A new frame at the end of the queue, to be filled.
std::vector<std::uint8_t>& queue_frame(bool subpacket_follows = false);
// Drops the queued frames that have not begun to go out.
void drop_unsent_frames();
// Queues a header in the form its type and the escape flags ask for.
void send_header(const header& frame);
void send_position(std::uint8_t type, std::uint64_t position);
void send_flags(std::uint8_t type, std::uint8_t zf0);
// A subpacket with the CRC width of the header it follows.
void send_subpacket(std::span<const std::uint8_t> data, std::uint8_t end_code);
void reset_timer();
// True when the current wait has run out (counted; the fifth ends the transfer).
bool check_timeout();
// Counts an error; false when it was one too many and the transfer has been aborted, so that the
// caller neither goes on nor sets a state that would wake the engine again.
bool count_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void count_block();
// Ends the transfer as ABORT with a message, telling the peer when `tell_peer`.
void abort_transfer(const char* message, bool tell_peer = true);
// New figures for a file that begins; logs it.
void new_file_stats(const std::string& directory, const std::string& name, std::uint64_t size);

// One step of a direction's state machine: true when the pump is to stop for this pass.
bool receive_step(std::span<std::uint8_t> output, std::size_t output_n);
bool send_step(std::span<std::uint8_t> output, std::size_t& output_n);
// Opens the next file of the batch, or starts the end of the batch; false when it cannot be opened.
bool next_upload_file();

enum class wait_result { header, timed_out, nothing };
// The common shape of a waiting state: a good header in `frame`, or a timeout, or nothing yet (a
// garbled header has then been answered with ZNAK, silently while the peer may still be streaming).
wait_result wait_for_header(header& frame, bool quiet_garble = false);

}  // namespace zmodem
