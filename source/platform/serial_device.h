// A serial device: opening it unshared, its line settings, its modem lines, DTR and break.
// Knows nothing of modems or of Mivro; every call reports failure with false and errno set.
#pragma once

#include <termios.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/descriptor.h"

struct serial_device {
    unique_fd fd;
    std::string name;
    std::filesystem::path lock_file;  // our UUCP lock file, empty when none was made
};

struct modem_lines {
    bool cts = false, dcd = false, ri = false, dsr = false, dtr = false, rts = false;
};

struct line_settings {
    int baud = 9600;
    int data_bits = 8;  // 5 to 8
    int stop_bits = 1;  // 1 or 2
    char parity = 'N';  // N, E, O, M or S
    bool rtscts = false;
    bool xonxoff = false;
};

// Opens a device for reading and writing, non-blocking, and takes it for this process alone: an
// exclusive flock on the device and, where `lock_dir` can be written, a UUCP lock file naming our pid.
// A stale lock (its process gone) is taken over; a live one fails with EBUSY.
std::optional<serial_device> serial_open(const std::string& name, const std::filesystem::path& lock_dir);
// The process that the text of a UUCP lock file names: its pid in ASCII, after any blanks (what
// follows the number, such as a program's name, is not read). 0 when the text names no process.
pid_t uucp_lock_owner(std::string_view text);
// Closes the device and removes our lock file.
void serial_close(serial_device& device);

bool serial_get_settings(const serial_device& device, termios& settings);
bool serial_put_settings(const serial_device& device, const termios& settings);
// `base` with the line settings applied: raw bytes, no echo, receiver on, modem lines honoured.
termios serial_apply(termios base, const line_settings& line);

// Bytes waiting to be read; -1 on failure.
int serial_bytes_waiting(const serial_device& device);
// Waits until the output is sent (two seconds at most), then discards pending input and output.
bool serial_drain_and_purge(const serial_device& device);

// The modem lines; nullopt when the device cannot report them (a pseudo-terminal, some adapters).
std::optional<modem_lines> serial_modem_lines(const serial_device& device);
bool serial_set_dtr(const serial_device& device, bool on);
// Holds the line in the break state for `milliseconds`.
bool serial_break(const serial_device& device, int milliseconds);
