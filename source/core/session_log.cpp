#include "core/session_log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "core/status.h"
#include "platform/clock.h"

namespace {
constexpr std::size_t line_limit = 511;

std::string format_line(std::int64_t when, const char* format, std::va_list arguments) {
    char line[line_limit + 1];
    std::time_t seconds = static_cast<std::time_t>(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    std::size_t stamp = std::strftime(line, sizeof line, "[%Y-%m-%d %H:%M:%S] ", &local);
    std::vsnprintf(line + stamp, sizeof line - stamp, format, arguments);
    return line;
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
    std::fwrite(line.data(), 1, line.size(), mv_status.logging_file);
    std::fflush(mv_status.logging_file);
}
