// The Kermit parameter exchange (the Send-Init packet and its answer) and the file attribute packet.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>

#include "transfer/kermit_packet.h"

// One side's offer, as this side makes it or as the other side's Send-Init gives it. A prefix field
// holds the character as it travels; a blank means "none".
struct kermit_parameters {
    int maxl = 80;
    int time = 5;
    int npad = 0;
    std::uint8_t padc = 0;
    std::uint8_t eol = '\r';
    std::uint8_t qctl = '#';
    std::uint8_t qbin = ' ';
    std::uint8_t chkt = '1';
    std::uint8_t rept = ' ';
    bool resend = false;
    bool attributes = false;
    bool windows = false;
    bool long_packets = false;
    int window = 0;
    int long_max = 0;  // the extended maximum, in effect only with long_packets
    bool streaming = false;
};

// What the exchange settled on, for both directions.
struct kermit_agreement {
    kermit_framing framing;
    int window = 1;  // packets in flight; 1 is stop-and-wait
    bool streaming = false;
    bool attributes = false;
    bool resend = false;  // both sides can resume an interrupted file
};

// This side's offer. RESEND is offered only when `resend` is on: Kermit cannot tell whether the part
// a receiver holds is the start of the same file, so a resume is only for a transfer the user knows
// was cut short.
kermit_parameters kermit_local_parameters(bool seven_bit, bool long_packets, bool streaming, bool resend);

// The Send-Init data field for `offer` (sent unquoted).
kermit_bytes kermit_send_init_data(const kermit_parameters& offer);

// Reads the other side's Send-Init (or the answer to ours). Nullopt when it is unusable.
std::optional<kermit_parameters> kermit_parse_send_init(std::span<const std::uint8_t> data);

// Combines the two offers.
kermit_agreement kermit_negotiate(const kermit_parameters& ours, const kermit_parameters& theirs,
                                  bool seven_bit);

// What this side answers to a Send-Init: the agreed values, with this side's own padding, EOL and
// control prefix.
kermit_parameters kermit_answer_parameters(const kermit_parameters& ours, const kermit_agreement& agreed);

// How a received file is to be stored when its name exists.
enum kermit_access { K_ACCESS_NEW = 0, K_ACCESS_SUPERSEDE = 1, K_ACCESS_APPEND = 2, K_ACCESS_WARN = 3 };

// What the sender says about one file.
struct kermit_attributes {
    std::optional<std::uint64_t> size;  // exact size in bytes
    std::uint64_t size_k = 0;           // size in K, when no exact size came
    bool text = false;
    std::optional<std::time_t> modified;
    kermit_access access = K_ACCESS_WARN;
    bool resend = false;  // the sender asks to resume an interrupted copy
};

// The attribute packet's data for a file about to be sent, at most `room` bytes long (whole
// attributes only). `resend` asks the receiver to resume.
kermit_bytes kermit_attribute_data(std::uint64_t size, std::time_t modified, unsigned mode, bool text,
                                   bool resend, std::size_t room);

// Reads a received attribute packet. Nullopt when it is malformed; `trailing` tells the case of one
// stray byte at its end.
std::optional<kermit_attributes> kermit_parse_attributes(std::span<const std::uint8_t> data, bool& trailing);

// The receiver's answer that resumes a file at `position` ("1", the digit count, the digits).
kermit_bytes kermit_resume_reply(std::uint64_t position);

// The position a sender resumes at, from the answer to its attribute packet; nullopt for any other
// answer.
std::optional<std::uint64_t> kermit_parse_resume_reply(std::span<const std::uint8_t> data);
