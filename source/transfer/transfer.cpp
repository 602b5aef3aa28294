#include "transfer/transfer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "core/states.h"
#include "core/status.h"
#include "platform/clock.h"
#include "transfer/ascii.h"
#include "transfer/engines.h"
#include "transfer/outside.h"

transfer_stats mv_transfer_stats;
std::vector<file_info> upload_file_list;
std::string mv_transfer_path;

namespace {
constexpr protocol_description protocols[] = {
    {MV_PROTOCOL_ASCII, "ASCII", 'A', " - Ascii", false},
    {MV_PROTOCOL_KERMIT, "Kermit", 'K', " - Kermit", true},
    {MV_PROTOCOL_XMODEM, "Xmodem", 'X', " - Xmodem", false},
    {MV_PROTOCOL_XMODEM_CRC, "Xmodem CRC", 'C', " - Xmodem CRC", false},
    {MV_PROTOCOL_XMODEM_RELAXED, "Xmodem Relaxed", 'R', " - Xmodem Relaxed", false},
    {MV_PROTOCOL_XMODEM_1K, "XMODEM_1K", 'O', " - Xmodem-1K", false},
    {MV_PROTOCOL_YMODEM, "Ymodem Batch", 'Y', " - Ymodem Batch", true},
    {MV_PROTOCOL_ZMODEM, "Zmodem Batch", 'Z', " - Zmodem Batch", true},
    {MV_PROTOCOL_XMODEM_1K_G, "Xmodem-1K/G", 'F', " - Xmodem-1K/G", false},
    {MV_PROTOCOL_YMODEM_G, "Ymodem/G Batch", 'G', " - Ymodem/G Batch", true},
};

struct framework_state {
    const transfer_engine* engine = nullptr;
    bool receiving = false;
    bool connected_at_start = false;   // a connection lost during the transfer ends it at once
    std::optional<bool> pending_tune;  // upload or download tune, played once the output is written
    std::int64_t last_swallowed = 0;   // milliseconds: the last bytes taken off the line after an abort
    std::size_t kept_text = 0;         // after an abort: the text at the end of the input left for the screen
    std::int64_t cancel_unheard = 0;   // milliseconds: when a sender's cancel was last sent, while the
                                       // receiver may not have taken it; 0 once it has
};
// How long a cancelled sender answers a receiver that asks on: a receiver's longest wait, and more.
constexpr std::int64_t cancel_listen_ms = 15000;
framework_state framework;

const char* direction_word() {
    return framework.receiving ? "DOWNLOAD" : "UPLOAD";
}

void log_begin(const protocol_description& protocol) {
    if (protocol.batch)
        transfer_log_line("%s BEGIN: protocol %s\n", direction_word(), protocol.name);
    else
        transfer_log_line("%s BEGIN: protocol %s, filename %s\n", direction_word(), protocol.name,
                          mv_transfer_path.c_str());
}

void log_end(const protocol_description& protocol, transfer_state state) {
    const char* name = mv_transfer_stats.protocol_name.c_str();
    if (protocol.batch)
        transfer_log_line("%s %s: protocol %s\n", direction_word(),
                          state == MV_TRANSFER_STATE_END ? "END" : "ABORTED", name);
    else if (state == MV_TRANSFER_STATE_END)
        transfer_log_line("%s FILE COMPLETE: protocol %s, filename %s, filesize %llu\n", direction_word(),
                          name, mv_transfer_path.c_str(),
                          static_cast<unsigned long long>(mv_transfer_stats.bytes_total));
    else
        transfer_log_line("%s ABORTED: protocol %s, filename %s\n", direction_word(), name,
                          mv_transfer_path.c_str());
}

void return_from_transfer() {
    bool back_to_known = mv_saved_state == MV_STATE_CONSOLE || mv_saved_state == MV_STATE_HOST;
    switch_state(back_to_known ? mv_saved_state : MV_STATE_CONSOLE);
}

std::string format_text(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The message field holds 127 bytes; a cut never leaves half a UTF-8 character.
void cut_message(std::string& text) {
    constexpr std::size_t limit = 127;
    if (text.size() <= limit) return;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
}
}  // namespace

// Where the text at the end of `bytes` begins: what follows the last byte that no terminal text holds
// (a control character other than the usual few, or a byte that is no part of UTF-8). After an abort
// the peer's protocol data is dropped up to there, and what it prints once it has stopped (its shell's
// prompt) is left for the screen.
std::size_t text_tail_start(std::span<const std::uint8_t> bytes) {
    auto is_text_control = [](std::uint8_t byte) {
        return byte == '\r' || byte == '\n' || byte == '\t' || byte == '\b' || byte == '\a' || byte == 0x1B;
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint8_t byte = bytes[i];
        std::size_t length = byte < 0x80                    ? 1
                             : byte >= 0xC2 && byte <= 0xDF ? 2
                             : byte >= 0xE0 && byte <= 0xEF ? 3
                             : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                            : 0;
        bool text = length == 1 ? (byte >= 0x20 && byte < 0x7F) || is_text_control(byte) : length > 1;
        for (std::size_t k = 1; text && k < length && i + k < bytes.size(); ++k)
            text = (bytes[i + k] & 0xC0) == 0x80;
        if (!text) {
            start = i + 1;
            length = 1;
        }
        i += length;
    }
    return std::min(start, bytes.size());
}

const protocol_description& describe_protocol(transfer_protocol protocol) {
    for (const auto& row : protocols)
        if (row.protocol == protocol) return row;
    return protocols[0];
}

std::optional<file_info> read_file_info(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    return file_info{path, static_cast<std::uint64_t>(status.st_size),
                     static_cast<std::int64_t>(status.st_mtime)};
}

void set_upload_file_list(std::vector<file_info> list) {
    upload_file_list = std::move(list);
}

void set_transfer_protocol_name(std::string_view text) {
    mv_transfer_stats.protocol_name = text;
}

void set_transfer_filename(std::string_view text) {
    mv_transfer_stats.filename = text;
}

void set_transfer_pathname(std::string_view text) {
    mv_transfer_stats.pathname = text;
}

std::string path_file_name(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string path_directory(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void set_transfer_message(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    set_transfer_message_v(format, arguments);
    va_end(arguments);
}

void set_transfer_message_v(const char* format, va_list arguments) {
    std::string text = format_text(format, arguments);
    cut_message(text);
    mv_transfer_stats.last_message = std::move(text);
    mv_screen_dirty = true;
}

void transfer_log_line(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = format_text(format, arguments);
    va_end(arguments);
    transfer_log(text);
}

void reset_transfer_stats() {
    transfer_stats fresh;
    fresh.protocol = mv_transfer_stats.protocol;
    fresh.batch_start_time = mv_transfer_stats.batch_start_time;
    fresh.file_start_time = mv_transfer_stats.file_start_time;
    fresh.end_time = mv_transfer_stats.end_time;
    if (mv_program_state == MV_STATE_UPLOAD_BATCH)
        for (const auto& file : upload_file_list) fresh.batch_bytes_total += file.size;
    mv_transfer_stats = std::move(fresh);
}

bool refuse_transfer(const std::string& why) {
    transfer_notice(why);
    return false;
}

void start_file_transfer() {
    mv_screen_dirty = true;
    transfer_show_terminal();
    reset_transfer_stats();
    framework = {};
    framework.receiving = mv_program_state == MV_STATE_DOWNLOAD;
    framework.connected_at_start = mv_status.online;
    const auto& protocol = describe_protocol(mv_transfer_stats.protocol);
    set_transfer_protocol_name(protocol.name);
    log_begin(protocol);
    if (mv_program_state != MV_STATE_UPLOAD_BATCH)
        while (!mv_transfer_path.empty() && mv_transfer_path.back() == '/') mv_transfer_path.pop_back();

    framework.engine = find_transfer_engine(protocol.protocol);
    if (!framework.engine || !framework.engine->start(protocol.protocol, !framework.receiving)) {
        framework.engine = nullptr;
        return_from_transfer();
        return;
    }
    if (!protocol.batch) {
        set_transfer_filename(path_file_name(mv_transfer_path));
        set_transfer_pathname(path_directory(mv_transfer_path));
    }
    mv_transfer_stats.file_start_time = mv_transfer_stats.batch_start_time = clock_seconds();
}

bool transfer_running() {
    return framework.engine && mv_transfer_stats.state != MV_TRANSFER_STATE_ABORT &&
           mv_transfer_stats.state != MV_TRANSFER_STATE_END;
}

bool transfer_passes_output_table() {
    return mv_transfer_stats.protocol == MV_PROTOCOL_ASCII && !framework.receiving &&
           ascii_uses_output_table();
}

namespace {
// A receiver waiting for the end of a file takes a cancel for something else and asks on, as if nothing
// had come: each request gets the cancel again, until the receiver is heard to end or stops asking.
void answer_after_cancel(std::span<const std::uint8_t> input) {
    if (!framework.cancel_unheard) return;
    if (clock_milliseconds() - framework.cancel_unheard > cancel_listen_ms) {
        framework.cancel_unheard = 0;
        return;
    }
    switch (framework.engine->heard_after_cancel(input)) {
        case after_cancel::nothing:
            break;
        case after_cancel::asks_again:
            transfer_write_now(framework.engine->cancel());
            framework.cancel_unheard = clock_milliseconds();
            break;
        case after_cancel::ended:
            framework.cancel_unheard = 0;
            break;
    }
}
}  // namespace

void protocol_process_data(std::span<const std::uint8_t> input, std::size_t& remaining,
                           std::span<std::uint8_t> output, std::size_t& output_n) {
    if (output_n == 0) play_pending_transfer_tune();
    if (!transfer_running()) {
        // What the remote side says after the end (a shell's prompt) waits for TERMINAL mode; after an
        // abort, what the peer still had on its way is protocol data, kept off the screen, and the
        // text that ends it stays for the screen (the main loop hands it back until then, before
        // what comes new).
        remaining = input.size();
        if (mv_transfer_stats.state != MV_TRANSFER_STATE_ABORT) return;
        if (input.size() > framework.kept_text) {
            framework.last_swallowed = clock_milliseconds();
            answer_after_cancel(input.subspan(framework.kept_text));
        }
        remaining = framework.kept_text = input.size() - text_tail_start(input);
        return;
    }
    if (framework.connected_at_start && !mv_status.online) {
        remaining = 0;
        set_transfer_message("CONNECTION LOST");
        stop_file_transfer(MV_TRANSFER_STATE_ABORT);
        return;
    }
    remaining = input.size();
    framework.engine->pump(input, remaining, output, output_n);
}

void stop_file_transfer(transfer_state state) {
    // An engine may end the transfer from inside its stop; the first end is the one that counts.
    if (mv_transfer_stats.state == MV_TRANSFER_STATE_ABORT ||
        mv_transfer_stats.state == MV_TRANSFER_STATE_END)
        return;
    if (framework.engine && framework.engine->stop) framework.engine->stop();
    mv_transfer_stats.state = state;
    mv_screen_dirty = true;
    mv_transfer_stats.end_time = clock_seconds();
    log_end(describe_protocol(mv_transfer_stats.protocol), state);
    upload_file_list.clear();
    mv_transfer_path.clear();
    transfer_window_refresh();
}

void cancel_file_transfer() {
    if (!transfer_running()) return;
    if (framework.engine->cancel) {
        auto bytes = framework.engine->cancel();
        if (!bytes.empty()) transfer_write_now(bytes);
        transfer_cancel_sent();
    }
    set_transfer_message("CANCELLED");
    stop_file_transfer(MV_TRANSFER_STATE_ABORT);
}

void transfer_cancel_sent() {
    if (!framework.receiving && framework.engine && framework.engine->heard_after_cancel)
        framework.cancel_unheard = clock_milliseconds();
}

bool transfer_line_quiet() {
    return clock_milliseconds() - framework.last_swallowed >= 1000;
}

void transfer_request_tune(bool upload) {
    framework.pending_tune = upload;
}

void play_pending_transfer_tune() {
    if (!framework.pending_tune) return;
    bool upload = *framework.pending_tune;
    framework.pending_tune.reset();
    transfer_play_tune(upload);
}

unsigned transfer_percent(std::uint64_t done, std::uint64_t total) {
    if (total == 0 || done >= total) return 100;
    // done < total, so done * 100 overflows only for totals beyond 2^57 bytes; divide first there.
    if (done > UINT64_MAX / 100) return static_cast<unsigned>(done / (total / 100));
    return static_cast<unsigned>(done * 100 / total);
}

std::int64_t transfer_seconds_left(std::uint64_t done, std::uint64_t total, std::int64_t elapsed) {
    if (done == 0 || done >= total || elapsed <= 0) return 0;
    long double left = static_cast<long double>(total - done) * static_cast<long double>(elapsed) /
                       static_cast<long double>(done);
    return left > 1e15L ? static_cast<std::int64_t>(1e15L) : static_cast<std::int64_t>(left);
}

void batch_tally::count(bool file_whole) {
    ++ended;
    if (file_whole) ++whole;
}

std::string batch_tally::end_message(bool upload) const {
    if (failed()) return upload ? "NO FILE SENT" : "NO FILE RECEIVED WHOLE";
    if (whole == ended) return "SUCCESS";
    char text[80];
    std::snprintf(text, sizeof text,
                  upload ? "%zu OF %zu FILES NOT SENT" : "%zu OF %zu FILES NOT RECEIVED WHOLE", ended - whole,
                  ended);
    return text;
}
