// The receiving side of the Zmodem engine: waiting for the sender, the optional challenge, the file
// information, crash recovery by CRC comparison, the data phase and the end of the batch.
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/status.h"
#include "platform/clock.h"
#include "transfer/zmodem_engine.h"

namespace zmodem {
namespace {

std::uint8_t receiver_flags() {
    std::uint8_t flags = TX_CAN_FULL_DUPLEX | TX_CAN_OVERLAP_IO;
    if (zm.use_crc32) flags |= TX_CAN_CRC32;
    if (mv_status.zmodem_escape_ctrl) flags |= TX_ESCAPE_CTRL;
    return flags;
}

void read_subpackets_of(const header& frame, zstate prior) {
    zm.data_header = frame.type;
    zm.prior_state = prior;
    start_subpacket(zm.decoder, frame.crc32);
    zm.state = zstate::DATA;
}

// A header that this state does not expect: counted, and passed over.
void unexpected(const header& frame) {
    if (frame.type == ZABORT || frame.type == ZFERR || frame.type == ZCAN)
        abort_transfer("TRANSFER CANCELLED BY SENDER", false);
    else
        count_error("UNEXPECTED HEADER %d", frame.type);
}

bool receive_init() {
    if (mv_status.zmodem_zchallenge) {
        set_transfer_message("ZCHALLENGE");
        zm.state = zstate::ZCHALLENGE;
    } else {
        set_transfer_message("ZRINIT");
        zm.state = zstate::ZRINIT;
    }
    return false;
}

bool receive_zchallenge() {
    std::uint32_t value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
        value = static_cast<std::uint32_t>(std::rand()) ^ static_cast<std::uint32_t>(clock_microseconds());
    zm.challenge = value;
    send_position(ZCHALLENGE, value);
    zm.state = zstate::ZCHALLENGE_WAIT;
    return false;
}

bool receive_zchallenge_wait() {
    header frame;
    switch (wait_for_header(frame)) {
        case wait_result::nothing:
            return true;
        case wait_result::timed_out:
            zm.state = zstate::ZCHALLENGE;
            return false;
        case wait_result::header:
            break;
    }
    if (frame.type == ZACK && frame.position() == zm.challenge) {
        set_transfer_message("ZCHALLENGE -- OK");
        set_transfer_message("ZRINIT");
        zm.state = zstate::ZRINIT;
    } else if (frame.type == ZACK) {
        count_error("ZCHALLENGE -- ERROR");
        abort_transfer("ZCHALLENGE -- ERROR");
    } else if (frame.type == ZNAK) {
        if (count_error("ZNAK")) zm.state = zstate::ZCHALLENGE;
    } else if (frame.type == ZRQINIT) {
        set_transfer_message("ZRQINIT");
        zm.state = zstate::ZCHALLENGE;
    } else {
        unexpected(frame);
    }
    return false;
}

bool receive_zrinit() {
    zm.flags = receiver_flags();
    zm.map = make_escape_map(zm.flags);
    send_flags(ZRINIT, zm.flags);
    zm.state = zstate::ZRINIT_WAIT;
    return false;
}

bool receive_zrinit_wait() {
    header frame;
    switch (wait_for_header(frame)) {
        case wait_result::nothing:
            return true;
        case wait_result::timed_out:
            zm.state = zm.prior_state == zstate::ZSKIP ? zstate::ZSKIP : zstate::ZRINIT;
            return false;
        case wait_result::header:
            break;
    }
    switch (frame.type) {
        case ZFIN:
            set_transfer_message("ZFIN");
            send_flags(ZFIN, 0);
            zm.state = zstate::ZFIN_WAIT;
            break;
        case ZRQINIT:
            set_transfer_message("ZRINIT");
            zm.state = zstate::ZRINIT;
            break;
        case ZSINIT:
            set_transfer_message("ZSINIT");
            zm.flags |= frame.zf0() & (TX_ESCAPE_CTRL | TX_ESCAPE_8BIT);
            zm.map = make_escape_map(zm.flags);
            read_subpackets_of(frame, zstate::ZRINIT_WAIT);
            break;
        case ZCOMMAND:
            set_transfer_message("ERROR: ZCOMMAND NOT SUPPORTED");
            read_subpackets_of(frame, zstate::ZRINIT_WAIT);
            break;
        case ZFILE:
            set_transfer_message("ZFILE");
            read_subpackets_of(frame, zstate::ZRINIT_WAIT);
            break;
        case ZNAK:
            if (count_error("ZNAK"))
                zm.state = zm.prior_state == zstate::ZSKIP ? zstate::ZSKIP : zstate::ZRINIT;
            break;
        case ZDATA:
        case ZEOF:
            break;  // the end of a file just finished or skipped, still on its way
        default:
            unexpected(frame);
    }
    return false;
}

// Creates the file under a new name ("name.0000" when "name" is taken); data starts at 0. The name is
// a copy: it may be the name of the file being abandoned.
bool create_fresh(std::string name) {
    std::string error;
    abandon_received(zm.file);
    if (!create_received_file(zm.file, zm.download_directory, name, error)) {
        abort_transfer("CANNOT CREATE FILE");
        set_transfer_message("%s", error.c_str());
        return false;
    }
    zm.file_position = 0;
    new_file_stats(zm.download_directory, zm.file.name, zm.file_size);
    set_transfer_message("ZRPOS");
    zm.state = zstate::ZRPOS;
    return true;
}

// Goes on writing the file held, at its end (where the sender is asked to begin).
void resume_held() {
    new_file_stats(zm.download_directory, zm.file.name, zm.file_size);
    mv_transfer_stats.bytes_transferred = zm.file_position;
    set_transfer_message("ZRPOS");
    zm.state = zstate::ZRPOS;
}

void skip_unwanted(const char* message) {
    set_transfer_message("%s", message);
    zm.skip_logged = true;  // nothing was received, so nothing is logged as complete
    zm.state = zstate::ZSKIP;
}

bool receive_zfile() {
    // The name ends at the first NUL; a peer may send no NUL, or no data at all.
    const auto& data = zm.decoder.data;
    auto name_end = std::find(data.begin(), data.end(), 0);
    std::string raw(data.begin(), name_end);
    std::string details(name_end == data.end() ? name_end : name_end + 1, data.end());
    unsigned long long size = 0, modtime = 0;
    std::sscanf(details.c_str(), "%llu %llo", &size, &modtime);
    zm.file_size = size;
    zm.file_modtime = static_cast<std::int64_t>(modtime);
    zm.skip_logged = false;

    std::string name = plain_received_name(raw);
    if (name.empty()) {
        skip_unwanted("BAD FILE NAME");
        return false;
    }
    if (size > largest_file) {
        skip_unwanted("FILE TOO LARGE FOR ZMODEM");
        return false;
    }
    std::string error;
    auto existing = look_up_received(zm.download_directory, name, error);
    if (!existing) {
        abort_transfer("DISK I/O ERROR");
        return false;
    }
    if (!existing->exists || !existing->regular || size < existing->size || zm.zcrc_unknown ||
        !open_received_for_resume(zm.file, zm.download_directory, name, error)) {
        create_fresh(name);
        return false;
    }
    zm.file_position = zm.file.size;
    // An empty file holds nothing to resume or to lose: it is written under its own name. (A check of
    // no bytes would be answered with the whole file's CRC, which cannot match.)
    if (zm.file_position == 0) {
        resume_held();
        return false;
    }
    // Which file is written is known once the sender has answered the check.
    set_transfer_filename(zm.file.name);
    set_transfer_pathname(zm.download_directory);
    mv_transfer_stats.bytes_total = zm.file_size;
    set_transfer_message("ZCRC");
    zm.state = zstate::ZCRC;
    return false;
}

bool receive_zcrc() {
    send_position(ZCRC, zm.file_position);
    zm.state = zstate::ZCRC_WAIT;
    return false;
}

bool receive_zcrc_wait() {
    header frame;
    switch (wait_for_header(frame)) {
        case wait_result::nothing:
            return true;
        case wait_result::timed_out:
            zm.state = zstate::ZCRC;
            return false;
        case wait_result::header:
            break;
    }
    if (frame.type == ZCRC) {
        std::string error;
        auto ours = received_crc32(zm.file, zm.file_position, error);
        if (!ours) {
            abort_transfer("DISK I/O ERROR");
        } else if (*ours == frame.position()) {
            resume_held();
            if (zm.file_size == zm.file_position) zm.state = zstate::ZSKIP;
        } else {
            create_fresh(zm.file.name);
        }
    } else if (frame.type == ZNAK) {
        if (count_error("ZNAK")) zm.state = zstate::ZCRC;
    } else if (frame.type == ZFILE) {
        // An offer in place of the check, of this file or another: it is read whole, and as the sender
        // cannot confirm what we hold, nothing is appended to a file of ours (that could mix two files).
        if (!count_error("Sender does not understand ZCRC!")) return false;
        abandon_received(zm.file);
        zm.zcrc_unknown = true;
        set_transfer_message("ZFILE");
        read_subpackets_of(frame, zstate::ZRINIT_WAIT);
    } else {
        unexpected(frame);
    }
    return false;
}

bool receive_zrpos() {
    send_position(ZRPOS, zm.file_position);
    zm.state = zstate::ZRPOS_WAIT;
    return false;
}

// The file ended at the size its offer gave.
bool as_offered() {
    return zm.file_position == zm.file_size;
}

// The log gives the bytes the file holds; when they are not what was offered, it says so, and the file
// counts as not whole.
void log_file_complete() {
    zm.batch.count(as_offered());
    transfer_log_line("DOWNLOAD FILE %s: protocol %s, filename %s, filesize %llu\n",
                      as_offered() ? "COMPLETE" : "INCOMPLETE", mv_transfer_stats.protocol_name.c_str(),
                      zm.file.name.c_str(), static_cast<unsigned long long>(zm.file_position));
}

void file_complete() {
    mv_transfer_stats.state = MV_TRANSFER_STATE_FILE_DONE;
    set_transfer_message("ZEOF");
    std::string error;
    // The offer's time belongs to the file offered, not to one that ended at another size.
    if (!finish_received(zm.file, error, as_offered() ? zm.file_modtime : 0)) {
        abort_transfer("DISK I/O ERROR");
        set_transfer_message("%s", error.c_str());
        return;
    }
    log_file_complete();
    mv_transfer_stats.bytes_transferred = zm.file_position;
    zm.file_name.clear();
    // The sender reads our capabilities again before its next file, so they are repeated here.
    send_flags(ZRINIT, zm.flags);
    set_transfer_message("%s", as_offered() ? "ZRINIT" : "ERROR - FILE SIZE DOES NOT MATCH ITS OFFER");
    zm.prior_state = zstate::ZRINIT_WAIT;
    zm.state = zstate::ZRINIT_WAIT;
}

bool receive_zrpos_wait() {
    header frame;
    // Garbage while the sender may still be streaming is expected after we asked for a new position.
    switch (wait_for_header(frame, true)) {
        case wait_result::nothing:
            return true;
        case wait_result::timed_out:
            zm.state = zstate::ZRPOS;
            return false;
        case wait_result::header:
            break;
    }
    if (frame.type == ZDATA && frame.position() == zm.file_position) {
        set_transfer_message("ZDATA");
        read_subpackets_of(frame, zstate::ZRPOS_WAIT);
    } else if (frame.type == ZEOF && frame.position() == zm.file_position) {
        file_complete();
    } else if (frame.type == ZDATA || frame.type == ZEOF) {
        if (count_error("BAD FILE POSITION FROM SENDER")) zm.state = zstate::ZRPOS;
    } else if (frame.type == ZNAK || frame.type == ZFILE) {
        if (frame.type != ZNAK || count_error("ZNAK")) zm.state = zstate::ZRPOS;
    } else {
        unexpected(frame);
    }
    return false;
}

bool take_file_data(std::span<const std::uint8_t> data, std::uint8_t end_code) {
    if (zm.file_position + data.size() > largest_file) {
        abort_transfer("FILE TOO LARGE FOR ZMODEM");
        return true;
    }
    std::string error;
    if (!write_received(zm.file, data, error)) {
        abort_transfer("DISK I/O ERROR");
        set_transfer_message("%s", error.c_str());
        return true;
    }
    zm.file_position += data.size();
    zm.block_size = static_cast<std::uint32_t>(std::max<std::size_t>(data.size(), 1));
    mv_transfer_stats.bytes_transferred = zm.file_position;
    count_block();
    if (end_code == ZCRCQ || end_code == ZCRCW) send_position(ZACK, zm.file_position);
    if (end_code == ZCRCE || end_code == ZCRCW)
        zm.state = zstate::ZRPOS_WAIT;
    else
        start_subpacket(zm.decoder, zm.decoder.crc32);
    return false;
}

bool take_control_data() {
    switch (zm.data_header) {
        case ZSINIT:
            send_position(ZACK, 0);
            zm.state = zstate::ZRINIT_WAIT;
            break;
        case ZFILE:
            zm.state = zstate::ZFILE;
            break;
        default:
            send_position(ZCOMPL, 1);
            zm.state = zstate::ZRINIT_WAIT;
    }
    return false;
}

bool receive_zdata() {
    if (zm.inbox.empty()) {
        // A sender that falls silent in the middle of a frame is asked again, like any other wait.
        if (!check_timeout() || zm.state != zstate::DATA) return true;
        zm.state = zm.prior_state == zstate::ZRPOS_WAIT ? zstate::ZRPOS : zstate::ZRINIT;
        return false;
    }
    std::size_t consumed = 0;
    subpacket_result result = decode_subpacket(zm.decoder, zm.inbox, consumed);
    zm.inbox.erase(zm.inbox.begin(), zm.inbox.begin() + static_cast<std::ptrdiff_t>(consumed));
    if (result == subpacket_result::incomplete) return true;
    bool file_data = zm.prior_state == zstate::ZRPOS_WAIT;
    if (result == subpacket_result::bad) {
        if (!count_error("CRC ERROR")) return true;
        if (file_data) {
            send_position(ZRPOS, zm.file_position);
            zm.state = zstate::ZRPOS_WAIT;
        } else {
            send_flags(ZNAK, 0);
            zm.state = zstate::ZRINIT_WAIT;
        }
        return false;
    }
    return file_data ? take_file_data(zm.decoder.data, zm.decoder.end_code) : take_control_data();
}

bool receive_zskip() {
    if (!zm.skip_logged) {
        std::string error;
        finish_received(zm.file, error, zm.file_modtime);
        log_file_complete();
        zm.file_name.clear();
        mv_transfer_stats.state = MV_TRANSFER_STATE_FILE_DONE;
        zm.skip_logged = true;
    }
    abandon_received(zm.file);
    set_transfer_message("ZSKIP");
    send_flags(ZSKIP, 0);
    zm.prior_state = zstate::ZSKIP;
    zm.state = zstate::ZRINIT_WAIT;
    return false;
}

// The batch is over: a success only when every file came whole. One in which none did has failed; the
// sender, whose batch is over too, is not told.
bool receive_zfin_wait() {
    if (zm.batch.failed()) {
        abort_transfer(zm.batch.end_message(false).c_str(), false);
        return true;
    }
    zm.state = zstate::COMPLETE;
    set_transfer_message("%s", zm.batch.end_message(false).c_str());
    stop_file_transfer(MV_TRANSFER_STATE_END);
    mv_transfer_stats.end_time = clock_seconds();
    transfer_request_tune(false);
    return true;
}

struct receive_row {
    zstate state;
    bool (*step)();
};

constexpr receive_row receive_steps[] = {
    {zstate::INIT, receive_init},
    {zstate::ZCHALLENGE, receive_zchallenge},
    {zstate::ZCHALLENGE_WAIT, receive_zchallenge_wait},
    {zstate::ZRINIT, receive_zrinit},
    {zstate::ZRINIT_WAIT, receive_zrinit_wait},
    {zstate::DATA, receive_zdata},
    {zstate::ZFILE, receive_zfile},
    {zstate::ZCRC, receive_zcrc},
    {zstate::ZCRC_WAIT, receive_zcrc_wait},
    {zstate::ZRPOS, receive_zrpos},
    {zstate::ZRPOS_WAIT, receive_zrpos_wait},
    {zstate::ZSKIP, receive_zskip},
    {zstate::ZFIN_WAIT, receive_zfin_wait},
};
}  // namespace

bool receive_step(std::span<std::uint8_t>, std::size_t) {
    for (const auto& row : receive_steps)
        if (row.state == zm.state) return row.step();
    return true;
}

}  // namespace zmodem
