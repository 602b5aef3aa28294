#include "terminal/screen_dump.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "core/color_table.h"
#include "core/common.h"
#include "emulation/cell_text.h"
#include "emulation/screen.h"
#include "platform/clock.h"
#include "terminal/notices.h"
#include "ui/screen.h"

namespace {
std::string stamp(const char* what) {
    std::time_t now = static_cast<std::time_t>(clock_seconds());
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64];
    std::string format = std::string(what) + " Generated %a, %d %b %Y %H:%M:%S %z";
    return std::string(text, std::strftime(text, sizeof text, format.c_str(), &local));
}

std::string header(const char* what, bool html) {
    if (!html) return "* - * Mivro 1.0beta " + stamp(what) + " BEGIN * - *\n\n";
    return "<html>\n\n<!-- * - * Mivro 1.0beta " + stamp(what) +
           " BEGIN * - * --> \n\n<body bgcolor=\"black\">\n<pre {font-family: 'Courier New', "
           "monospace;}><code><font " +
           color_to_html(cell_bits(mv_current_color), cell_pair(mv_current_color)) + ">";
}

std::string footer(const char* what, bool html) {
    if (!html) return "\n* - * Mivro 1.0beta " + stamp(what) + " END * - *\n";
    return "</code></pre></font>\n</body>\n\n<!-- * - * Mivro 1.0beta " + stamp(what) +
           " END * - * -->\n\n</html>\n";
}

// Appends the lines first to last of the buffer, framed; false after the notice on any failure.
bool write_lines(std::string_view name, const char* what, bool html, std::int64_t first, std::int64_t last) {
    std::filesystem::path path;
    file_ptr file = open_workingdir_file(name, path);
    if (!file) {
        report_error("Error opening file \"" + path.string() + "\" for writing: " + std::strerror(errno));
        return false;
    }
    std::string text = header(what, html);
    cell_attr last_color = mv_normal_color;
    cell_format format = html ? cell_format::html : cell_format::text;
    for (std::int64_t i = std::max<std::int64_t>(0, first); i <= last; ++i)
        text += line_text(scrollback_line_at(i), WIDTH, format, last_color);
    text += footer(what, html);
    bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    bool closed = std::fclose(file.release()) == 0;
    if (written && closed) return true;
    report_error("Error saving to file \"" + path.string() + "\": " + std::strerror(errno));
    return false;
}
}  // namespace

bool screen_dump(std::string_view name, capture_type format) {
    std::int64_t last = scrollback_line_count() - 1;
    return write_lines(name, "Screen Dump", format == MV_CAPTURE_TYPE_HTML, first_visible_line(), last);
}

bool save_scrollback(std::string_view name, capture_type format, bool visible_only) {
    std::int64_t position = scrollback_position();
    std::int64_t first = visible_only ? first_visible_line() : 0;
    std::int64_t last = visible_only ? position : scrollback_line_count() - 1;
    return write_lines(name, "Saved Scrollback", format == MV_CAPTURE_TYPE_HTML, first, last);
}
