// Drives the Kermit engine with what another side might send: well-framed packets of any type,
// sequence and data (so that the fuzzer gets past the checks), raw bytes between them, and time that
// jumps. The first byte chooses receiving or sending and the options that shape the exchange.
//
// Whatever the engine calls a file received or sent whole must be what the other side sent or got:
// as a sender the fuzzer sends, besides any data, records that tell their own sequence, and the
// file the engine keeps must be those records in order; as a receiver it gathers the engine's data
// packets, and a file the engine calls sent must have reached it, from where it answered that it
// resumes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/status.h"
#include "fuzz_scratch.h"
#include "platform/files.h"
#include "transfer/kermit_engine.h"
#include "transfer/kermit_packet.h"
#include "transfer/kermit_params.h"
#include "transfer_harness.h"

namespace {

constexpr std::size_t RECORD = 20;

// The data of a record for sequence `seq`: letters only, which no framing prefixes.
std::string record(int seq) {
    std::string r(RECORD, 'A');
    r[0] = static_cast<char>('A' + seq / 26);
    r[1] = static_cast<char>('A' + seq % 26);
    for (std::size_t i = 2; i < RECORD; ++i) r[i] = static_cast<char>('A' + (seq * 7 + i) % 26);
    return r;
}

// As the other side's sender: a file the engine received whole holds, from where it resumed, the
// records sent for it in sequence order, ending just before its Z. Between its header and its Z a
// receiver takes only data and attribute packets, and attributes may come after data too, so a
// sequence number with no record in the file must be one an A packet was sent under. Only runs whose
// data packets were all records are judged, and only while the engine waits for the next file, so
// that the file just ended is still the one it holds.
struct sent_side {
    bool tainted = false;  // data other than records has been sent
    std::size_t whole = 0;
    bool attributes_at[64] = {};  // sequence numbers an A packet went under since the last file ended

    void check() {
        if (kermit.batch.whole == whole) return;
        const bool one = kermit.batch.whole == whole + 1;
        whole = kermit.batch.whole;
        bool attributes[64];
        std::copy(std::begin(attributes_at), std::end(attributes_at), attributes);
        std::fill(std::begin(attributes_at), std::end(attributes_at), false);
        if (!one || tainted || kermit.state != KERMIT_RF) return;
        const kermit_target& t = kermit.target;
        const std::string kept = read_file(t.file.path()).value_or("");
        if (kept.size() < t.resumed_at) fuzz_fail("a resumed file lost what it held");
        if (t.file.name == "a" && kept.substr(0, t.resumed_at) != resumable_text().substr(0, t.resumed_at))
            fuzz_fail("a resumed file's first part changed");
        const std::string data = kept.substr(t.resumed_at);
        if (data.size() % RECORD != 0) fuzz_fail("a file received whole is not whole records");
        // Back from the Z, one packet at a time: the file's last record not yet matched, or an A.
        int seq = (kermit.window.expected + 63) % 64;
        for (std::size_t n = data.size() / RECORD, passed = 0; n > 0;) {
            seq = (seq + 63) % 64;
            if (data.compare((n - 1) * RECORD, RECORD, record(seq)) == 0) {
                --n;
                passed = 0;
            } else if (!attributes[seq] || ++passed == 64) {
                fuzz_fail("a file received whole is not the records sent, in order");
            }
        }
    }
};

// As the other side's receiver: the data packets of the file the engine is sending, new ones in
// sequence order and those sent again unchanged. Runs with raw bytes among the answers are not
// judged: what the engine made of them is not known here.
struct received_side {
    std::vector<std::uint8_t> pending;  // what the engine sent, not yet cut into packets
    std::string data;                   // this file's data as it came
    std::string by_seq[64];
    int last_new = -1;
    int attributes_seq = -1;
    std::optional<std::uint64_t> resume_asked;
    bool small = false;  // the file being sent is the second of the batch
    bool tainted = false;
    std::size_t whole = 0;

    void take(const std::vector<std::uint8_t>& sent) {
        pending.insert(pending.end(), sent.begin(), sent.end());
        kermit_framing f = framing();
        f.their_qctl = f.qctl;  // read as the engine wrote it
        while (!pending.empty()) {
            kermit_scan s = kermit_find_packet(pending, f);
            if (s.result == kermit_scan_result::bad) {
                kermit_framing type1 = f;
                type1.check_type = 1;
                s = kermit_find_packet(pending, type1);
            }
            if (s.result == kermit_scan_result::incomplete) return;
            if (s.result != kermit_scan_result::good) {
                pending.erase(pending.begin(),
                              pending.begin() + static_cast<long>(std::max<std::size_t>(s.consumed, 1)));
                continue;
            }
            packet(s.packet, f);
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(s.consumed));
        }
    }

    void packet(const kermit_packet& p, const kermit_framing& f) {
        if (p.type == 'F') {
            data.clear();
            for (std::string& d : by_seq) d.clear();
            last_new = p.seq;
            resume_asked.reset();
            kermit_bytes name;
            kermit_decode_data(p.data, f, false, name);
            small = !name.empty() && (name[0] == 's' || name[0] == 'S');
        } else if (p.type == 'A') {
            last_new = attributes_seq = p.seq;
        } else if (p.type == 'D') {
            kermit_bytes plain;
            if (!kermit_decode_data(p.data, f, false, plain)) fuzz_fail("a data packet sent cannot be read");
            const std::string bytes(plain.begin(), plain.end());
            if (p.seq == (last_new + 1) % 64) {
                last_new = p.seq;
                by_seq[p.seq] = bytes;
                data += bytes;
            } else if (by_seq[p.seq] != bytes) {
                fuzz_fail("a data packet sent again differs");
            }
        }
    }

    // The fuzzer's answer to the engine's A packet, which the engine takes while it waits for one.
    // Once the two sides have agreed on RESEND, an answer with a length is the receiver's word that
    // it holds that much of the file and writes what follows after it, whether or not the A packet
    // had room to ask: the data must go on from there.
    void answered(int seq, std::span<const std::uint8_t> reply) {
        if (kermit.state != KERMIT_SA || seq != attributes_seq) return;
        resume_asked = kermit.agreed.resend ? kermit_parse_resume_reply(reply) : std::nullopt;
    }

    void check() {
        if (kermit.batch.whole == whole) return;
        const bool one = kermit.batch.whole == whole + 1;
        whole = kermit.batch.whole;
        if (!one || tainted) return;
        const auto& tree = transfer_scratch();
        const std::string content = read_file(small ? tree.small : tree.upload).value_or("");
        std::uint64_t from = resume_asked.value_or(0);
        if (from >= content.size()) from = 0;
        if (data != content.substr(from)) fuzz_fail("a file called sent is not what reached the receiver");
    }
};

// Well-formed parameters with attributes and RESEND, and by `flags` windows, long packets and
// streaming: the exchange that reaches resuming in both directions.
kermit_bytes usable_send_init(std::uint8_t flags) {
    kermit_parameters p = kermit_local_parameters(false, flags & 1, flags & 2, true);
    p.windows = flags & 4;
    p.maxl = 94;
    return kermit_send_init_data(p);
}

// The sequence number of the last packet in what the engine sent: the byte after its mark and length.
std::uint8_t sequence_of_last(const std::vector<std::uint8_t>& sent, std::uint8_t otherwise) {
    for (std::size_t i = sent.size(); i-- > 0;)
        if (sent[i] == 0x01 && i + 2 < sent.size()) return static_cast<std::uint8_t>((sent[i + 2] - 32) % 64);
    return otherwise;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool sending = data[0] & 1;
    mv_status.kermit_streaming = data[0] & 2;
    mv_status.kermit_long_packets = data[0] & 4;
    mv_status.kermit_resend = data[0] & 8;
    mv_status.kermit_robust_filename = data[0] & 16;
    mv_status.kermit_downloads_convert_text = data[0] & 32;
    begin_fuzz_transfer(MV_PROTOCOL_KERMIT, sending);

    kermit_framing framing;
    framing.long_max = KERMIT_LONG_MAX;
    std::vector<std::uint8_t> input, sent;
    std::uint8_t last_sent = 0;
    sent_side as_sender;
    received_side as_receiver;
    std::size_t at = 1;
    while (at + 3 <= size && transfer_running()) {
        const std::uint8_t kind = data[at], length = data[at + 2];
        std::uint8_t seq = data[at + 1];
        at += 3;
        const std::size_t n = std::min<std::size_t>(length, size - at);
        std::span<const std::uint8_t> body(data + at, n);
        at += n;
        if (kind & 0x80) {
            input.insert(input.end(), body.begin(), body.end());  // raw bytes, damaged or not
            as_sender.tainted = as_receiver.tainted = true;
        } else {
            // In turn: the packet the engine sent last is answered, or the one it waits for is sent.
            if (kind & 0x20) seq = static_cast<std::uint8_t>(sending ? last_sent : last_sent + 1);
            const int pick = (kind & 0x1f) % 16;
            std::uint8_t type = pick < 14 ? "SYNDFZBEAIXRTQ"[pick] : pick == 14 ? 'Y' : (sending ? 'Y' : 'S');
            kermit_bytes made;
            if (pick == 14) {
                made = kermit_resume_reply(n > 0 ? body[0] * 40u : 0);  // a resume at the receiver
            } else if (pick == 15) {
                made = usable_send_init(n > 0 ? body[0] : 0);
                seq = 0;
            } else if (type == 'D' && !sending && n > 0 && (body[0] & 1)) {
                const std::string r = record(seq % 64);
                made.assign(r.begin(), r.end());
            }
            if (!made.empty()) body = made;
            if (type == 'D' && !sending && made.empty()) as_sender.tainted = true;
            if (type == 'A' && !sending) as_sender.attributes_at[seq % 64] = true;
            if (type == 'Y' && sending) as_receiver.answered(seq % 64, body);
            if (type == 'S' || (type == 'Y' && seq % 64 == 0))
                framing.check_type =
                    body.size() > 7 && (body[7] == '2' || body[7] == '3') ? body[7] - '0' : 1;
            if (pick == 15) framing.check_type = 3;
            kermit_frame(seq % 64, type, body,
                         type == 'S' || (type == 'Y' && seq % 64 == 0) ? 1 : framing.check_type, framing,
                         input);
        }
        if (kind & 0x40) advance_fuzz_clock(6);
        sent.clear();
        pump_fuzz_transfer(input, &sent);
        last_sent = sequence_of_last(sent, last_sent);
        if (sending) {
            // The file just called sent was sent before this pass, which may begin the next one.
            as_receiver.check();
            as_receiver.take(sent);
        } else {
            as_sender.check();
        }
    }
    end_fuzz_transfer();
    return 0;
}
