// What the quiet definitions of link/'s upward calls answer, where a test program wants its own.
#pragma once

#include "link/outside.h"

// The terminal area that link_window gives: 80 by 24 unless the program sets another.
extern link_window_size quiet_link_window;
