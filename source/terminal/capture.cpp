/*
 * Writes two append-only files, the capture and the session log, whose handles and on/off flags
 * live in mv_status. Captured output goes through capture_put, which closes the capture at the
 * first failed write, so later steps look at mv_status.capture again and not at a result.
 * capture_raw serves the raw kind, while capture_character and capture_line_end serve text and
 * HTML and keep mv_status.capture_x, the column reached in the file's current line. Flushes are
 * tied to clock_seconds, so a busy stream does not flush for each character.
 */
#include "terminal/capture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/color_table.h"
#include "core/common.h"
#include "core/session_log.h"
#include "core/status.h"
#include "emulation/cell_text.h"
#include "platform/clock.h"
#include "terminal/notices.h"

namespace {
struct capture_state {
    // Follows the screen's characters even while no capture runs; start_capture sets it anew.
    cell_attr last_color = 0;
};
capture_state state;

std::string stamp(const char* format) {
    std::time_t now = static_cast<std::time_t>(clock_seconds());
    std::tm local{};
    ::localtime_r(&now, &local);
    // Room enough for the formats below: in the C locale the capture stamp takes 49 characters.
    // strftime returns 0 when the text does not fit, which would give an empty stamp.
    char text[64];
    std::size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

std::string banner(const char* format, bool html, bool begin) {
    std::string when = stamp(format);
    if (html && begin) return "<html>\n\n<!-- * - * Mivro 1.0beta " + when + " BEGIN * - * --> \n\n";
    if (html) return "\n<!-- * - * Mivro 1.0beta " + when + " END * - * -->\n";
    if (begin) return "* - * Mivro 1.0beta " + when + " BEGIN * - *\n\n";
    return "\n* - * Mivro 1.0beta " + when + " END * - *\n";
}

constexpr const char* capture_stamp = "Capture Generated %a, %d %b %Y %H:%M:%S %z";
constexpr const char* log_stamp = "Log Generated %a, %d %b %Y %H:%M:%S %z";

bool is_html() {
    return mv_status.capture_kind == MV_CAPTURE_TYPE_HTML;
}

// Closes a capture that failed, telling the user once why.
void capture_failed() {
    // Taken first, because fclose may change errno.
    int error = errno;
    std::fclose(mv_status.capture_file);
    mv_status.capture_file = nullptr;
    mv_status.capture = false;
    report_error(std::string("Capture stopped: the capture file cannot be written: ") + std::strerror(error));
}

void capture_put(std::string_view text) {
    if (!mv_status.capture || !mv_status.capture_file) return;
    if (std::fwrite(text.data(), 1, text.size(), mv_status.capture_file) != text.size()) capture_failed();
}

void capture_flush() {
    if (!mv_status.capture || !mv_status.capture_file) return;
    mv_status.capture_flush_time = clock_seconds();
    if (std::fflush(mv_status.capture_file) != 0) capture_failed();
}

std::FILE* open_for_append(std::string_view name) {
    std::filesystem::path path;
    file_ptr file = open_workingdir_file(name, path);
    if (!file)
        report_error("Error opening file \"" + path.string() + "\" for writing: " + std::strerror(errno));
    // Ownership passes to the caller, which closes the file with fclose.
    return file.release();
}
}  // namespace

bool start_capture(std::string_view name) {
    // True for a capture already running: it goes on in its old file, and the new name is ignored.
    if (name.empty() || mv_status.capture) return !name.empty();
    std::FILE* file = open_for_append(name);
    if (!file) return false;
    session_log("Capture open to file '%.*s'\n", static_cast<int>(name.size()), name.data());
    mv_status.capture_file = file;
    mv_status.capture = true;
    mv_status.capture_x = 0;
    // The header opens its font in the current colour: a character in another one changes it.
    state = {mv_current_color};
    if (is_html()) {
        capture_put(banner(capture_stamp, true, true));
        capture_put("<body bgcolor=\"black\">\n<pre {font-family: 'Courier New', monospace;}><code><font " +
                    color_to_html(cell_bits(mv_current_color), cell_pair(mv_current_color)) + ">");
    } else {
        capture_put(banner(capture_stamp, false, true));
    }
    capture_flush();
    // Any write above may have failed and closed the capture, so the flag is the true result.
    return mv_status.capture;
}

void stop_capture() {
    if (!mv_status.capture) return;
    if (is_html()) {
        capture_put("</code></pre></font>\n</body>\n");
        capture_put(banner(capture_stamp, true, false));
        capture_put("\n</html>\n");
    } else {
        capture_put(banner(capture_stamp, false, false));
    }
    if (!mv_status.capture) return;  // the notice has been given and the file closed
    // fclose writes what is still buffered, so a full disk may show only here. The handle is gone
    // either way and must not be used again.
    if (std::fclose(mv_status.capture_file) != 0) {
        int error = errno;
        report_error(std::string("The capture file could not be completed: ") + std::strerror(error));
    }
    mv_status.capture_file = nullptr;
    mv_status.capture = false;
    session_log("Capture close\n");
}

bool start_logging(std::string_view name) {
    if (name.empty() || mv_status.logging) return !name.empty();
    std::FILE* file = open_for_append(name);
    if (!file) return false;
    std::string begin = banner(log_stamp, false, true);
    // The flush makes a file that cannot be written fail here, before logging counts as on.
    if (std::fwrite(begin.data(), 1, begin.size(), file) != begin.size() || std::fflush(file) != 0) {
        int error = errno;
        std::fclose(file);
        report_error(std::string("The session log cannot be written: ") + std::strerror(error));
        return false;
    }
    mv_status.logging_file = file;
    mv_status.logging = true;
    return true;
}

void stop_logging() {
    if (!mv_status.logging) return;
    std::string end = banner(log_stamp, false, false);
    std::fwrite(end.data(), 1, end.size(), mv_status.logging_file);
    std::fclose(mv_status.logging_file);
    mv_status.logging_file = nullptr;
    mv_status.logging = false;
}

void capture_raw(std::span<const std::uint8_t> bytes) {
    if (!mv_status.capture || mv_status.capture_kind != MV_CAPTURE_TYPE_RAW) return;
    capture_put({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    if (mv_status.capture_flush_time < clock_seconds()) capture_flush();
}

void capture_character(char32_t ch, cell_attr attr, int column, bool double_width) {
    // Compared and stored before the return below, so the colour stays current whatever the kind
    // of capture.
    bool changed = attr != state.last_color;
    state.last_color = attr;
    if (!mv_status.capture || mv_status.capture_kind == MV_CAPTURE_TYPE_RAW) return;
    bool html = is_html();
    std::string text;
    std::string blank = html ? "&nbsp;" : " ";
    // Fills the gap left when the cursor moved right without printing: with capture_x 3 and column
    // 6 three blanks go in, or six when double_width is set. A cursor that moved left adds
    // nothing, since the file cannot go back.
    for (; mv_status.capture_x < column; ++mv_status.capture_x) text += double_width ? blank + blank : blank;
    if (html && changed) text += html_color_change(attr);
    text += html ? html_cell(ch) : text_cell(ch);
    // A character two columns wide takes both columns of the capture's count.
    mv_status.capture_x += std::max(1, character_width(ch));
    if (double_width) text += html ? "&nbsp;" : " ";
    capture_put(text);
    if (clock_seconds() > mv_status.capture_flush_time) capture_flush();
}

void capture_line_end() {
    if (!mv_status.capture || mv_status.capture_kind == MV_CAPTURE_TYPE_RAW) return;
    capture_put("\n");
    mv_status.capture_x = 0;
    // Unlike the other flush tests, this one also flushes when the clock has gone back.
    if (clock_seconds() != mv_status.capture_flush_time) capture_flush();
}

void capture_flush_if_due() {
    if (mv_status.capture && mv_status.capture_flush_time < clock_seconds()) capture_flush();
}
