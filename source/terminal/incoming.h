// What TERMINAL mode does with received bytes: the raw capture, the 8-bit input table, the 8th-bit
// strip, the Zmodem and Kermit autostart, and the emulator that puts the characters on the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Set by the main loop before each call: the output buffer is so full (over 512 bytes) that an
// autostart would only make it worse, so the detectors look at nothing.
extern bool mv_autostart_suppressed;

// Consumes bytes from the front of `buffer` (translated and stripped in place) and gives the number
// left unprocessed at its end. Bytes stay when a script cannot take more, or when a download starts
// by itself: the byte that completed its pattern and all after it go to the protocol next.
std::size_t console_process_incoming_data(std::span<std::uint8_t> buffer);

// Feeds one byte to a detector; true when this byte completes its pattern.
bool zmodem_autostart_check(std::uint8_t byte);
bool kermit_autostart_check(std::uint8_t byte);
void zmodem_autostart_reset();
void kermit_autostart_reset();
