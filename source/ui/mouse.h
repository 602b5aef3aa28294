// Mouse events reported to the remote side in the xterm mouse protocols.
#pragma once

#include <string>

#include "emulation/vt100.h"

// One event as the terminal gave it: buttons 1 to 5 (4 and 5 are the wheel) pressed or released,
// or a move, at a column and row from 0.
struct mouse_reading {
    int x = 0, y = 0;
    bool pressed[6] = {};
    bool released[6] = {};
    bool moved = false;
};

// What the remote side hears of an event: a button (0 for none) pressed, released or moved.
struct mouse_event {
    int button = 0;
    bool release = false;
    bool motion = false;
};

// Follows the buttons held from one event to the next; nullopt-like `reportable` false for a move that
// stayed in the same cell.
struct mouse_tracker {
    int last_x = -1, last_y = -1;
    bool held[6] = {};
};
// The event to report for a reading, or false when there is nothing to tell.
bool track_mouse(mouse_tracker& tracker, const mouse_reading& reading, mouse_event& event);

// Whether the protocol that the host asked for reports this event.
bool mouse_protocol_reports(xterm_mouse_protocol protocol, const mouse_event& event);

// The report's bytes; empty when the encoding cannot express the position.
std::string encode_mouse_report(const mouse_event& event, int x, int y, xterm_mouse_encoding encoding);
