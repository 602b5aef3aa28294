// The redialer of the dialer screen: the countdowns of an attempt and of the pause between attempts,
// the keys that cycle, skip, untag, extend or abort, and the modem dialing machine that talks to a
// Hayes modem until it reports CONNECT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// Runs the countdown of the current dial state: may hang up, dial the next tagged entry, switch to
// TERMINAL mode or return to the phone book. Called by the dialer screen's refresh on every pass.
// False when the screen must not be drawn in this pass (another dial has just begun).
bool dialer_countdown();
// The text of the current dial state, as the dialer panel shows it.
void dialer_update_status_message();

void dialer_keyboard_handler(int key, int flags);
// Puts a question of the attempt to the user (a host key to accept) and gives its answer. The time the
// user takes is not the attempt's: in the dialer the countdown stands still while the question is open.
int dialer_ask(const std::function<int()>& question);

// Received bytes in the dialer while nothing waits to go out. For a modem entry they go to the modem
// machine, which consumes the lines it has seen (`remaining` is lowered) and queues its commands;
// bytes of other connections are left for TERMINAL mode.
void dialer_process_data(std::span<std::uint8_t> bytes, std::size_t& remaining,
                         std::span<std::uint8_t> output, std::size_t& output_count);
// A new modem attempt starts from the beginning: "AT" goes out at once.
void dialer_modem_reset();

// Ends the attempt of the entry being dialed: the serial port for a modem, the socket otherwise.
void dialer_hangup();
// Untags the selected entry and selects the next tagged one; false when none is left.
bool dialer_untag_selected();
// Selects the first tagged entry after the selected one, wrapping round; the selected entry itself
// only when it is the one tagged. Nothing changes when no entry is tagged.
void next_tagged_entry();
