// The serial port and the modem configuration: the line settings and their texts, the file
// "modem.cfg", and the operations on the port (open, configure, purge, close, modem lines, hang-up,
// command strings, break).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/status.h"
#include "platform/serial_device.h"

struct modem_config {
    serial_settings line;
    std::wstring name;
    std::string dev_name;
    std::string lock_dir;
    std::string init_string;
    std::string hangup_string;
    std::string dial_string;
    std::string host_init_string;
    std::string answer_string;
    bool operator==(const modem_config&) const = default;
};

extern modem_config mv_modem_config;
// True while mv_modem_config equals the file.
extern bool modem_config_saved;
// The open port; empty while it is closed.
extern std::optional<serial_device> mv_serial;

const char* baud_string(serial_baud baud);
const char* data_bits_string(serial_data_bits bits);
const char* stop_bits_string(serial_stop_bits bits);
// "none", "even"...; with `short_form` the letters "N", "E", "O", "M", "S".
const char* parity_string(serial_parity parity, bool short_form = false);
int baud_bits_per_second(serial_baud baud);

modem_config default_modem_config();
// Reads "modem.cfg" (or `file`) into mv_modem_config and copies its line settings into mv_status;
// a missing file gets the defaults written. False when the file exists but cannot be read.
bool load_modem_config(const std::filesystem::path& file = {});
// Writes mv_modem_config; false, after its notice, when the file cannot be replaced.
bool save_modem_config(const std::filesystem::path& file = {});

// Opens and configures the device mv_modem_config.dev_name; false after a notice saying why.
bool open_serial_port();
// Applies mv_status.serial to the open port; false after a notice, the port then closed. What waits
// to be read stays: a call's first bytes are not lost to a change of its settings.
bool configure_serial_port();
// Sends what is queued, then discards pending input and output.
void purge_serial_port();
// Gives the device back the settings it had when opened and closes it; false when they could not
// be restored (the port is closed anyway).
bool close_serial_port();
// True when the port last closed because its device went away. Its name may by now lead to another
// device (a pseudo-terminal's number given out again, an adapter plugged back in), so it is not
// opened again unasked.
bool serial_device_went_away();
// Fills mv_status.serial_line. False when the device cannot report its lines; such a device has not
// lost carrier.
bool query_serial_port();
// True when the device reports its lines and carrier detect is off.
bool serial_carrier_lost();
// Hangs up a modem call: drops DTR for a second and, when carrier stays on (or DTR cannot be
// dropped), sends the hang-up string; the call is then over and `then` runs. Returns at once: the
// wait and the string's pauses are kept by modem_command_step on the main loop's passes. A hang-up
// already under way is not begun again; one cut short by the port's close never runs `then`.
void hangup_modem(std::function<void()> then = {});
bool modem_hanging_up();
// Takes the command or hang-up under way to its end before the line is used anew, waiting out its
// pauses: a new call or host mode must not have the old hang-up's close, or its string, cut into it.
void finish_modem_command();
// Sends a modem command: "~" waits half a second, "^X" sends Ctrl-X, every other character as it is,
// each through the 8-bit output table. What comes before the first pause goes at once, the rest on
// later passes of the main loop; a command sent meanwhile follows it.
void send_modem_string(std::string_view text);
// True while a command or a hang-up is under way: the line then carries nothing else, and what is
// written meanwhile waits (connection_output_held).
bool modem_command_running();
// Takes the command or hang-up under way as far as its pauses allow. The main loop calls it on every
// pass.
void modem_command_step();
void send_break();

// The serial port as a connection: reads and writes never wait (EAGAIN: nothing yet; a device that was
// unplugged fails with EIO, after a notice, and that ends the connection).
long serial_link_read(std::span<std::uint8_t> buffer);
long serial_link_write(std::span<const std::uint8_t> bytes);
int serial_descriptor();
