/*
 * Sends a file as plain text, or captures what the remote side sends into one, with optional rules
 * for carriage returns and line feeds. ascii_start opens the file and fills the shared state,
 * ascii_pump then moves data a call at a time, and ascii_stop closes whatever is open. The done
 * flag links them: it is true before a start succeeds and after an end or error, and the pump does
 * nothing while it is set.
 */
#include "transfer/ascii.h"

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/common.h"
#include "core/options.h"
#include "core/states.h"
#include "core/translate.h"
#include "platform/clock.h"
#include "transfer/outside.h"
#include "transfer/received_file.h"
#include "transfer/transfer.h"

namespace {
struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct ascii_state {
    bool done = true;
    bool sending = false;
    std::unique_ptr<std::FILE, file_closer> upload;
    received_file capture;
    std::string path;
    bool upload_translate = false, download_translate = false;
    ascii_policy upload_cr = ASCII_POLICY_NONE, upload_lf = ASCII_POLICY_NONE;
    ascii_policy download_cr = ASCII_POLICY_NONE, download_lf = ASCII_POLICY_NONE;
};
ascii_state ascii;

bool option_on(option_type option) {
    return ::strcasecmp(get_option(option).c_str(), "true") == 0;
}

// The comparison ignores case, and a value other than "strip" or "add" means the byte passes
// unchanged.
ascii_policy policy_of(option_type option) {
    const char* value = get_option(option).c_str();
    if (::strcasecmp(value, "strip") == 0) return ASCII_POLICY_STRIP;
    if (::strcasecmp(value, "add") == 0) return ASCII_POLICY_ADD;
    return ASCII_POLICY_NONE;
}

void fail(const char* what) {
    // The message is built first because errno may be changed by the calls that follow.
    transfer_notice(std::string(what) + " \"" + ascii.path + "\": " + std::strerror(errno));
    stop_file_transfer(MV_TRANSFER_STATE_ABORT);
    ascii.done = true;
}

void send_chunk(std::span<std::uint8_t> output, std::size_t& output_n) {
    // Half the buffer, so that a chunk whose every byte doubles under "add" still fits.
    std::uint8_t chunk[2047];
    // The whole output buffer is free here, since ascii_pump does not call this while output_n is
    // above 0. With 4096 bytes the limit is 2047, which doubles to 4094 at most.
    std::size_t n = std::fread(chunk, 1, std::min(sizeof chunk, output.size() / 2 - 1), ascii.upload.get());
    if (std::ferror(ascii.upload.get())) {
        fail("Error reading from file");
        return;
    }
    std::vector<std::uint8_t> queued;
    apply_crlf_policy({chunk, n}, queued, ascii.upload_cr, ascii.upload_lf);
    std::copy(queued.begin(), queued.end(), output.begin() + static_cast<std::ptrdiff_t>(output_n));
    output_n += queued.size();
    // Counts bytes read from the file, not bytes queued, so that the figure can reach bytes_total
    // whatever the policies add or strip.
    mv_transfer_stats.bytes_transferred += n;
    mv_screen_dirty = true;
    // The end shows only when a read comes up short. A file of exactly 2047 bytes read in one full
    // chunk needs one more call, which reads nothing and ends the transfer; an empty file ends on
    // the first call.
    if (std::feof(ascii.upload.get())) {
        ascii.done = true;
        stop_file_transfer(MV_TRANSFER_STATE_END);
        mv_transfer_stats.end_time = clock_seconds();
    }
}

void capture(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> kept(bytes.begin(), bytes.end());
    if (ascii.download_translate)
        for (auto& byte : kept) byte = translate_8bit_input(byte);
    std::vector<std::uint8_t> written;
    apply_crlf_policy(kept, written, ascii.download_cr, ascii.download_lf);
    std::string error;
    if (!write_received(ascii.capture, written, error) || !flush_received(ascii.capture, error)) {
        transfer_notice(error);
        stop_file_transfer(MV_TRANSFER_STATE_ABORT);
        ascii.done = true;
    }
}
}  // namespace

void apply_crlf_policy(std::span<const std::uint8_t> source, std::vector<std::uint8_t>& destination,
                       ascii_policy cr_policy, ascii_policy lf_policy) {
    // Each byte is judged alone, so a CR LF pair split between two calls gives the same result as
    // a whole one. With CR strip and LF add, both "a\r\nb" and "a\nb" become "a\r\nb"; with add
    // for both, one pair becomes two.
    for (std::uint8_t byte : source) {
        ascii_policy policy = byte == '\r' ? cr_policy : byte == '\n' ? lf_policy : ASCII_POLICY_NONE;
        if (policy == ASCII_POLICY_STRIP) continue;
        if (policy == ASCII_POLICY_ADD) {
            destination.push_back('\r');
            destination.push_back('\n');
        } else {
            destination.push_back(byte);
        }
    }
}

bool ascii_start(const std::string& path, bool sending) {
    // Drops the state of an earlier transfer and sets done, which stays true if the start is
    // refused below.
    ascii = {};
    ascii.upload_translate = option_on(MV_OPTION_ASCII_UPLOAD_USE_XLATE_TABLE);
    ascii.download_translate = option_on(MV_OPTION_ASCII_DOWNLOAD_USE_XLATE_TABLE);
    ascii.upload_cr = policy_of(MV_OPTION_ASCII_UPLOAD_CR_POLICY);
    ascii.upload_lf = policy_of(MV_OPTION_ASCII_UPLOAD_LF_POLICY);
    ascii.download_cr = policy_of(MV_OPTION_ASCII_DOWNLOAD_CR_POLICY);
    ascii.download_lf = policy_of(MV_OPTION_ASCII_DOWNLOAD_LF_POLICY);
    std::string error;
    if (sending) {
        auto info = read_file_info(path);
        if (info) ascii.upload.reset(std::fopen(path.c_str(), "rb"));
        if (!ascii.upload) return refuse_transfer(error_with_name("Error opening file \"%s\": %s", path));
        mv_transfer_stats.bytes_total = info->size;
        mv_transfer_stats.block_size = 128;
        // Rounds up to whole blocks of 128: 300 bytes make (300 + 127) / 128 = 3, and an empty
        // file makes 0.
        mv_transfer_stats.blocks = (info->size + 127) / 128;
    } else if (!create_chosen_file(ascii.capture, path, error)) {
        return refuse_transfer(error);
    }
    ascii.path = path;
    ascii.sending = sending;
    ascii.done = false;
    return true;
}

void ascii_pump(std::span<const std::uint8_t> input, std::size_t& remaining, std::span<std::uint8_t> output,
                std::size_t& output_n) {
    // Until the screen has taken something, all the input counts as left over, so the early
    // returns below consume none of it.
    remaining = input.size();
    if (ascii.done) return;
    if (ascii.sending && output_n > 0) return;  // the last chunk is not out yet: that paces the upload
    if (ascii.sending) send_chunk(output, output_n);
    // The remote side's output is shown as in TERMINAL mode; only what the screen took is captured,
    // so a byte kept back for later is not written twice.
    std::vector<std::uint8_t> shown(input.begin(), input.end());
    remaining = transfer_show_received(shown);
    // The capture reads from input rather than from the copy given to the screen. If 3 of 100
    // bytes are kept back, the first 97 are written now.
    if (!ascii.sending && !ascii.done) capture(input.first(input.size() - remaining));
}

// send_chunk queues the bytes untranslated; this only reports the option to the caller.
bool ascii_uses_output_table() {
    return ascii.upload_translate;
}

void ascii_stop() {
    std::string error;
    if (ascii.capture.is_open() && !finish_received(ascii.capture, error)) transfer_notice(error);
    ascii.upload.reset();
    ascii.done = true;
}
