// The session log: one time-stamped line a message.
#pragma once

#include <cstdint>
#include <string>

// Appends "[YYYY-MM-DD HH:MM:SS] " and the message (which ends with "\n") to the session log file and
// flushes it; nothing while logging is off. A line is at most 511 bytes. Write errors are not reported.
void session_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The line that session_log writes for a message at the given time (seconds since the epoch).
std::string session_log_line(std::int64_t when, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The time since the call connected, as "hh:mm:ss".
std::string time_online();
// The end of a call, with the time online measured when it ended (closing a line may take a while).
void log_connection_closed(const std::string& online);
