// The transfer framework: the one record of the running transfer, the choice of engine, the pump that
// the main loop calls on every pass, and the start and end of a transfer with their session-log lines.
//
// Engines never touch the connection. On every pass the main loop hands protocol_process_data the bytes
// received (`input`) and the output buffer with the count it already holds (`output`, `output_n`); an
// engine appends what it sends after that count and raises it, and leaves the buffer as it is when it
// has nothing to send. `remaining` tells the main loop how many bytes at the end of `input` were not
// consumed; it keeps them and calls again until a call appends nothing, then writes the buffer. The
// pump is called also when nothing arrived, so that timeouts run: every wait reads platform/clock.h.
// A pass that appended bytes may have more to send as soon as there is room, so the wait after it
// ends when the connection can take bytes again, not only when bytes arrive.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum transfer_protocol : int {
    MV_PROTOCOL_ASCII = 0,
    MV_PROTOCOL_KERMIT = 1,
    MV_PROTOCOL_XMODEM = 2,
    MV_PROTOCOL_XMODEM_CRC = 3,
    MV_PROTOCOL_XMODEM_RELAXED = 4,
    MV_PROTOCOL_XMODEM_1K = 5,
    MV_PROTOCOL_YMODEM = 6,
    MV_PROTOCOL_ZMODEM = 7,
    MV_PROTOCOL_XMODEM_1K_G = 8,
    MV_PROTOCOL_YMODEM_G = 9,
};
constexpr int MV_PROTOCOL_COUNT = 10;

enum transfer_state : int {
    MV_TRANSFER_STATE_INIT = 0,
    MV_TRANSFER_STATE_TRANSFER = 2,
    MV_TRANSFER_STATE_FILE_DONE = 3,
    MV_TRANSFER_STATE_ABORT = 4,
    MV_TRANSFER_STATE_END = 5,
};

// What the transfer window shows. Counters and times are 64-bit so that large files neither wrap
// the figures nor the percentages worked out from them.
struct transfer_stats {
    transfer_state state = MV_TRANSFER_STATE_INIT;
    transfer_protocol protocol = MV_PROTOCOL_ZMODEM;
    std::string protocol_name;
    std::string filename;           // base name of the current file
    std::string pathname;           // its directory
    std::string last_message;       // at most 127 bytes
    std::uint64_t bytes_total = 0;  // 0 while unknown
    std::uint64_t bytes_transferred = 0;
    std::uint64_t blocks = 0;
    std::uint64_t block_size = 0;
    std::uint64_t blocks_transferred = 0;
    std::uint64_t error_count = 0;
    std::uint64_t batch_bytes_total = 0;
    std::uint64_t batch_bytes_transferred = 0;  // files of the batch already finished
    std::int64_t batch_start_time = 0;          // seconds, platform/clock.h
    std::int64_t file_start_time = 0;
    std::int64_t end_time = 0;
};

extern transfer_stats mv_transfer_stats;

// One file to send: its full path, size and modification time (seconds since 1970).
struct file_info {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t modtime = 0;
};

// The files of a batch upload, set before start_file_transfer; cleared by stop_file_transfer.
extern std::vector<file_info> upload_file_list;
// A single-file protocol's file, or the directory that receives a batch; cleared by stop_file_transfer.
extern std::string mv_transfer_path;

// The status of one file for the upload list; nullopt (errno set) when it cannot be read or is no
// regular file.
std::optional<file_info> read_file_info(const std::string& path);

// The protocol's display name ("Zmodem Batch"), menu letter and menu text, and whether it moves a batch.
struct protocol_description {
    transfer_protocol protocol;
    const char* name;
    char letter;
    const char* menu_text;
    bool batch;
};
const protocol_description& describe_protocol(transfer_protocol protocol);

void set_upload_file_list(std::vector<file_info> list);

// Tells the user why a transfer cannot begin (its file cannot be opened or made), in a notice that
// waits for a key; gives false, for the engine's start to return.
bool refuse_transfer(const std::string& why);
void set_transfer_protocol_name(std::string_view text);
void set_transfer_filename(std::string_view text);
void set_transfer_pathname(std::string_view text);
// The two halves of a path that the transfer window shows: "b" and "a" of "a/b"; a path without a
// folder is in ".", and "/b" in "/".
std::string path_file_name(const std::string& path);
std::string path_directory(const std::string& path);
// Formats the engine's status message (cut to 127 bytes, never inside a UTF-8 character) and asks
// for a redraw. Every engine reports progress and errors through it.
void set_transfer_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for an engine's own function of variable arguments.
void set_transfer_message_v(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
// Empties the record but for the protocol and the three times; a batch upload's total is summed.
void reset_transfer_stats();

// Starts `mv_transfer_stats.protocol` in the direction of the program state (MV_STATE_DOWNLOAD receives,
// MV_STATE_UPLOAD and MV_STATE_UPLOAD_BATCH send). An engine that cannot start returns the program to
// TERMINAL or host mode.
void start_file_transfer();
// One step of the running engine; see the contract at the top. Nothing once the transfer has ended.
void protocol_process_data(std::span<const std::uint8_t> input, std::size_t& remaining,
                           std::span<std::uint8_t> output, std::size_t& output_n);
// Ends the transfer (MV_TRANSFER_STATE_END or MV_TRANSFER_STATE_ABORT): stops the engine, which closes
// its file and keeps what was received, writes the end line of the session log and shows the window.
void stop_file_transfer(transfer_state state);
// The user's cancel: tells the peer in the protocol's own way, at once, then ends as ABORT.
void cancel_file_transfer();
// An engine that ends a send with its cancel says so: a receiver that asks on, not having taken the
// cancel, is told again, as after the user's cancel.
void transfer_cancel_sent();
// After an abort: true once nothing more has come from the peer for a second, so that what it still
// sent after being told to stop has been taken off the line rather than shown.
bool transfer_line_quiet();
// Where the text at the end of `bytes` begins: what follows the last byte that no terminal text holds.
std::size_t text_tail_start(std::span<const std::uint8_t> bytes);
// True while a transfer runs (started and neither ended nor aborted).
bool transfer_running();
// Whether what the running transfer queues is to pass the 8-bit OUTPUT table: only an ASCII upload
// whose option asks for it. A binary protocol's bytes must go out exactly as the engine made them.
bool transfer_passes_output_table();
// Plays the end-of-transfer tune that an engine asked for, once; the pump plays it by itself as soon
// as the output buffer has been written out, so that the last acknowledgement goes out first.
void play_pending_transfer_tune();

// Figures for the window, safe from overflow on any size.
// done * 100 / total, at most 100; 100 when total is 0 or done equals total.
unsigned transfer_percent(std::uint64_t done, std::uint64_t total);
// Seconds still to go at the rate so far: (total - done) * elapsed / done, 0 when nothing moved yet.
std::int64_t transfer_seconds_left(std::uint64_t done, std::uint64_t total, std::int64_t elapsed);

// Writes one line to the session log (the line ends with "\n").
void transfer_log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// For the engines: the tune at the end, played once the last acknowledgement is out.
void transfer_request_tune(bool upload);

// The files of a batch that came to their end, and of those the ones sent or received whole: the batch
// is a success when every one went whole, and has failed when none did.
struct batch_tally {
    std::size_t ended = 0;
    std::size_t whole = 0;

    void count(bool file_whole);
    bool failed() const { return whole == 0 && ended > 0; }
    // "SUCCESS", or what did not go whole.
    std::string end_message(bool upload) const;
};
