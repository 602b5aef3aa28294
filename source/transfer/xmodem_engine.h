// The state that the Xmodem/Ymodem receiver and sender share. Only the xmodem_* modules include this.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/received_file.h"
#include "transfer/xmodem.h"

namespace xmodem {

constexpr std::uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18, SUB = 0x1A;

enum class xstate {
    INIT,
    PURGE_INPUT,
    VERIFY_FIRST_BLOCK,
    BLOCK,
    LAST_BLOCK,
    EOT,
    COMPLETE,
    ABORT,
    YMODEM_BLOCK0,
    YMODEM_BLOCK0_ACK,
    YMODEM_WAIT_C,
};

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct engine {
    xstate state = xstate::ABORT;
    xstate saved_state = xstate::BLOCK;  // where a purge returns to
    xmodem_flavor flavor = X_NORMAL;
    bool sending = false;
    bool ymodem = false;
    std::uint8_t first_byte = 0;

    std::vector<std::uint8_t> block;  // the block in hand
    std::uint8_t sequence = 1;        // the block number expected or sent next, modulo 256
    std::uint64_t block_number = 1;   // for messages, from 1
    int can_run = 0;
    int error_run = 0;  // errors since the last good block

    std::int64_t timeout_start = 0;  // milliseconds
    int timeout_count = 0;
    int timeout_limit = 10;
    bool awaiting_first = true;  // no block taken yet

    // Receiving.
    received_file file;
    std::string download_directory;
    bool header_received = false;
    std::optional<std::uint64_t> announced_size;
    std::int64_t announced_time = 0;
    std::uint64_t written = 0;        // data bytes written to the file
    std::uint64_t pending_sub = 0;    // padding held back: it is written only if data follows it
    int files_done = 0;               // files of this batch received whole
    bool noise_seen = false;          // bytes that began no block came since the last one
    bool eot_refused = false;         // a first EOT has been answered with NAK
    bool purge_asks = true;           // the purge ends in a NAK (none has asked for the block yet)
    std::vector<std::uint8_t> aside;  // /G, between files: what came that began no block (the shell's)

    // Sending.
    std::vector<file_info> files;
    std::size_t file_index = 0;
    std::unique_ptr<std::FILE, file_closer> upload;
    std::string upload_path;
    bool last_block_sent = false;
    bool receiver_gone = false;  // text came in place of the answer to EOT
    // A later file of the batch cannot be opened: the cancel answers the receiver's next request,
    // since a receiver that has just acknowledged may throw away what came before it asks.
    bool cancel_when_asked = false;

    // Both directions: bytes at the end of the input that came after the end, the shell's.
    std::size_t left_over = 0;
};

extern engine xm;

constexpr int error_limit = 15;

bool uses_crc(xmodem_flavor flavor);
bool one_k(xmodem_flavor flavor);      // 1024-byte blocks allowed
bool streaming(xmodem_flavor flavor);  // the /G flavours: no acknowledgements
void send_bytes(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes);
void reset_timer();
// True when the wait has run out (counted; at the limit the transfer ends).
bool check_timeout(std::vector<std::uint8_t>& out);
void xmodem_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void abort_with(const char* message, std::vector<std::uint8_t>* out);
void xmodem_success();
void fallback_to_checksum();
void count_block(std::uint64_t size);
void new_file_stats(const std::string& name, const std::string& directory, std::uint64_t size);
std::uint16_t block_crc(const std::uint8_t* data, std::size_t n);

void receive(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);
void send(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);
// A receiver that ends may lose its last answer as it gives the line back, and the shell behind it
// talks instead: true when `input` holds a byte that no receiver sends.
bool receiver_has_ended(std::span<const std::uint8_t> input);
bool ymodem_next_file();

}  // namespace xmodem
