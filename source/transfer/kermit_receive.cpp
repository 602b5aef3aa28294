// The Kermit receiver: answers the Send-Init, then takes each file's header, attributes, data and end
// into the download directory, until the end of the batch. Packets are passed on in sequence order;
// with windows, those that come ahead of a lost one wait in the input window.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/states.h"
#include "core/status.h"
#include "platform/clock.h"
#include "transfer/kermit_engine.h"
#include "transfer/transfer.h"

namespace {

bool streaming() {
    return kermit.agreed.streaming;
}

// Sends an answer and keeps it, so that a repeated packet gets the same answer again.
void answer(int seq, std::span<const std::uint8_t> data, int check_type = 0) {
    send_packet(seq, 'Y', data, check_type);
    kermit.window.answers[static_cast<std::size_t>(seq)] = kermit.frame;
    kermit.window.answered[static_cast<std::size_t>(seq)] = true;
}

void nak(int seq) {
    kermit_error_message("NAK - SEQ %u", static_cast<unsigned>(seq), true);
    send_packet(seq, 'N', {});
}

void stats_new_file(std::uint64_t size) {
    const kermit_target& t = kermit.target;
    mv_transfer_stats.blocks_transferred = mv_transfer_stats.error_count = 0;
    mv_transfer_stats.bytes_transferred = t.file.size;
    mv_transfer_stats.bytes_total = size;
    mv_transfer_stats.blocks = kermit_blocks(size);
    set_transfer_filename(t.file.name);
    set_transfer_pathname(kermit.directory);
    mv_transfer_stats.state = MV_TRANSFER_STATE_TRANSFER;
    mv_transfer_stats.file_start_time = clock_seconds();
    mv_screen_dirty = true;
    transfer_log_line("DOWNLOAD: receiving file %s/%s, %llu bytes\n", kermit.directory.c_str(),
                      t.file.name.c_str(), static_cast<unsigned long long>(size));
}

void update_blocks() {
    const std::uint64_t done = kermit.target.file.size;
    mv_transfer_stats.bytes_transferred = done;
    mv_transfer_stats.blocks_transferred = kermit_blocks(done);
    mv_screen_dirty = true;
}

// The name as the sender's header gives it, made one plain name of the download directory. A name
// in capitals alone comes from a system without case and is stored in lowercase.
std::string local_name(std::span<const std::uint8_t> header) {
    std::string name(header.begin(), header.end());
    if (std::none_of(name.begin(), name.end(),
                     [](char c) { return std::islower(static_cast<unsigned char>(c)); }))
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    name = plain_received_name(name);
    return name.empty() ? "unnamed" : name;
}

// Opens the file for the attribute packet (or, without one, the first data); the answer to send.
kermit_bytes open_target() {
    kermit_target& t = kermit.target;
    const kermit_attributes& a = t.attributes;
    t.opened = true;
    t.text_mode = a.text && mv_status.kermit_downloads_convert_text;
    // A resume is taken only when this side offered it (the user's option): otherwise a sender's
    // request to continue an existing file would append to whatever file has that name.
    const bool resend = a.resend && kermit.agreed.resend;
    if (resend && a.text) {
        // A text file's size on this side says nothing of where the sender's copy stands.
        t.refused = true;
        return {'N', '+'};
    }
    std::string error;
    const auto existing = look_up_received(kermit.directory, t.name, error);
    if (!existing) {
        kermit_fail("DISK I/O ERROR", "Disk I/O error");
        return {};
    }
    // Only a sender that asks to resume gets a file continued; any other existing name is kept
    // and the download takes a new one.
    const bool resume =
        resend && existing->exists && existing->regular && (!a.size || existing->size <= *a.size);
    const bool opened = resume ? open_received_for_resume(t.file, kermit.directory, t.name, error)
                               : create_received_file(t.file, kermit.directory, t.name, error);
    if (!opened) {
        set_transfer_message("CANNOT CREATE FILE");
        kermit_fail(nullptr, "Disk I/O error: cannot create file");
        return {};
    }
    stats_new_file(a.size.value_or(a.size_k * 1024));
    if (resume) {
        t.resumed_at = t.file.size;
        set_transfer_message("RESUMING AT %llu", static_cast<unsigned long long>(t.file.size));
    }
    if (resend) return kermit_resume_reply(t.file.size);
    return {'Y'};
}

void file_header(int seq, std::span<const std::uint8_t> data) {
    kermit.target = {};
    kermit.target.name = local_name(data);
    set_transfer_message("FILE HEADER");
    answer(seq, encoded_text(kermit.target.name));
    set_transfer_message("WAITING FOR ATTRIBUTES OR FILE DATA...");
    kermit.state = KERMIT_RDW;
}

void attributes(int seq, std::span<const std::uint8_t> data) {
    set_transfer_message("ATTRIBUTES");
    bool trailing = false;
    auto parsed = kermit_parse_attributes(data, trailing);
    if (!parsed) {
        kermit_fail(trailing ? "ERROR PARSING ATTRIBUTE PACKET" : "ERROR PARSING PACKET",
                    "Error parsing packet");
        return;
    }
    kermit.target.attributes = *parsed;
    if (kermit.target.opened) {
        answer(seq, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("Y"), 1));
        return;
    }
    const kermit_bytes reply = open_target();
    if (kermit.state != KERMIT_ABORT) answer(seq, reply);
}

void file_data(int seq, std::span<const std::uint8_t> data) {
    kermit_target& t = kermit.target;
    if (!t.opened) open_target();
    if (kermit.state == KERMIT_ABORT) return;
    if (!t.data_seen) {
        t.data_seen = true;
        set_transfer_message("DATA");
    }
    if (t.file.is_open()) {
        std::string error;
        if (!write_received(t.file, data, error)) {
            set_transfer_message("%s", error.c_str());
            kermit_fail(nullptr, "Disk I/O error");
            return;
        }
        update_blocks();
    }
    if (kermit.skip_file) {
        kermit.skip_file = false;
        static constexpr std::uint8_t stop[] = {'X'};
        answer(seq, stop);
    } else if (!streaming() && !kermit.window.answered[static_cast<std::size_t>(seq)]) {
        answer(seq, {});  // packets filed ahead of a gap were answered as they came
    }
}

// How the file now at its end came out, with the window's message and the session log's words.
struct file_verdict {
    kermit_file_end end;
    const char* message;
    const char* log;
};

file_verdict judge_file(bool discarded) {
    const kermit_target& t = kermit.target;
    const kermit_attributes& a = t.attributes;
    if (t.refused) return {kermit_file_end::refused, "FILE REFUSED", "DOWNLOAD FILE REFUSED"};
    if (discarded) return {kermit_file_end::skipped, "SKIP FILE", "DOWNLOAD FILE COMPLETE (PARTIAL)"};
    // A text file may change length as its line ends are converted; a binary one must match.
    if (!a.text && a.size && t.file.size != *a.size)
        return {kermit_file_end::short_of_size, "ERROR - FILE SIZE DOES NOT MATCH ITS ATTRIBUTES",
                "DOWNLOAD FILE INCOMPLETE"};
    return {kermit_file_end::whole, "EOF", "DOWNLOAD FILE COMPLETE"};
}

void end_of_file(int seq, std::span<const std::uint8_t> data) {
    kermit_target& t = kermit.target;
    const bool discarded = !data.empty() && data[0] == 'D';
    if (!t.opened && !discarded) open_target();
    if (kermit.state == KERMIT_ABORT) return;
    const file_verdict verdict = judge_file(discarded);
    if (t.file.is_open()) {
        std::string error;
        if (!finish_received(t.file, error, t.attributes.modified.value_or(clock_seconds()))) {
            set_transfer_message("%s", error.c_str());
            kermit_fail(nullptr, "Disk I/O error");
            return;
        }
    }
    // A file refused or stopped before anything was stored has only the name of the sender's header.
    const std::string& name = t.file.name.empty() ? t.name : t.file.name;
    transfer_log_line("%s: protocol %s, filename %s, filesize %llu\n", verdict.log,
                      mv_transfer_stats.protocol_name.c_str(), name.c_str(),
                      static_cast<unsigned long long>(t.file.size));
    const bool whole = verdict.end == kermit_file_end::whole;
    kermit.batch.count(whole);
    set_transfer_message("%s", whole ? "WAITING FOR FILE HEADER..." : verdict.message);
    kermit.skip_file = false;  // a request made once the file was in was too late for it
    mv_transfer_stats.state = MV_TRANSFER_STATE_FILE_DONE;
    mv_screen_dirty = true;
    answer(seq, {});
    kermit.state = KERMIT_RF;
}

void end_of_batch(int seq) {
    set_transfer_message("END OF TRANSMISSION");
    answer(seq, {});
    kermit_end_batch(false);
}

void send_init(const kermit_packet& packet) {
    const auto theirs = kermit_parse_send_init(packet.data);
    if (!theirs) {
        // Not answered: the sender tries again after its timeout or this side's NAK.
        kermit_fruitless_try("UNUSABLE SEND-INIT");
        return;
    }
    set_transfer_message("ACK SEND-INIT");
    kermit.agreed = kermit_negotiate(kermit.ours, *theirs, kermit.seven_bit);
    kermit.negotiated = true;
    kermit.window.reset(streaming() ? 1 : kermit.agreed.window, (packet.seq + 1) % 64);
    answer(packet.seq, kermit_send_init_data(kermit_answer_parameters(kermit.ours, kermit.agreed)), 1);
    set_transfer_message("WAITING FOR FILE HEADER...");
    kermit.state = KERMIT_RF;
}

// One packet in sequence order.
void take_in_order(int seq, std::uint8_t type, std::span<const std::uint8_t> data) {
    if (kermit.state == KERMIT_RF && type == 'F') return file_header(seq, data);
    if (kermit.state == KERMIT_RF && type == 'B') return end_of_batch(seq);
    if (kermit.state == KERMIT_RDW && type == 'A') return attributes(seq, data);
    if (kermit.state == KERMIT_RDW && type == 'D') return file_data(seq, data);
    if (kermit.state == KERMIT_RDW && type == 'Z') return end_of_file(seq, data);
    kermit_fail("PACKET SEQUENCE ERROR", "Wrong packet in sequence");
}

// Unquotes a packet's data into its window slot; false after ending the transfer on a bad field.
bool hold(const kermit_packet& packet) {
    held_packet& slot = kermit.window.slot(packet.seq);
    kermit.window.answered[static_cast<std::size_t>(packet.seq)] = false;
    slot.data.clear();
    slot.type = packet.type;
    slot.received = true;
    if (packet.type == 'A') {
        slot.data.assign(packet.data.begin(), packet.data.end());
        return true;
    }
    const bool strip_cr = packet.type == 'D' && kermit.target.text_mode;
    if (kermit_decode_data(packet.data, framing(), strip_cr, slot.data)) return true;
    slot.received = false;
    receiver_damaged();
    return false;
}

// Passes on every packet that is now in order.
void drain() {
    input_window& w = kermit.window;
    while (kermit.state != KERMIT_ABORT && kermit.state != KERMIT_COMPLETE && w.slot(w.expected).received) {
        const int seq = w.expected;
        held_packet& slot = w.slot(seq);
        take_in_order(seq, slot.type, slot.data);
        w.advance();
    }
}

// A packet ahead of the one expected: the ones between were lost and are asked for once each.
void ahead(const kermit_packet& packet) {
    input_window& w = kermit.window;
    if (w.slot(packet.seq).received) {
        if (packet.type == 'D') answer(packet.seq, {});
        return;
    }
    if (!hold(packet)) return;
    // Only a packet beyond the newest one seen opens a new gap; others fill an old one.
    const bool beyond = w.newest < 0 || !w.ahead(w.newest) ||
                        seq_distance(w.expected, packet.seq) > seq_distance(w.expected, w.newest);
    if (beyond) {
        const int from = (w.newest >= 0 && w.ahead(w.newest)) ? (w.newest + 1) % 64 : w.expected;
        for (int seq = from; seq != packet.seq; seq = (seq + 1) % 64)
            if (!w.slot(seq).received && output_room() >= 2 * packet_need()) nak(seq);
        w.newest = packet.seq;
    }
    if (packet.type == 'D') answer(packet.seq, {});
}

}  // namespace

void receiver_begin() {
    kermit.state = KERMIT_R;
    kermit.directory = mv_transfer_path;
    mv_transfer_stats.bytes_total = 0;
    set_transfer_filename("");
    set_transfer_pathname(kermit.directory);
    set_transfer_message("WAITING FOR SEND-INIT...");
}

void receiver_handle(const kermit_packet& packet) {
    if (packet.type == 'E') {
        set_transfer_message("%.*s", static_cast<int>(std::min<std::size_t>(packet.data.size(), 127)),
                             reinterpret_cast<const char*>(packet.data.data()));
        kermit.state = KERMIT_ABORT;
        stop_file_transfer(MV_TRANSFER_STATE_ABORT);
        return;
    }
    if (kermit.state == KERMIT_R) {
        if (packet.type == 'S') send_init(packet);
        return;
    }
    // The window shows the data field's length, as the sender's does.
    if (packet.type == 'D') mv_transfer_stats.block_size = packet.data.size();
    input_window& w = kermit.window;
    if (w.in_order(packet.seq)) {
        if (hold(packet)) drain();
    } else if (w.ahead(packet.seq) && !streaming()) {
        ahead(packet);
    } else if (w.behind(packet.seq) && w.answered[static_cast<std::size_t>(packet.seq)]) {
        resend_frame(w.answers[static_cast<std::size_t>(packet.seq)]);
    }
}

void receiver_damaged() {
    if (kermit.state == KERMIT_R || kermit.window.size == 1) nak(kermit.window.expected);
}

void receiver_timeout() {
    nak(kermit.window.expected);
}

void close_target() {
    abandon_received(kermit.target.file);
}
