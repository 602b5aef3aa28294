// The Kermit sender: Send-Init, then for each file its header, attributes, data and end, then the end
// of the batch. Control packets go one at a time; data packets fill the window the two sides agreed
// on, or stream without acknowledgements.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "core/states.h"
#include "core/status.h"
#include "platform/clock.h"
#include "transfer/kermit_engine.h"
#include "transfer/transfer.h"

namespace {

constexpr std::size_t CHUNK_SIZE = 64 * 1024;
constexpr std::size_t CHUNK_REFILL = 8 * 1024;

// The name in the form that every system can store: letters, digits and one dot.
std::string robust_name(const std::string& name) {
    std::string out;
    std::size_t last_dot = std::string::npos;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '.') last_dot = out.size();
        out += std::isalnum(u) && u < 0x80 ? static_cast<char>(std::toupper(u)) : '_';
    }
    if (last_dot != std::string::npos) out[last_dot] = '.';
    if (!out.empty() && out.front() == '.') out.erase(0, 1);
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

std::size_t data_unit() {
    return kermit_data_room(framing(), true, framing().check_type);
}

void update_blocks() {
    mv_transfer_stats.bytes_transferred = kermit.source.acked;
    mv_transfer_stats.blocks_transferred = kermit_blocks(kermit.source.acked);
    mv_screen_dirty = true;
}

void stats_new_file() {
    const kermit_source& s = kermit.source;
    mv_transfer_stats.blocks_transferred = mv_transfer_stats.bytes_transferred =
        mv_transfer_stats.error_count = 0;
    mv_transfer_stats.bytes_total = s.size;
    mv_transfer_stats.blocks = kermit_blocks(s.size);
    set_transfer_filename(path_file_name(s.path));
    set_transfer_pathname(path_directory(s.path));
    set_transfer_message("%s", "");
    mv_transfer_stats.state = MV_TRANSFER_STATE_TRANSFER;
    mv_transfer_stats.file_start_time = clock_seconds();
    mv_screen_dirty = true;
    transfer_log_line("UPLOAD: sending file %s/%s, %llu bytes\n", mv_transfer_stats.pathname.c_str(),
                      mv_transfer_stats.filename.c_str(), static_cast<unsigned long long>(s.size));
}

// A file goes as text only when the user lets it and its first 1024 bytes are all 7-bit.
bool looks_like_text(int fd, bool& ok) {
    ok = true;
    if (mv_status.kermit_uploads_force_binary) return false;
    std::uint8_t head[1024];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n < 0) {
        ok = false;
        return false;
    }
    return std::none_of(head, head + n, [](std::uint8_t b) { return b & 0x80; });
}

// Opens upload entry `upload_index`; false after ending the transfer when it cannot be read.
bool open_source() {
    const file_info& entry = upload_file_list[kermit.upload_index];
    kermit_bytes chunk = std::move(kermit.source.chunk);
    kermit.source = {};
    kermit.source.chunk = std::move(chunk);
    kermit.source.chunk.clear();
    kermit_source& s = kermit.source;
    s.path = entry.name;
    s.size = entry.size;
    s.modtime = entry.modtime;
    s.fd.reset(::open(entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    bool ok = s.fd && ::fstat(s.fd.get(), &st) == 0;
    if (ok) {
        s.size = static_cast<std::uint64_t>(st.st_size);
        s.mode = st.st_mode & 0777;
        s.text_mode = looks_like_text(s.fd.get(), ok);
    }
    if (!ok) {
        kermit_fail("DISK I/O ERROR", "Disk I/O error");
        return false;
    }
    s.name = path_file_name(entry.name);
    if (mv_status.kermit_robust_filename) s.name = robust_name(s.name);
    stats_new_file();
    return true;
}

void send_control(std::uint8_t type, std::span<const std::uint8_t> data, int check_type = 0) {
    sent_packet& slot = kermit.sent.push(kermit.next_seq, type);
    kermit_framing unpadded = framing();
    unpadded.npad = 0;
    kermit_frame(kermit.next_seq, type, data, check_type ? check_type : unpadded.check_type, unpadded,
                 slot.frame);
    resend_frame(slot.frame);
    kermit.next_seq = (kermit.next_seq + 1) % 64;
    kermit.last_heard = clock_seconds();
}

void send_file_header() {
    kermit.state = KERMIT_SF;
    set_transfer_message("FILE HEADER");
    send_control('F', encoded_text(kermit.source.name));
}

void send_eot() {
    kermit.state = KERMIT_SB;
    set_transfer_message("SENDING EOT...");
    if (kermit.batch.whole == kermit.batch.ended)
        mv_transfer_stats.batch_bytes_transferred = mv_transfer_stats.batch_bytes_total;
    mv_screen_dirty = true;
    send_control('B', {});
}

// The end of the file. One that was stopped or refused is marked for the receiver to discard; one
// that a resume found at the receiver ends plainly, so that the receiver's copy stays as it is.
void send_eof() {
    kermit.state = KERMIT_SZ;
    const kermit_file_end end = kermit.source.end;
    static constexpr std::uint8_t discard[] = {'D'};
    if (end == kermit_file_end::skipped || end == kermit_file_end::refused) {
        if (end == kermit_file_end::skipped) set_transfer_message("SKIP FILE");
        send_control('Z', discard);
        return;
    }
    if (end == kermit_file_end::whole) set_transfer_message("EOF");
    send_control('Z', {});
}

void start_data() {
    kermit.state = KERMIT_SDW;
    set_transfer_message("DATA");
    kermit.sent.reset(kermit.agreed.streaming ? 1 : kermit.agreed.window);
}

// The next file of the batch, or the end of the batch.
void next_file() {
    close_source();
    if (kermit.upload_index >= upload_file_list.size()) {
        send_eot();
        return;
    }
    if (open_source()) send_file_header();
}

// The session log's word for each way a file can end; only the first is a file sent.
const char* log_word(kermit_file_end end) {
    switch (end) {
        case kermit_file_end::whole:
            return "UPLOAD FILE COMPLETE";
        case kermit_file_end::skipped:
            return "UPLOAD FILE SKIPPED";
        case kermit_file_end::refused:
            return "UPLOAD FILE REFUSED";
        case kermit_file_end::already_there:
            return "UPLOAD FILE NOT SENT, ALREADY WHOLE AT THE RECEIVER";
        case kermit_file_end::longer_there:
            return "UPLOAD FILE NOT SENT, THE RECEIVER'S FILE IS LONGER";
        case kermit_file_end::short_of_size:
            break;
    }
    return "UPLOAD FILE FAILED";
}

void finish_file() {
    kermit_source& s = kermit.source;
    const bool whole = s.end == kermit_file_end::whole;
    transfer_log_line("%s: protocol %s, filename %s, filesize %llu\n", log_word(s.end),
                      mv_transfer_stats.protocol_name.c_str(), mv_transfer_stats.filename.c_str(),
                      static_cast<unsigned long long>(s.size));
    kermit.batch.count(whole);
    if (whole) mv_transfer_stats.batch_bytes_transferred += s.size;
    mv_transfer_stats.state = MV_TRANSFER_STATE_FILE_DONE;
    mv_screen_dirty = true;
    kermit.skip_file = false;  // a request made once the file was out was too late for it
    ++kermit.upload_index;
    next_file();
}

// The file ends before its data: nothing of it is sent.
void end_unsent(kermit_file_end end, const char* message) {
    kermit.source.end = end;
    set_transfer_message("%s", message);
    send_eof();
}

void resume_at(std::uint64_t position) {
    kermit_source& s = kermit.source;
    position = std::min(position, s.size);
    if (::lseek(s.fd.get(), static_cast<off_t>(position), SEEK_SET) < 0) {
        kermit_fail("DISK I/O ERROR", "Disk I/O error");
        return;
    }
    s.position = s.acked = position;
    s.chunk.clear();
    s.chunk_begin = 0;
    update_blocks();
}

void attributes_answered(std::span<const std::uint8_t> answer) {
    const kermit_source& s = kermit.source;
    if (!answer.empty() && answer[0] == 'N') return end_unsent(kermit_file_end::refused, "FILE REFUSED");
    const auto position = s.resend_asked ? kermit_parse_resume_reply(answer) : std::nullopt;
    if (position && *position > s.size)
        return end_unsent(kermit_file_end::longer_there, "NOT SENT: THE RECEIVER'S FILE IS LONGER");
    if (position && *position > 0 && *position == s.size)
        return end_unsent(kermit_file_end::already_there, "NOT SENT: ALREADY WHOLE AT THE RECEIVER");
    if (position && *position > 0) {
        resume_at(*position);
        if (kermit.state == KERMIT_ABORT) return;
        set_transfer_message("RESUMING AT %llu", static_cast<unsigned long long>(*position));
        transfer_log_line("UPLOAD: resuming file %s at %llu bytes\n", mv_transfer_stats.filename.c_str(),
                          static_cast<unsigned long long>(*position));
    }
    start_data();
}

void send_attributes() {
    kermit.state = KERMIT_SA;
    set_transfer_message("ATTRIBUTES");
    kermit_source& s = kermit.source;
    // A text file's size at the receiver says nothing of where its copy stands, so it is never resent.
    s.resend_asked = kermit.agreed.resend && !s.text_mode;
    const kermit_bytes data =
        kermit_attribute_data(s.size, static_cast<std::time_t>(s.modtime), s.mode, s.text_mode,
                              s.resend_asked, kermit_data_room(framing(), false, framing().check_type));
    send_control('A', data);
}

void send_init_answered(std::span<const std::uint8_t> answer) {
    const auto theirs = kermit_parse_send_init(answer);
    if (!theirs) return;  // refused before the slot was freed
    kermit.agreed = kermit_negotiate(kermit.ours, *theirs, kermit.seven_bit);
    kermit.negotiated = true;
    if (upload_file_list.empty()) {
        send_eot();
        return;
    }
    send_file_header();
}

// The acknowledgement of the control packet outstanding.
void control_answered(std::uint8_t type, std::span<const std::uint8_t> answer) {
    switch (type) {
        case 'S':
            send_init_answered(answer);
            break;
        case 'F':
            kermit.agreed.attributes ? send_attributes() : start_data();
            break;
        case 'A':
            attributes_answered(answer);
            break;
        case 'Z':
            finish_file();
            break;
        case 'B':
            kermit_end_batch(true);
            break;
        default:
            break;
    }
}

void acknowledged(sent_packet& slot, std::span<const std::uint8_t> answer) {
    if (slot.type == 'S' && !kermit_parse_send_init(answer)) {
        // Parameters that cannot be used: the Send-Init goes again at the next timeout.
        kermit_fruitless_try("UNUSABLE ANSWER TO SEND-INIT");
        return;
    }
    // Each time the packet went out beyond the one now answered may bring one more ACK of it.
    kermit.echo_seq = slot.seq;
    kermit.echoes = std::max(slot.answers_due - 1, 0);
    if (slot.type != 'D') {
        const std::uint8_t type = slot.type;
        slot.acked = true;
        kermit.sent.slide();
        control_answered(type, answer);
        return;
    }
    slot.acked = true;
    // The receiver asks to stop this file ('X') or the whole batch ('Z').
    if (!answer.empty() && (answer[0] == 'X' || answer[0] == 'Z')) kermit.skip_file = true;
    if (auto position = kermit.sent.slide()) {
        kermit.source.acked = *position;
        update_blocks();
    }
}

// Sends a saved packet again; false when the output had no room for it (the other side asks again).
bool send_again(sent_packet& slot) {
    if (!resend_frame(slot.frame)) return false;
    kermit.sent.sent_again(slot);
    return true;
}

// The other side asks for `asked`, which went out after the oldest packet still unacknowledged had
// been sent again. Answers come in the order packets reached it, so had that copy arrived whole its
// ACK would have come first: it was damaged too, and a receiver asks only once for each gap it sees.
void resend_overlooked(int asked, std::uint64_t asked_sent_at) {
    sent_packet* oldest = kermit.sent.oldest_unacked();
    if (oldest && oldest->seq != asked && oldest->tries > 1 && oldest->sent_at < asked_sent_at)
        send_again(*oldest);
}

void negatively_acknowledged(int seq) {
    if (kermit.agreed.streaming && kermit.state == KERMIT_SDW) {
        kermit_fail("ERROR - NAK WHILE STREAMING", "NAK while streaming");
        return;
    }
    if (sent_packet* slot = kermit.sent.find(seq); slot && !slot->acked) {
        kermit_error_message("NAK - SEQ %u", static_cast<unsigned>(seq), true);
        const std::uint64_t sent_at = slot->sent_at;
        --slot->answers_due;
        send_again(*slot);
        resend_overlooked(seq, sent_at);
        return;
    }
    if (seq != kermit.next_seq || kermit.sent.empty() || kermit.state == KERMIT_S) return;
    // A NAK of the packet after the newest one sent. A receiver that takes one packet at a time has
    // that one; one with a window may ask for the next while it still lacks an older one, which then
    // goes again.
    if (kermit.sent.oldest().type != 'D') {
        acknowledged(kermit.sent.oldest(), {});
        return;
    }
    if (kermit.sent.capacity() > 1) {
        if (sent_packet* oldest = kermit.sent.oldest_unacked()) send_again(*oldest);
        return;
    }
    kermit.sent.acknowledge_all();
    if (auto position = kermit.sent.slide()) {
        kermit.source.acked = *position;
        update_blocks();
    }
}

// An ACK of a packet no longer in the window. A receiver that takes one packet at a time answers a
// damaged packet by repeating its last answer, the ACK of the packet before: the one outstanding
// goes again. A repeat that only answers a packet sent more than once is passed over.
void acknowledged_again(int seq) {
    if (seq == kermit.echo_seq && kermit.echoes > 0) {
        --kermit.echoes;
        return;
    }
    if (kermit.sent.count != 1) return;
    sent_packet& outstanding = kermit.sent.oldest();
    if (outstanding.acked || seq != (outstanding.seq + 63) % 64) return;
    --outstanding.answers_due;
    send_again(outstanding);
}

bool source_exhausted() {
    const kermit_source& s = kermit.source;
    return s.at_end && s.chunk_begin == s.chunk.size();
}

// Keeps enough file data in memory for the next packet; false after ending the transfer on a read error.
bool refill() {
    kermit_source& s = kermit.source;
    if (s.at_end || s.chunk.size() - s.chunk_begin >= CHUNK_REFILL) return true;
    s.chunk.erase(s.chunk.begin(), s.chunk.begin() + static_cast<long>(s.chunk_begin));
    s.chunk_begin = 0;
    const std::size_t have = s.chunk.size();
    s.chunk.resize(CHUNK_SIZE);
    ssize_t n;
    do n = ::read(s.fd.get(), s.chunk.data() + have, CHUNK_SIZE - have);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        s.chunk.resize(have);
        kermit_fail("DISK I/O ERROR", "Disk I/O error");
        return false;
    }
    s.chunk.resize(have + static_cast<std::size_t>(n));
    if (n == 0) s.at_end = true;
    return true;
}

// Frames the next data packet; false when there was no more data.
bool send_data_packet() {
    kermit_source& s = kermit.source;
    if (!refill()) return false;
    if (source_exhausted()) return false;
    kermit.data.clear();
    const std::span<const std::uint8_t> pending(s.chunk.data() + s.chunk_begin,
                                                s.chunk.size() - s.chunk_begin);
    const std::size_t taken = kermit_encode_data(pending, framing(), s.text_mode, data_unit(), kermit.data);
    if (taken == 0) return false;
    s.chunk_begin += taken;
    s.position += taken;
    mv_transfer_stats.block_size = kermit.data.size();
    if (kermit.agreed.streaming) {
        send_packet(kermit.next_seq, 'D', kermit.data);
        s.acked = s.position;
        update_blocks();
    } else {
        sent_packet& slot = kermit.sent.push(kermit.next_seq, 'D');
        slot.end_position = s.position;
        kermit_framing unpadded = framing();
        unpadded.npad = 0;
        kermit_frame(kermit.next_seq, 'D', kermit.data, unpadded.check_type, unpadded, slot.frame);
        resend_frame(slot.frame);
    }
    kermit.next_seq = (kermit.next_seq + 1) % 64;
    kermit.last_heard = clock_seconds();
    return true;
}

}  // namespace

bool sender_begin() {
    kermit.state = KERMIT_S;
    if (upload_file_list.empty()) return true;
    return open_source();
}

void sender_handle(const kermit_packet& packet) {
    switch (packet.type) {
        case 'Y':
            if (sent_packet* slot = kermit.sent.find(packet.seq))
                acknowledged(*slot, packet.data);
            else if (kermit.state == KERMIT_SDW && !packet.data.empty() &&
                     (packet.data[0] == 'X' || packet.data[0] == 'Z'))
                kermit.skip_file = true;  // a streaming receiver asks to stop the file
            else
                acknowledged_again(packet.seq);
            break;
        case 'N':
            negatively_acknowledged(packet.seq);
            break;
        case 'E':
            set_transfer_message("%.*s", static_cast<int>(std::min<std::size_t>(packet.data.size(), 127)),
                                 reinterpret_cast<const char*>(packet.data.data()));
            kermit.state = KERMIT_ABORT;
            stop_file_transfer(MV_TRANSFER_STATE_ABORT);
            break;
        default:
            kermit_fail("PACKET SEQUENCE ERROR", "Wrong packet in sequence");
            break;
    }
}

void sender_fill() {
    if (kermit.state == KERMIT_S && kermit.sent.empty() && output_room() >= packet_need()) {
        set_transfer_message("SENDING SEND-INIT...");
        send_control('S', kermit_send_init_data(kermit.ours), 1);
        return;
    }
    while (kermit.state == KERMIT_SDW && output_room() >= packet_need()) {
        kermit_source& s = kermit.source;
        if (kermit.skip_file) {
            kermit.skip_file = false;
            s.end = kermit_file_end::skipped;
        }
        const bool more = s.sending_data();
        if (more && !kermit.sent.full() && send_data_packet()) continue;
        if (kermit.state != KERMIT_SDW) return;
        if (more && (kermit.sent.full() || !source_exhausted())) return;
        if (!kermit.sent.empty()) return;  // the end waits for the last data to be acknowledged
        send_eof();
    }
}

void sender_timeout() {
    if (sent_packet* slot = kermit.sent.oldest_unacked()) send_again(*slot);
}

void close_source() {
    kermit.source.fd.reset();
}
