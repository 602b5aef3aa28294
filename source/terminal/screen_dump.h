// The screen dump and the saved scrollback: the visible screen, or every line of the buffer, written
// as text or HTML between banners, appended to a file of the working directory.
#pragma once

#include <string_view>

#include "core/status.h"

// Writes the visible screen; false after its notice when the file cannot be opened or written.
bool screen_dump(std::string_view name, capture_type format);
// Writes every line of the buffer, or only those on the screen; false after its notice.
bool save_scrollback(std::string_view name, capture_type format, bool visible_only);
