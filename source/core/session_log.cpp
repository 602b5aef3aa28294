/*
 * Builds time-stamped lines and appends them to the open log file. session_log and
 * session_log_line both hand their arguments to format_line, so a line built for a given time has
 * the same form as a logged one. The file handle and its on/off flag live in mv_status, and a
 * failed write turns logging off there.
 */
#include "core/session_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/common.h"
#include "core/outside.h"
#include "core/status.h"
#include "platform/clock.h"

namespace {
constexpr std::size_t line_limit = 511;

std::string format_line(std::int64_t when, const char* format, std::va_list arguments) {
    char line[line_limit + 1];
    std::time_t seconds = static_cast<std::time_t>(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // The stamp takes 22 bytes for a four-digit year, which leaves 489 of the 511 for the message,
    // its line end included.
    std::size_t stamp = std::strftime(line, sizeof line, "[%Y-%m-%d %H:%M:%S] ", &local);
    int wanted = std::vsnprintf(line + stamp, sizeof line - stamp, format, arguments);
    std::string text = line;
    // A cut message keeps its line end, so that the next message still starts a line of its own.
    bool cut = wanted >= 0 && stamp + static_cast<std::size_t>(wanted) > line_limit;
    if (cut && !text.empty()) text.back() = '\n';
    return text;
}
}  // namespace

std::string session_log_line(std::int64_t when, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::string line = format_line(when, format, arguments);
    va_end(arguments);
    return line;
}

void session_log(const char* format, ...) {
    if (!mv_status.logging || !mv_status.logging_file) return;
    std::va_list arguments;
    va_start(arguments, format);
    std::string line = format_line(clock_seconds(), format, arguments);
    va_end(arguments);
    if (std::fwrite(line.data(), 1, line.size(), mv_status.logging_file) == line.size() &&
        std::fflush(mv_status.logging_file) == 0)
        return;
    // A log that can no longer be written is closed, and the user is told once.
    int error = errno;
    // The error number is taken before this call because fclose may change errno.
    std::fclose(mv_status.logging_file);
    // Handle and flag are cleared before core_error, so a session_log call made while the error is
    // shown returns at its first test.
    mv_status.logging_file = nullptr;
    mv_status.logging = false;
    core_error(std::string("Logging stopped: the session log cannot be written: ") + std::strerror(error));
}

std::string time_online() {
    return clock_text(clock_seconds() - mv_status.connect_time);
}

void log_connection_closed(const std::string& online) {
    session_log("CONNECTION CLOSED. Total time online: %s\n", online.c_str());
}
