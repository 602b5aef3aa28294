// The scrollback history: the lines that left the top of the screen, oldest first, each packed into
// one string so that a long history stays small. Lines go in at the newest end and leave at either.
#pragma once

#include <cstdint>

#include "emulation/screen.h"

// Packs a line as the newest. With `cap` lines or more already kept, the oldest gives its storage to
// it first, so that a flood neither allocates nor frees a line's storage for each line.
void history_push(const scrollback_line& line, std::int64_t cap);
// Drops the oldest lines until at most `cap` are kept.
void history_trim(std::int64_t cap);
// Drops the `count` oldest lines (all when there are fewer).
void history_drop_oldest(std::int64_t count);
// Takes the newest line out, unpacked into `line`; false when the history is empty.
bool history_take_newest(scrollback_line& line);
// Unpacks the line at an index, 0 the oldest, into `line`.
void history_line(std::int64_t index, scrollback_line& line);
std::int64_t history_size();
// Bytes held by the packed lines (for measuring the history's cost).
std::int64_t history_bytes();
void history_clear();
