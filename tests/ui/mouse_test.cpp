/*
 * A raw mouse reading passes through three steps, each tested here: track_mouse turns it into an
 * event, mouse_protocol_reports decides whether the chosen protocol tells of it, and
 * encode_mouse_report writes the bytes. Only the first step has a memory, the tracker, so its
 * readings have to come in order.
 */
#include <gtest/gtest.h>

#include "ui/mouse.h"

namespace {
mouse_reading press(int button, int x = 0, int y = 0) {
    mouse_reading r;
    r.x = x;
    r.y = y;
    r.pressed[button] = true;
    return r;
}
// Built from press() for the position; the pressed flag is then cleared so that the reading tells
// of the release alone.
mouse_reading release(int button, int x = 0, int y = 0) {
    mouse_reading r = press(button, x, y);
    r.pressed[button] = false;
    r.released[button] = true;
    return r;
}
// Such a reading names no button, so whether it is a drag is known only from the tracker.
mouse_reading move(int x, int y) {
    mouse_reading r;
    r.x = x;
    r.y = y;
    r.moved = true;
    return r;
}
}  // namespace

TEST(MouseReport, Encodings) {
    struct row {
        const char* what;
        mouse_event event;
        int x, y;
        xterm_mouse_encoding encoding;
        std::string bytes;
    };
    // Cells count from 0 here and from 1 in a report. A move adds 32 to the button code: a right
    // drag is 2 + 32 = 34, a move without a button 3 + 32 = 35. X10 adds 32 to every value and
    // sends it as one byte, so column 223 would be 223 + 1 + 32 = 256, which does not fit, and no
    // report is made; UTF-8 sends 256 as C4 80.
    for (const auto& [what, event, x, y, encoding, bytes] : std::vector<row>{
             {"SGR left click", {1, false, false}, 0, 0, XTERM_MOUSE_ENCODING_SGR, "\033[<0;1;1M"},
             {"SGR its release", {1, true, false}, 0, 0, XTERM_MOUSE_ENCODING_SGR, "\033[<0;1;1m"},
             {"SGR wheel up", {4, false, false}, 9, 4, XTERM_MOUSE_ENCODING_SGR, "\033[<64;10;5M"},
             {"SGR drag with the right button",
              {3, false, true},
              300,
              2,
              XTERM_MOUSE_ENCODING_SGR,
              "\033[<34;301;3M"},
             {"SGR a move with no button", {0, false, true}, 1, 1, XTERM_MOUSE_ENCODING_SGR, "\033[<35;2;2M"},
             {"X10 left click", {1, false, false}, 0, 0, XTERM_MOUSE_ENCODING_X10, "\033[M\x20\x21\x21"},
             {"X10 its release", {1, true, false}, 0, 0, XTERM_MOUSE_ENCODING_X10, "\033[M\x23\x21\x21"},
             {"X10 wheel up", {4, false, false}, 0, 0, XTERM_MOUSE_ENCODING_X10, "\033[M\x60\x21\x21"},
             {"X10 cannot say column 223", {1, false, false}, 223, 0, XTERM_MOUSE_ENCODING_X10, ""},
             {"UTF-8 says column 223",
              {1, false, false},
              223,
              0,
              XTERM_MOUSE_ENCODING_UTF8,
              "\033[M\x20\xc4\x80\x21"},
         }) {
        EXPECT_EQ(encode_mouse_report(event, x, y, encoding), bytes) << what;
    }
}

TEST(MouseReport, ButtonsHeldAndTheProtocolsThatReportThem) {
    mouse_tracker tracker;
    mouse_event e;
    // The press stores both the button and the cell, and the moves that follow are judged by them.
    ASSERT_TRUE(track_mouse(tracker, press(1, 5, 5), e));
    EXPECT_EQ(e.button, 1);
    EXPECT_FALSE(e.release || e.motion);
    EXPECT_FALSE(track_mouse(tracker, move(5, 5), e)) << "a move within the same cell tells nothing";
    ASSERT_TRUE(track_mouse(tracker, move(6, 5), e));
    EXPECT_TRUE(e.motion && e.button == 1) << "a drag carries the button held";
    ASSERT_TRUE(track_mouse(tracker, release(1, 6, 5), e));
    EXPECT_TRUE(e.release && e.button == 1);
    // The release has cleared the held button, so the same kind of move now carries button 0.
    ASSERT_TRUE(track_mouse(tracker, move(7, 5), e));
    EXPECT_TRUE(e.motion && e.button == 0);

    const mouse_event click{1, false, false}, up{1, true, false}, drag{1, false, true}, hover{0, false, true};
    struct row {
        xterm_mouse_protocol protocol;
        bool click, up, drag, hover;
    };
    // Each protocol reports what the one above it does and one kind of event more.
    for (const auto& r : std::vector<row>{
             {XTERM_MOUSE_OFF, false, false, false, false},
             {XTERM_MOUSE_X10, true, false, false, false},
             {XTERM_MOUSE_NORMAL, true, true, false, false},
             {XTERM_MOUSE_BUTTONEVENT, true, true, true, false},
             {XTERM_MOUSE_ANYEVENT, true, true, true, true},
         }) {
        EXPECT_EQ(mouse_protocol_reports(r.protocol, click), r.click) << r.protocol;
        EXPECT_EQ(mouse_protocol_reports(r.protocol, up), r.up) << r.protocol;
        EXPECT_EQ(mouse_protocol_reports(r.protocol, drag), r.drag) << r.protocol;
        EXPECT_EQ(mouse_protocol_reports(r.protocol, hover), r.hover) << r.protocol;
    }
}
