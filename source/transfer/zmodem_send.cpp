// The sending side of the Zmodem engine: announcing ourselves, the receiver's capabilities, each file's
// information, answers to crash-recovery CRC requests, the data stream with its acknowledgement
// windows and repositioning, and the end of the batch.
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "core/states.h"
#include "core/status.h"
#include "platform/clock.h"
#include "transfer/zmodem_engine.h"

namespace zmodem {
namespace {

constexpr std::size_t upload_buffer = 64 * 1024;

void unexpected(const header& frame) {
    if (frame.type == ZABORT || frame.type == ZFERR || frame.type == ZCAN)
        abort_transfer("TRANSFER CANCELLED BY RECEIVER", false);
    else if (frame.type != ZRINIT && frame.type != ZRQINIT && frame.type != ZACK)
        count_error("UNEXPECTED HEADER %d", frame.type);
    // A receiver announces itself once unasked and once in answer, so a second ZRINIT is no error.
}

bool seek_upload(std::uint64_t position) {
    if (::fseeko(zm.upload.get(), static_cast<off_t>(position), SEEK_SET) != 0) {
        abort_transfer("DISK I/O ERROR");
        return false;
    }
    zm.file_position = position;
    zm.at_end = false;
    mv_transfer_stats.bytes_transferred = position;
    return true;
}

// Starts (or restarts) the data stream at `position`.
void start_data(std::uint64_t position) {
    if (!seek_upload(position)) return;
    send_position(ZDATA, position);
    zm.waiting_for_ack = false;
    zm.unanswered_queries = 0;
    zm.state = zstate::DATA;
}

void file_done() {
    mv_transfer_stats.batch_bytes_transferred += zm.file_size;
    mv_transfer_stats.state = MV_TRANSFER_STATE_FILE_DONE;
    set_transfer_message("ZRINIT");
    zm.upload.reset();
    transfer_log_line("UPLOAD FILE COMPLETE: protocol %s, filename %s, filesize %llu\n",
                      mv_transfer_stats.protocol_name.c_str(), mv_transfer_stats.filename.c_str(),
                      static_cast<unsigned long long>(zm.file_size));
    zm.file_name.clear();
    ++zm.file_index;
    if (next_upload_file()) zm.state = zm.upload ? zstate::ZFILE : zstate::ZFIN;
}

std::optional<std::uint32_t> upload_crc32(std::uint64_t length) {
    std::vector<std::uint8_t> chunk(upload_buffer);
    uLong crc = ::crc32(0, Z_NULL, 0);
    int fd = ::fileno(zm.upload.get());
    for (std::uint64_t offset = 0; length == 0 || offset < length;) {
        std::size_t want = chunk.size();
        if (length != 0) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, length - offset));
        ssize_t got = ::pread(fd, chunk.data(), want, static_cast<off_t>(offset));
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        crc = ::crc32(crc, chunk.data(), static_cast<uInt>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    return static_cast<std::uint32_t>(crc);
}

// The usual wait: a header in `frame`, or false when the step is over (nothing yet) or the state was
// changed by a timeout to `on_timeout`.
bool await(header& frame, zstate on_timeout, bool& step_over, bool quiet_garble = false) {
    switch (wait_for_header(frame, quiet_garble)) {
        case wait_result::nothing:
            step_over = true;
            return false;
        case wait_result::timed_out:
            zm.state = on_timeout;
            step_over = false;
            return false;
        case wait_result::header:
            return true;
    }
    return false;
}

bool send_init() {
    set_transfer_message("ZRQINIT");
    zm.state = zstate::ZRQINIT;
    return false;
}

bool send_zrqinit() {
    send_position(ZRQINIT, 0);
    zm.state = zstate::ZRQINIT_WAIT;
    return false;
}

bool send_zrqinit_wait() {
    header frame;
    bool over = false;
    // Until a receiver runs, what comes back is the shell echoing our request (and a ZNAK would only
    // be echoed in turn): no error, and the request goes out again when the line has been quiet.
    if (!await(frame, zstate::ZRQINIT, over, true)) return over;
    if (frame.type == ZRINIT) {
        set_transfer_message("ZRINIT");
        zm.flags |= frame.zf0();
        if (frame.zf0() & TX_CAN_CRC32) zm.use_crc32 = true;
        zm.map = make_escape_map(zm.flags);
        zm.state = zstate::ZSINIT;
    } else if (frame.type == ZCHALLENGE) {
        send_header(position_header(ZACK, frame.position()));
    } else if (frame.type == ZNAK) {
        if (count_error("ZNAK")) zm.state = zstate::ZRQINIT;
    } else {
        unexpected(frame);
    }
    return false;
}

bool send_zsinit() {
    if ((zm.flags & TX_ESCAPE_CTRL) || !mv_status.zmodem_escape_ctrl) {
        set_transfer_message("ZFILE");
        zm.state = zm.upload ? zstate::ZFILE : zstate::ZFIN;
        return false;
    }
    send_flags(ZSINIT, TX_ESCAPE_CTRL);
    // The receiver drops bare control characters from the moment it reads this header, so the
    // attention string after it is escaped already.
    const std::uint8_t attention[1] = {0};
    append_subpacket(queue_frame(), attention, ZCRCW, zm.header_crc32,
                     make_escape_map(zm.flags | TX_ESCAPE_CTRL));
    set_transfer_message("ZSINIT");
    zm.state = zstate::ZSINIT_WAIT;
    return false;
}

bool send_zsinit_wait() {
    header frame;
    bool over = false;
    if (!await(frame, zstate::ZSINIT, over)) return over;
    if (frame.type == ZACK) {
        set_transfer_message("ZACK");
        set_transfer_message("ZFILE");
        zm.flags |= TX_ESCAPE_CTRL;
        zm.map = make_escape_map(zm.flags);
        zm.state = zm.upload ? zstate::ZFILE : zstate::ZFIN;
    } else if (frame.type == ZNAK) {
        if (count_error("ZNAK")) zm.state = zstate::ZSINIT;
    } else {
        unexpected(frame);
    }
    return false;
}

bool send_zfile() {
    send_flags(ZFILE, 0);
    char details[160];
    int length = std::snprintf(
        details, sizeof details, "%llu %llo 0 0 1 %llu", static_cast<unsigned long long>(zm.file_size),
        static_cast<unsigned long long>(zm.file_modtime), static_cast<unsigned long long>(zm.file_size));
    std::vector<std::uint8_t> info(zm.file_name.begin(), zm.file_name.end());
    info.push_back(0);
    info.insert(info.end(), details, details + length);
    info.push_back(0);
    send_subpacket(info, ZCRCW);
    zm.state = zstate::ZFILE_WAIT;
    return false;
}

bool send_zfile_wait() {
    header frame;
    bool over = false;
    if (!await(frame, zstate::ZFILE, over)) return over;
    switch (frame.type) {
        case ZRPOS:
            if (frame.position() > zm.file_size) {
                abort_transfer("BAD FILE POSITION FROM RECEIVER");
                break;
            }
            set_transfer_message("ZRPOS");
            zm.prior_state = zstate::ZFILE_WAIT;
            zm.confirmed_bytes = zm.last_confirmed_bytes = frame.position();
            start_data(frame.position());
            break;
        case ZCRC:
            if (auto crc = upload_crc32(frame.position())) {
                set_transfer_message("ZCRC");
                send_position(ZCRC, *crc);
            } else {
                abort_transfer("DISK I/O ERROR");
            }
            break;
        case ZSKIP:
            set_transfer_message("ZSKIP");
            file_done();
            break;
        case ZNAK:
            if (count_error("ZNAK")) zm.state = zstate::ZFILE;
            break;
        default:
            unexpected(frame);
    }
    return false;
}

void block_size_up() {
    if (zm.confirmed_bytes - zm.growth_base > 8196 && zm.block_size < 1024)
        zm.block_size = std::min<std::uint32_t>(zm.block_size * 2, 1024);
    zm.last_confirmed_bytes = zm.confirmed_bytes;
}

// After a repositioning: a line that keeps failing gets shorter subpackets, down to 32 bytes.
bool block_size_down() {
    std::uint64_t blocks =
        (zm.confirmed_bytes - std::min(zm.confirmed_bytes, zm.last_confirmed_bytes)) / zm.block_size;
    if (blocks >= 3 && zm.block_size > 32) {
        zm.block_size /= 2;
        zm.growth_base = zm.confirmed_bytes;
    } else if (blocks >= 10 && zm.block_size == 32) {
        abort_transfer("LINE NOISE, !@#&*%U");
        return false;
    }
    zm.blocks_ack_count = 4;
    zm.last_confirmed_bytes = zm.confirmed_bytes;
    return true;
}

// Drops what is queued of the data stream, ahead of a new header. What has begun to go out is finished,
// and a receiver still reading our subpackets is brought to the header by an empty one that ends the
// frame: in their midst, the header would be read as data, and end in a CRC error.
void end_data_stream() {
    drop_unsent_frames();
    if (zm.subpacket_next) send_subpacket({}, ZCRCE);
}

void reposition(std::uint64_t position) {
    if (!count_error("CRC ERROR")) return;
    // What is still queued was sent from the wrong place; the receiver ignores it until our new ZDATA.
    end_data_stream();
    if (position > zm.file_size) {
        abort_transfer("BAD FILE POSITION FROM RECEIVER");
        return;
    }
    zm.confirmed_bytes = position;
    if (!block_size_down()) return;
    start_data(position);
}

// Asks where the receiver stands: an empty subpacket that wants an answer, which stands for the
// answers to any queries before it.
void ask_position() {
    zm.unanswered_queries = 0;
    send_position(ZDATA, zm.file_position);
    send_subpacket({}, ZCRCW);
}

// Acts on a header that came during the data phase; true when the step is to end.
bool data_phase_header() {
    header frame;
    std::size_t consumed = 0;
    parse_result result = parse_header(zm.inbox, consumed, frame);
    zm.inbox.erase(zm.inbox.begin(), zm.inbox.begin() + static_cast<std::ptrdiff_t>(consumed));
    if (result == parse_result::incomplete) return false;
    if (result != parse_result::good) {
        count_error("GARBLED HEADER");
        // Most likely the answer we wait for: asking again saves waiting out the whole timeout.
        if (zm.waiting_for_ack && !zm.asked_again) ask_position();
        zm.asked_again = zm.waiting_for_ack;
        return false;
    }
    zm.asked_again = false;
    switch (frame.type) {
        case ZSKIP:
            end_data_stream();
            set_transfer_message("ZSKIP");
            file_done();
            break;
        case ZRPOS:
            reposition(frame.position());
            break;
        case ZACK:
            zm.unanswered_queries = std::max(zm.unanswered_queries - 1, 0);
            zm.confirmed_bytes = std::min<std::uint64_t>(frame.position(), zm.file_size);
            block_size_up();
            // Once the file's last subpacket is out, only the answer that covers it ends the wait.
            zm.waiting_for_ack = zm.at_end && frame.position() < zm.file_position;
            if (zm.at_end && !zm.waiting_for_ack) {
                set_transfer_message("ZEOF");
                zm.state = zstate::ZEOF;
            }
            break;
        case ZNAK:
            count_error("ZNAK");
            break;
        case ZRINIT:
            // A ZRPOS sent on the receiver's own timeout can cross our ZEOF: we go back to the data
            // while the receiver, which then had the whole file, asks for the next one.
            if (zm.eof_sent) {
                end_data_stream();
                file_done();
            }
            break;
        default:
            unexpected(frame);
    }
    return false;
}

// Reads and queues the next subpacket; the last one of the file asks for an acknowledgement.
void send_next_block() {
    std::vector<std::uint8_t> block(zm.block_size);
    std::size_t n = std::fread(block.data(), 1, block.size(), zm.upload.get());
    if (std::ferror(zm.upload.get())) {
        abort_transfer("DISK I/O ERROR");
        return;
    }
    block.resize(n);
    set_transfer_message("ZDATA");
    zm.file_position += n;
    mv_transfer_stats.bytes_transferred = zm.file_position;
    count_block();
    std::uint8_t end_code = ZCRCG;
    if (n < zm.block_size) {
        end_code = ZCRCW;
        zm.at_end = true;
        zm.waiting_for_ack = true;
    } else if (--zm.blocks_ack_count == 0) {
        zm.blocks_ack_count = zm.reliable_link ? 32 : 4;
        // A clean line streams one window ahead of the answers; on a noisy one the receiver would
        // have to wade through a second window after each repositioning, so the sender waits.
        zm.waiting_for_ack = ++zm.unanswered_queries > (zm.reliable_link ? 1 : 0);
        end_code = ZCRCQ;
    }
    send_subpacket(block, end_code);
}

bool send_zdata(std::span<std::uint8_t> output, std::size_t output_n) {
    while (!zm.inbox.empty() && zm.state == zstate::DATA) {
        std::size_t before = zm.inbox.size();
        if (data_phase_header()) return true;
        if (zm.inbox.size() == before) break;  // an incomplete header: its rest is on the way
    }
    if (zm.state != zstate::DATA) return false;
    if (zm.waiting_for_ack) {
        if (!check_timeout() || zm.state != zstate::DATA) return true;
        ask_position();
        return true;
    }
    // A block that does not fit whole waits in the outbound queue, so that every write is a full one.
    if (!zm.outbound.empty() || output_n == output.size()) return true;
    send_next_block();
    return false;
}

bool send_zeof() {
    send_position(ZEOF, zm.file_size);
    zm.eof_sent = true;
    zm.state = zstate::ZEOF_WAIT;
    return false;
}

bool send_zeof_wait() {
    header frame;
    bool over = false;
    if (!await(frame, zstate::ZEOF, over)) return over;
    if (frame.type == ZRINIT || frame.type == ZSKIP) {
        file_done();
    } else if (frame.type == ZRPOS) {
        reposition(frame.position());  // the receiver lost the end of the file
    } else if (frame.type == ZNAK) {
        if (count_error("ZNAK")) zm.state = zstate::ZEOF;
    } else {
        unexpected(frame);
    }
    return false;
}

bool send_zfin() {
    send_flags(ZFIN, 0);
    zm.state = zstate::ZFIN_WAIT;
    return false;
}

bool send_zfin_wait() {
    header frame;
    bool over = false;
    if (!await(frame, zstate::ZFIN, over)) return over;
    if (frame.type == ZFIN) {
        queue_frame() = {'O', 'O'};
        zm.state = zstate::COMPLETE;
        set_transfer_message("SUCCESS");
        stop_file_transfer(MV_TRANSFER_STATE_END);
        mv_transfer_stats.end_time = clock_seconds();
        transfer_request_tune(true);
        return true;
    }
    if (frame.type == ZNAK || frame.type == ZRINIT) {
        if (count_error(frame.type == ZNAK ? "ZNAK" : "ZRINIT")) zm.state = zstate::ZFIN;
    } else {
        unexpected(frame);
    }
    return false;
}
}  // namespace

bool next_upload_file() {
    zm.upload.reset();
    zm.file_name.clear();
    if (zm.file_index >= zm.files.size()) {
        mv_transfer_stats.batch_bytes_transferred = mv_transfer_stats.batch_bytes_total;
        mv_screen_dirty = true;
        return true;
    }
    const file_info& entry = zm.files[zm.file_index];
    zm.file_size = entry.size;
    zm.file_modtime = entry.modtime;
    if (entry.size > largest_file) {
        abort_transfer("FILE TOO LARGE FOR ZMODEM", zm.file_index > 0);
        return false;
    }
    zm.upload.reset(std::fopen(entry.name.c_str(), "rb"));
    if (!zm.upload) {
        abort_transfer("DISK I/O ERROR", zm.file_index > 0);
        return false;
    }
    std::setvbuf(zm.upload.get(), nullptr, _IOFBF, upload_buffer);
    zm.file_name = path_file_name(entry.name);
    zm.file_position = 0;
    zm.at_end = false;
    zm.eof_sent = false;
    new_file_stats(path_directory(entry.name), zm.file_name, zm.file_size);
    return true;
}

bool send_step(std::span<std::uint8_t> output, std::size_t& output_n) {
    switch (zm.state) {
        case zstate::INIT:
            return send_init();
        case zstate::ZRQINIT:
            return send_zrqinit();
        case zstate::ZRQINIT_WAIT:
            return send_zrqinit_wait();
        case zstate::ZSINIT:
            return send_zsinit();
        case zstate::ZSINIT_WAIT:
            return send_zsinit_wait();
        case zstate::ZFILE:
            return send_zfile();
        case zstate::ZFILE_WAIT:
            return send_zfile_wait();
        case zstate::DATA:
            return send_zdata(output, output_n);
        case zstate::ZEOF:
            return send_zeof();
        case zstate::ZEOF_WAIT:
            return send_zeof_wait();
        case zstate::ZFIN:
            return send_zfin();
        case zstate::ZFIN_WAIT:
            return send_zfin_wait();
        default:
            return true;
    }
}

}  // namespace zmodem
