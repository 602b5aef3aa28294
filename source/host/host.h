// Host mode: a small bulletin board for one caller at a time, on the modem, a direct serial line, or a
// TCP port as a raw socket, a telnet server or an SSH server. Nothing but the login answers before the
// password is right; the menus reach only the host directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum host_type : int {
    MV_HOST_MODE_MODEM = 0,
    MV_HOST_MODE_SERIAL = 1,
    MV_HOST_MODE_SOCKET = 2,
    MV_HOST_MODE_TELNETD = 3,
    MV_HOST_MODE_SSHD = 4,
};

enum host_state : int {
    LISTENING = 0,
    MODEM_LISTENING_FOR_RING = 1,
    MODEM_LISTENING_FOR_CONNECT = 2,
    HOST_CONNECTED = 3,
    HOST_LOGIN = 4,
    HOST_MAIN_MENU = 5,
    HOST_ENTER_MESSAGE = 6,
    HOST_SAVE_MESSAGE = 7,
    HOST_READ_MESSAGES = 8,
    HOST_CHAT = 9,
    HOST_PAGE_SYSOP = 10,
    HOST_UPLOAD_MENU = 12,
    HOST_UPLOAD_XMODEM = 13,
    HOST_UPLOAD_YMODEM = 14,
    HOST_UPLOAD_ZMODEM = 15,
    HOST_UPLOAD_KERMIT = 16,
    HOST_DOWNLOAD_MENU = 18,
    HOST_DOWNLOAD_XMODEM = 19,
    HOST_DOWNLOAD_YMODEM = 20,
    HOST_DOWNLOAD_ZMODEM = 21,
    HOST_DOWNLOAD_KERMIT = 22,
    HOST_GOODBYE = 23,
};

extern bool mv_host_active;
extern host_type mv_host_type;

// Starts host mode of a type; `port` is a port number or "NEXT" for the TCP types. On a failure to
// open the port the program is back in TERMINAL mode with host mode inactive.
void host_start(host_type type, const std::string& port);
// The input handler of MV_STATE_HOST, called on every pass: `remaining` is in and out the count of
// bytes left unconsumed at the end of `input`; only modem answering queues into `output`.
void host_process_data(std::span<const std::uint8_t> input, std::size_t& remaining,
                       std::span<std::uint8_t> output, std::size_t& output_n);
void host_keyboard_handler(int key, int flags);
void host_refresh();
// Leaves host mode: ends any call and stops listening.
void host_stop();
// Ends the current call or local logon with a message and waits for the next call.
void host_hangup(std::string_view message);

// Sends to the caller (when there is one) and shows on the local screen.
void host_output(std::string_view bytes);
void host_output_string(std::string_view text);
void host_main_menu();

// What the menu modules use of the call.
host_state host_current_state();
void host_set_state(host_state state);
// Clears the input line and collects keys into it until Enter.
void host_start_line();
// The completed input line.
const std::wstring& host_line_text();
bool host_local_logon();
bool host_online();
