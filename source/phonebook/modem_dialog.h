// The Modem Configuration dialog over TERMINAL mode: the modem configuration in eleven numbered rows,
// each text edited on a one-line field, the default port settings, DTE baud, saving and leaving.
#pragma once

#include <string>

#include "core/status.h"

// Draws the dialog over TERMINAL mode when the screen is dirty, then clears the flag.
void modem_config_refresh();
// One key: a digit or A picks a row, F10 or Enter saves, ESC leaves (asking to save changes).
void modem_config_keyboard_handler(int key, int flags);

// What the rows of the port settings and of DTE baud show: "115200 8N1 RTS/CTS", "Locked at 115200".
std::string modem_port_settings_text(const serial_settings& line);
std::string modem_dte_baud_text(const serial_settings& line);
