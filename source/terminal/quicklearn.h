// QuickLearn: records a session as a Perl script that replays it. Each line sent becomes a sendkeys()
// call, and the text the remote side showed just before the user began it a waitfor() call. The
// script holds what was typed, passwords included, so it is made readable by its owner alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/status.h"

// Creates the script (replacing a file of that name) and starts recording: the doorway goes off, split
// screen ends and the status line shows the QuickLearn banner. Nothing when the path is empty or
// recording is on already. False, after a notice that says why, when the file cannot be made.
bool start_quicklearn(const std::filesystem::path& path);
// Ends the script and stops recording; a line not yet ended by Enter is not kept. A script that could
// not be written whole is reported. Nothing when recording is off.
void stop_quicklearn();

// A character that reached the screen; U'\r' and U'\n' for the carriage return and the line feed.
void quicklearn_incoming_char(char32_t ch);
// Bytes as they were written to the connection.
void quicklearn_outgoing_bytes(std::span<const std::uint8_t> bytes);
// While set, what is written is not recorded: the program's own answers (an emulation's reports, the
// keepalive) are sent again by the program when the script runs, and must not be sent twice.
void quicklearn_skip_writes(bool skip);

// The body lines, given what the screen showed and what was sent; with their line end. A sendkeys
// line gives back, when the script runs in the same emulation and code page, the very bytes sent.
std::string quicklearn_waitfor_line(std::u32string_view shown);
std::string quicklearn_sendkeys_line(std::string_view sent, emulation_type emulation, codepage_type codepage);
