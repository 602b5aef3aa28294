// The capture file, which records what the remote side sends (as text, raw bytes or HTML), and the
// session log file. Both are opened for appending in the working directory and framed by banners.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "emulation/screen.h"

// Opens the capture file and writes its BEGIN banner in the form of mv_status.capture_kind. Nothing
// when the name is empty or a capture runs. False after the notice when the file cannot be opened.
bool start_capture(std::string_view name);
// Writes the END banner and closes the capture; nothing when none runs.
void stop_capture();
// Opens the session log and writes its BEGIN banner; the same rules as for the capture.
bool start_logging(std::string_view name);
// Writes the END banner and closes the session log; nothing when it is off.
void stop_logging();

// A raw capture's bytes, as they arrived.
void capture_raw(std::span<const std::uint8_t> bytes);
// A character that reached the screen at a column of the cursor's line, for a text or HTML capture.
void capture_character(char32_t ch, cell_attr attr, int column, bool double_width);
// The cursor's line ended for a text or HTML capture.
void capture_line_end();
// Flushes the capture file when a second has passed since the last flush.
void capture_flush_if_due();

// A capture or session log that can no longer be written is closed with one notice saying so.
