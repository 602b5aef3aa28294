/*
 * Turns a raw mouse reading into the bytes of an xterm mouse report. track_mouse makes one event
 * of a reading and keeps position and held buttons in the caller's tracker; mouse_protocol_reports
 * filters that event, and encode_mouse_report writes it. The last two keep no state.
 */
#include "ui/mouse.h"

#include "core/codepage.h"

// The last position starts at -1, so the first move counts as real. Button readings update it too,
// so a later move within the same cell is dropped.
bool track_mouse(mouse_tracker& t, const mouse_reading& r, mouse_event& event) {
    bool real_motion = r.x != t.last_x || r.y != t.last_y;
    t.last_x = r.x;
    t.last_y = r.y;
    event = {};
    // A reading gives at most one event: the lowest button wins, and its press goes before its
    // release.
    for (int b = 1; b <= 5; ++b) {
        if (r.pressed[b]) {
            event.button = b;
            // The wheel is pressed, never held.
            if (b <= 3) t.held[b] = true;
            return true;
        }
        if (r.released[b]) {
            event.button = b;
            event.release = true;
            t.held[b] = false;
            return true;
        }
    }
    if (!r.moved || !real_motion) return false;
    event.motion = true;
    // A drag names the lowest held button; 0 stays when none is held.
    for (int b = 1; b <= 3 && !event.button; ++b)
        if (t.held[b]) event.button = b;
    return true;
}

bool mouse_protocol_reports(xterm_mouse_protocol protocol, const mouse_event& event) {
    bool press = !event.release && !event.motion;
    switch (protocol) {
        case XTERM_MOUSE_OFF:
            return false;
        case XTERM_MOUSE_X10:
            return press;
        case XTERM_MOUSE_NORMAL:
            return !event.motion;
        case XTERM_MOUSE_BUTTONEVENT:
            return !(event.motion && event.button == 0);
        case XTERM_MOUSE_ANYEVENT:
            return true;
    }
    return false;
}

std::string encode_mouse_report(const mouse_event& event, int x, int y, xterm_mouse_encoding encoding) {
    // Button codes 0 to 2 for the three buttons (32 more while moving), 64 and 65 for the wheel,
    // 3 for no button.
    constexpr int codes[] = {3, 0, 1, 2, 64, 65};
    int code = codes[event.button];
    // Dragging with button 1 gives 0 + 32 = 32.
    if (event.motion && event.button >= 1 && event.button <= 3) code += 32;
    if (encoding == XTERM_MOUSE_ENCODING_SGR) {
        if (event.button == 0) code = 35;
        return "\033[<" + std::to_string(code) + ";" + std::to_string(x + 1) + ";" + std::to_string(y + 1) +
               (event.release ? "m" : "M");
    }
    int value = event.release || event.button == 0 ? 35 : code + 32;
    // Cells count from 1 with 32 added, so column 0 is sent as 33.
    int values[3] = {value, x + 33, y + 33};
    std::string report = "\033[M";
    for (int v : values) {
        if (encoding == XTERM_MOUSE_ENCODING_X10) {
            // One byte reaches column 222 (222 + 33 = 255); column 223 gives no report at all.
            if (v > 255) return "";
            report += static_cast<char>(v);
        } else {
            report += utf8_encode(std::wstring(1, static_cast<wchar_t>(v)));
        }
    }
    return report;
}
