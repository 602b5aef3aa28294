#include "host/host.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <utility>

#include "core/codepage.h"
#include "core/common.h"
#include "core/keys.h"
#include "core/options.h"
#include "core/session_log.h"
#include "core/states.h"
#include "core/status.h"
#include "core/translate.h"
#include "emulation/music.h"
#include "emulation/screen.h"
#include "host/menus.h"
#include "link/connection.h"
#include "link/modem.h"
#include "link/net.h"
#include "link/ssh.h"
#include "link/telnet.h"
#include "platform/clock.h"
#include "terminal/capture.h"
#include "ui/colors.h"
#include "ui/render.h"
#include "ui/screen.h"

bool mv_host_active = false;
host_type mv_host_type = MV_HOST_MODE_SOCKET;

namespace {
enum login_step { LOGIN_INIT = 0, LOGIN_USERNAME = 1, LOGIN_PASSWORD = 2 };

constexpr std::size_t line_max = 80;
constexpr std::size_t login_text_max = 63;
// A caller who has not logged in this long after the call began is hung up, so that nobody can hold
// the one line by saying nothing or by typing without end.
constexpr std::int64_t login_seconds = 120;
// After an incorrect login the host waits this long before it asks again, as login does, so that
// guessing is slow and the log stays small. A caller who calls again at once waits out the same time.
constexpr std::int64_t login_retry_milliseconds = 1500;
// After a transfer, finished or cancelled, what the caller sent until host mode was back is dropped
// (type-ahead never undoes a cancel), and so is what follows until the line has been quiet this long:
// the last bytes of the peer's protocol. Keys are taken again after that.
constexpr std::int64_t transfer_settle_milliseconds = 100;

struct host_call {
    host_state state = LISTENING;
    bool online = false;
    bool local_logon = false;
    bool chat = false;
    std::wstring line;
    bool line_active = false;
    std::uint32_t utf8_state = 0, utf8_code = 0;
    bool after_cr = false;  // the last byte ended a line with CR: a LF or NUL after it is part of that end
    login_step login = LOGIN_INIT;
    std::string username;
    std::int64_t login_began = 0;  // seconds
    bool login_owed = false;       // the login prompt waits for the end of a wait after a refusal
    bool in_transfer = false;      // a key started a transfer; host mode is back when called again
    bool settling = false;         // after a transfer: the caller's bytes are dropped
    std::int64_t quiet_since = 0;  // milliseconds: the last time a byte was dropped while settling
    host_state chat_return = HOST_MAIN_MENU;
};
host_call call;
std::string modem_message;  // the last line from the modem while answering; kept across calls
// The modem's call has ended: its port, closed with it, is opened again for the next caller. A port
// that closes at any other time has lost its device.
bool reopen_port = false;
std::int64_t login_retry_at = 0;  // milliseconds; no prompt before it, whoever calls

void host_reset_line() {
    call.line.clear();
    call.line_active = false;
    call.utf8_state = call.utf8_code = 0;
}

void host_reset() {
    call = {};
    reset_menus();
}

bool raw_capture() {
    return mv_status.capture && mv_status.capture_kind == MV_CAPTURE_TYPE_RAW;
}

// True while the caller's bytes are dropped after a transfer; `bytes` tells whether some came now.
bool settling_after_transfer(bool bytes) {
    std::int64_t now = clock_milliseconds();
    if (std::exchange(call.in_transfer, false)) {
        call.settling = true;
        call.quiet_since = now;
    }
    if (!call.settling) return false;
    // A clock that was set back ends the wait.
    if (now - call.quiet_since >= 0 && now - call.quiet_since < transfer_settle_milliseconds) {
        if (bytes) call.quiet_since = now;
        return true;
    }
    call.settling = false;
    return false;
}

// True while the host waits after a refusal. A clock that was set back ends the wait.
bool login_waiting() {
    std::int64_t left = login_retry_at - clock_milliseconds();
    return left > 0 && left <= login_retry_milliseconds;
}

bool typing_password() {
    return call.state == HOST_LOGIN && call.login == LOGIN_PASSWORD;
}

void direct_write(std::string_view bytes) {
    if (call.online && mv_status.online && !bytes.empty())
        mivro_write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, true);
}

// The line as the locale's multibyte text, cut to `limit` bytes without splitting a character.
std::string multibyte(const std::wstring& text, std::size_t limit) {
    std::string out;
    std::mbstate_t mb{};
    char buffer[MB_LEN_MAX];
    for (wchar_t ch : text) {
        std::size_t n = std::wcrtomb(buffer, ch, &mb);
        if (n == static_cast<std::size_t>(-1)) continue;
        if (out.size() + n > limit) break;
        out.append(buffer, n);
    }
    return out;
}

// C0, DEL and C1: none has a place in a typed line, a stored message or a log line.
bool control_character(char32_t ch) {
    return ch < 32 || (ch >= 127 && ch <= 0x9F);
}

// A typed name as it may stand in one session-log line: each control character, and each byte that is
// no character of the locale, becomes '?'.
std::string loggable(const std::string& text) {
    std::wstring wide = mbs_to_wcs_keeping_bytes(text);
    for (wchar_t& ch : wide)
        if (control_character(static_cast<char32_t>(ch)) || byte_kept_in(ch)) ch = L'?';
    return wcs_to_mbs(wide);
}

void do_login() {
    switch (call.login) {
        case LOGIN_INIT:
            call.login_owed = login_waiting();
            if (call.login_owed) return;
            host_output("\r\nlogin: ");
            call.login = LOGIN_USERNAME;
            host_start_line();
            return;
        case LOGIN_USERNAME:
            call.username = multibyte(call.line, login_text_max);
            host_output("\r\nPassword: ");
            call.login = LOGIN_PASSWORD;
            host_start_line();
            return;
        case LOGIN_PASSWORD: {
            // Compared whole: a longer typed text never matches by its first bytes.
            std::string password = multibyte(call.line, SIZE_MAX);
            bool right = call.username == get_option(MV_OPTION_HOST_USERNAME) &&
                         password == get_option(MV_OPTION_HOST_PASSWORD);
            std::fill(password.begin(), password.end(), '\0');
            std::fill(call.line.begin(), call.line.end(), L'\0');
            call.login = LOGIN_INIT;
            if (right) {
                call.state = HOST_MAIN_MENU;
                host_main_menu();
                session_log("Host mode LOGIN from user %s\n", loggable(call.username).c_str());
                return;
            }
            host_output("\r\nLogin incorrect\r\n");
            session_log("INCORRECT LOGIN, username %s\n", loggable(call.username).c_str());
            login_retry_at = clock_milliseconds() + login_retry_milliseconds;
            do_login();
            return;
        }
    }
}

// Shows a code point locally and echoes it to the caller; a password shows as X on both sides.
void echo_character(char32_t ch) {
    if (typing_password()) ch = U'X';
    print_character(ch);
    mv_screen_dirty = true;
    std::array<char, 4> bytes{};
    int n = utf8_encode(static_cast<wchar_t>(ch), bytes);
    direct_write({bytes.data(), static_cast<std::size_t>(std::max(n, 0))});
}

// Takes one byte into the line: true when Enter completes it.
bool host_line_editor(std::uint8_t byte) {
    if (byte == 8 || byte == 127) {
        if (!call.line.empty()) {
            call.line.pop_back();
            host_output("\b");
        }
        return false;
    }
    if (byte == '\r') return true;
    // An invalid sequence is dropped together with the byte that showed it invalid.
    std::uint32_t state = utf8_decode(call.utf8_state, call.utf8_code, byte);
    if (state == UTF8_REJECT) {
        call.utf8_state = UTF8_ACCEPT;
        call.utf8_code = 0;
        return false;
    }
    if (state != UTF8_ACCEPT) return false;
    char32_t ch = call.utf8_code;
    call.utf8_code = 0;
    if (control_character(ch)) return false;
    if (call.line.size() >= line_max) return false;
    call.line.push_back(static_cast<wchar_t>(ch));
    echo_character(ch);
    return false;
}

using handler = void (*)();
struct host_menu_entry {
    host_state state;
    int key;  // lower case, 13 for Enter, 0 for any key
    host_state next;
    handler run;
};

void goodbye() {
    host_hangup("Goodbye!");
}

template <transfer_protocol P>
void download() {
    download_file(P);
}
template <transfer_protocol P>
void upload() {
    upload_file(P);
}

constexpr host_menu_entry host_menu[] = {
    {HOST_MAIN_MENU, 'e', HOST_ENTER_MESSAGE, enter_message},
    {HOST_MAIN_MENU, 'r', HOST_READ_MESSAGES, show_current_message},
    {HOST_MAIN_MENU, 'p', HOST_PAGE_SYSOP, page_sysop},
    {HOST_MAIN_MENU, 'f', HOST_MAIN_MENU, list_host_files},
    {HOST_MAIN_MENU, 'd', HOST_DOWNLOAD_MENU, send_download_menu},
    {HOST_MAIN_MENU, 'u', HOST_UPLOAD_MENU, send_upload_menu},
    {HOST_MAIN_MENU, 'g', HOST_GOODBYE, goodbye},
    {HOST_MAIN_MENU, 13, HOST_MAIN_MENU, host_main_menu},
    {HOST_DOWNLOAD_MENU, 'x', HOST_DOWNLOAD_XMODEM, download<MV_PROTOCOL_XMODEM>},
    {HOST_DOWNLOAD_MENU, 'y', HOST_DOWNLOAD_YMODEM, download<MV_PROTOCOL_YMODEM>},
    {HOST_DOWNLOAD_MENU, 'z', HOST_DOWNLOAD_ZMODEM, download<MV_PROTOCOL_ZMODEM>},
    {HOST_DOWNLOAD_MENU, 'k', HOST_DOWNLOAD_KERMIT, download<MV_PROTOCOL_KERMIT>},
    {HOST_DOWNLOAD_MENU, 'q', HOST_MAIN_MENU, host_main_menu},
    {HOST_DOWNLOAD_MENU, 13, HOST_DOWNLOAD_MENU, send_download_menu},
    {HOST_DOWNLOAD_XMODEM, 0, HOST_DOWNLOAD_XMODEM, download<MV_PROTOCOL_XMODEM>},
    {HOST_DOWNLOAD_YMODEM, 0, HOST_DOWNLOAD_YMODEM, download<MV_PROTOCOL_YMODEM>},
    {HOST_DOWNLOAD_ZMODEM, 0, HOST_DOWNLOAD_ZMODEM, download<MV_PROTOCOL_ZMODEM>},
    {HOST_DOWNLOAD_KERMIT, 0, HOST_DOWNLOAD_KERMIT, download<MV_PROTOCOL_KERMIT>},
    {HOST_UPLOAD_MENU, 'x', HOST_UPLOAD_XMODEM, upload<MV_PROTOCOL_XMODEM>},
    {HOST_UPLOAD_MENU, 'y', HOST_UPLOAD_YMODEM, upload<MV_PROTOCOL_YMODEM>},
    {HOST_UPLOAD_MENU, 'z', HOST_UPLOAD_ZMODEM, upload<MV_PROTOCOL_ZMODEM>},
    {HOST_UPLOAD_MENU, 'k', HOST_UPLOAD_KERMIT, upload<MV_PROTOCOL_KERMIT>},
    {HOST_UPLOAD_MENU, 'q', HOST_MAIN_MENU, host_main_menu},
    {HOST_UPLOAD_MENU, 13, HOST_UPLOAD_MENU, send_upload_menu},
    {HOST_UPLOAD_XMODEM, 0, HOST_UPLOAD_XMODEM, upload<MV_PROTOCOL_XMODEM>},
    {HOST_UPLOAD_YMODEM, 0, HOST_UPLOAD_YMODEM, upload<MV_PROTOCOL_YMODEM>},
    {HOST_UPLOAD_ZMODEM, 0, HOST_UPLOAD_ZMODEM, upload<MV_PROTOCOL_ZMODEM>},
    {HOST_UPLOAD_KERMIT, 0, HOST_UPLOAD_KERMIT, upload<MV_PROTOCOL_KERMIT>},
    {HOST_READ_MESSAGES, 'q', HOST_MAIN_MENU, host_main_menu},
    {HOST_READ_MESSAGES, 'e', HOST_ENTER_MESSAGE, enter_message},
    {HOST_READ_MESSAGES, 'p', HOST_READ_MESSAGES, previous_message},
    {HOST_READ_MESSAGES, 'n', HOST_READ_MESSAGES, next_message},
    {HOST_READ_MESSAGES, 'k', HOST_READ_MESSAGES, kill_message},
    {HOST_READ_MESSAGES, 13, HOST_READ_MESSAGES, show_current_message},
    {HOST_ENTER_MESSAGE, 0, HOST_ENTER_MESSAGE, enter_message},
    {HOST_SAVE_MESSAGE, 'k', HOST_MAIN_MENU, free_new_message},
    {HOST_SAVE_MESSAGE, 's', HOST_MAIN_MENU, save_message},
    {HOST_SAVE_MESSAGE, 13, HOST_SAVE_MESSAGE, send_save_prompt},
    {HOST_CHAT, 0, HOST_CHAT, host_chat_line},
    {HOST_LOGIN, 0, HOST_LOGIN, do_login},
};

// CR, CR LF, CR NUL and a lone LF each end one line: the byte after a CR that completes its end is
// dropped, and a LF on its own is taken as Enter.
bool take_line_end(int& key) {
    bool after_cr = call.after_cr;
    call.after_cr = key == '\r';
    if (after_cr && (key == '\n' || key == 0)) return false;
    if (key == '\n') {
        key = '\r';
        call.after_cr = true;
    }
    return true;
}

void host_menu_dispatch(int key) {
    if (is_special_key(key)) {
        if (key == MV_KEY_BACKSPACE)
            key = 8;
        else if (key == MV_KEY_DC)
            key = 127;
        else if (is_enter_key(key))
            key = 13;
        else
            return;
    }
    key &= 0xff;
    if (call.login_owed && call.state == HOST_LOGIN) return;  // typed while the host waits: dropped
    if (!take_line_end(key)) return;
    if (call.line_active) {
        if (!host_line_editor(static_cast<std::uint8_t>(key))) return;
        call.line_active = false;
    }
    int folded = key < 128 ? std::tolower(key) : key;
    for (const auto& row : host_menu) {
        if (row.state != call.state || (row.key != 0 && row.key != folded)) continue;
        if (std::isalpha(key) && key < 128) {
            char letter[] = {static_cast<char>(key), '\r', '\n'};
            host_output({letter, 3});
        }
        call.state = row.next;
        row.run();
        // The caller's key or the sysop's started a transfer.
        if (mv_program_state != MV_STATE_HOST) call.in_transfer = true;
        return;
    }
}

void start_call() {
    mv_status.online = true;
    mv_status.connect_time = clock_seconds();
    mv_screen_dirty = true;
    call.state = HOST_LOGIN;
    call.login_began = clock_seconds();
    do_login();
}

bool login_overdue() {
    return call.online && call.state == HOST_LOGIN && clock_seconds() - call.login_began >= login_seconds;
}

// Takes the caller's bytes as keys; gives how many were used. Once a key has started a transfer, the
// bytes after it are the caller's protocol speaking, and are left for the transfer.
std::size_t take_caller_bytes(std::span<const std::uint8_t> input) {
    std::size_t taken = 0;
    for (; taken < input.size() && mv_program_state == MV_STATE_HOST; ++taken) {
        if (!call.online) return input.size();  // a goodbye: what the caller typed after it is not kept
        std::uint8_t mapped = translate_8bit_input(input[taken]);
        // The caller's password never reaches the capture file.
        if (raw_capture() && !typing_password()) capture_raw({&mapped, 1});
        host_menu_dispatch(mapped);
    }
    return taken;
}

// Sends a modem string with caret escapes: "^M" is CR; a caret at the very end is sent as it is.
std::string modem_escapes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '^' && i + 1 < text.size()) {
            out.push_back(static_cast<char>(text[i + 1] - 64));
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool queue(std::string_view bytes, std::span<std::uint8_t> output, std::size_t& output_n) {
    if (output.size() - output_n < bytes.size()) return false;
    std::copy(bytes.begin(), bytes.end(), output.begin() + static_cast<std::ptrdiff_t>(output_n));
    output_n += bytes.size();
    return true;
}

bool contains_folded(std::string_view text, std::string_view word) {
    auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                          [](char a, char b) { return std::toupper(a) == std::toupper(b); });
    return it != text.end();
}

int baud_index_for(long speed) {
    constexpr long limits[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600};
    for (int i = 0; i < 8; ++i)
        if (speed <= limits[i]) return i;
    return 8;
}

void modem_connect_line(const std::string& line) {
    long speed = 0;
    const char* at = std::strstr(line.c_str(), "CONNECT");
    if (at && std::sscanf(at, "CONNECT %ld", &speed) == 1 && speed > 0) {
        mv_status.connect_speed = speed;
        if (!mv_status.serial.lock_dte_baud) {
            mv_status.serial.baud = static_cast<serial_baud>(baud_index_for(speed));
            configure_serial_port();
        }
    }
    session_log("Host mode connection established at %lld baud.\n",
                static_cast<long long>(mv_status.connect_speed));
    call.online = true;
    call.state = HOST_CONNECTED;
    call.after_cr = true;  // the LF after the CONNECT line ends that line, not the caller's first one
}

// One line from the modem in the answering states; false when it must wait for room in `output`.
bool modem_line(const std::string& line, std::span<std::uint8_t> output, std::size_t& output_n) {
    const std::string& init = mv_modem_config.host_init_string;
    const std::string& answer = mv_modem_config.answer_string;
    if (call.state == MODEM_LISTENING_FOR_RING) {
        if (init.find(line) != std::string::npos || contains_folded(line.substr(0, 2), "ok")) return true;
        if (line.size() == 4 && contains_folded(line, "ring")) {
            if (!queue(modem_escapes(answer), output, output_n)) return false;
            call.state = MODEM_LISTENING_FOR_CONNECT;
        }
        return true;
    }
    for (const char* failure : {"NO DIALTONE", "BUSY", "NO CARRIER", "ERROR", "VOICE"})
        if (line.find(failure) != std::string::npos) {
            call.state = LISTENING;
            return true;
        }
    if (answer.find(line) != std::string::npos || line.find("OK") != std::string::npos) return true;
    if (line.find("CONNECT") != std::string::npos) modem_connect_line(line);
    return true;
}

// Answers the modem: sends the init string, waits for RING, answers, waits for CONNECT.
void host_modem_data(std::span<const std::uint8_t> input, std::size_t& remaining,
                     std::span<std::uint8_t> output, std::size_t& output_n) {
    std::size_t start = input.size() - remaining;
    if (call.state == LISTENING) {
        std::string init = modem_escapes(mv_modem_config.host_init_string);
        if (!queue(init, output, output_n)) return;
        modem_message.clear();
        remaining = 0;  // what the modem said before the init string is of no interest
        call.state = MODEM_LISTENING_FOR_RING;
        return;
    }
    while (call.state != LISTENING && !call.online) {
        std::size_t at = start;
        while (at < input.size() &&
               (input[at] == 0 || input[at] == ' ' || input[at] == '\r' || input[at] == '\n'))
            ++at;
        start = at;
        remaining = input.size() - start;
        std::size_t end = start;
        while (end < input.size() && input[end] != '\r' && input[end] != '\n') ++end;
        if (end == input.size()) return;
        std::string line(reinterpret_cast<const char*>(input.data()) + start,
                         std::min<std::size_t>(end - start, 127));
        for (char& c : line)
            if (c == 0) c = ' ';
        modem_message = line;
        if (!modem_line(line, output, output_n)) return;
        host_output(line);
        host_output("\r\n");
        start = end + 1;
        remaining = input.size() - start;
    }
}

// The modem's port is closed at the end of each call: it is opened again for the next caller, and the
// modem initialised afresh. A port that cannot be opened, or whose device went away (the port has said
// so, and whatever now has its name is not ours), ends host mode with that notice: the sysop is back
// in TERMINAL mode, not asked again and again.
bool port_open() {
    if (mv_status.serial_open) return true;
    if (!std::exchange(reopen_port, false) || serial_device_went_away() || !open_serial_port()) {
        host_stop();
        switch_state(MV_STATE_CONSOLE);
        return false;
    }
    call.state = LISTENING;
    return true;
}

// Waits on the listening socket for a caller.
void accept_caller() {
    if (!net_accept_poll()) return;
    // While the server key is still being made, an SSH caller waits to be accepted, not turned away.
    bool ssh = mv_host_type == MV_HOST_MODE_SSHD;
    if (ssh && !ssh_server_key_ready()) return;
    int fd = net_accept(ssh);
    if (fd < 0) return;
    mv_child_tty_fd = fd;
    if (mv_host_type == MV_HOST_MODE_TELNETD) reset_telnet_options();
    mv_host_link = mv_host_type == MV_HOST_MODE_TELNETD ? MV_LINK_TELNET
                   : mv_host_type == MV_HOST_MODE_SSHD  ? MV_LINK_SSH
                                                        : MV_LINK_DESCRIPTOR;
    // Shown on the local screen alone: the caller hears nothing before the login prompt.
    std::string address = net_ip_address(), port = net_port();
    char text[200];
    std::snprintf(text, sizeof text, "Incoming connection established from %s port %s...\r\n",
                  address.c_str(), port.c_str());
    host_output(text);
    session_log("Incoming connection established from %s port %s\n", address.c_str(), port.c_str());
    call.online = true;
    start_call();
    play_sequence(MV_MUSIC_MODEM_CONNECT);
}

bool tcp_type() {
    return mv_host_type >= MV_HOST_MODE_SOCKET;
}
}  // namespace

void host_start_line() {
    host_reset_line();
    call.line_active = true;
}

const std::wstring& host_line_text() {
    return call.line;
}

host_state host_current_state() {
    return call.state;
}

void host_set_state(host_state state) {
    call.state = state;
}

bool host_local_logon() {
    return call.local_logon;
}

bool host_online() {
    return call.online;
}

void host_output(std::string_view bytes) {
    direct_write(bytes);
    for (char c : bytes) {
        auto byte = static_cast<std::uint8_t>(c);
        if (raw_capture()) {
            std::uint8_t mapped = translate_8bit_output(byte);
            capture_raw({&mapped, 1});
        }
        if (byte == 8) {
            cursor_left(1, false);
            print_character(U' ');
            cursor_left(1, false);
        } else if (byte == '\r') {
            cursor_carriage_return();
        } else if (byte == '\n') {
            cursor_linefeed(false);
        } else {
            print_character(byte);
        }
    }
    mv_screen_dirty = true;
}

void host_output_string(std::string_view text) {
    host_output(text);
}

void host_main_menu() {
    host_output(
        "\r\nMivro Host Main Menu\r\n--------------------\r\n\r\n R)ead Messages\r\n E)nter A Message\r\n\r\n"
        " P)age The Sysop\r\n\r\n F)iles Listing\r\n D)ownload A File\r\n U)pload A File\r\n\r\n"
        " G)oodbye (HangUp)\r\n--------------------\r\n\r\nYour choice?  ");
    free_message_list();
}

void host_hangup(std::string_view message) {
    host_output(message);
    host_output("\r\n");
    if (call.local_logon) {
        session_log("Host mode local login end.\n");
    } else if (call.online && mv_status.online) {
        // The call ends now, whether or not the caller closes its end, and is logged before the host
        // says that it waits for the next one.
        std::string online = time_online();
        if (!mv_status.serial_open) {
            cleanup_connection();
        } else {
            if (mv_host_type == MV_HOST_MODE_MODEM) {
                // Closing the port drops DTR only where the line is set to; the modem is told as well.
                hangup_modem(close_serial_port);
            } else {
                // A direct line stays open; what the caller typed after leaving is not the next call.
                purge_serial_port();
                mv_status.online = false;
            }
        }
        log_connection_closed(online);
    }
    // The modem's port closed with its call, whoever ended it.
    if (call.online && mv_host_type == MV_HOST_MODE_MODEM) reopen_port = true;
    // Nothing typed ahead in this call is read as the next caller's keys.
    mv_buffer_raw_n = 0;
    host_reset();
    host_output_string("\r\nWaiting for next call...\r\n");
    session_log("Host mode waiting for next call...\n");
}

void host_start(host_type type, const std::string& port) {
    host_reset();
    reopen_port = false;
    login_retry_at = 0;
    mv_host_active = true;
    mv_host_type = type;
    if (type == MV_HOST_MODE_MODEM || type == MV_HOST_MODE_SERIAL) {
        finish_modem_command();
        if (!mv_status.serial_open && !open_serial_port()) {
            mv_host_active = false;
            switch_state(MV_STATE_CONSOLE);
            return;
        }
        if (type == MV_HOST_MODE_SERIAL) mv_host_link = MV_LINK_SERIAL;
    } else {
        if (net_listen(port) < 0) {
            mv_host_active = false;
            switch_state(MV_STATE_CONSOLE);
            return;
        }
        host_output("\r\nHost Mode now listening at " + net_listen_string() + "...\r\n");
    }
    session_log("Starting host mode.\n");
}

void host_process_data(std::span<const std::uint8_t> input, std::size_t& remaining,
                       std::span<std::uint8_t> output, std::size_t& output_n) {
    if ((call.online || call.local_logon) && call.state == HOST_PAGE_SYSOP) page_sysop();
    if (login_overdue()) {
        remaining = 0;
        host_hangup("\r\nLogin timed out.");
        return;
    }
    if (call.online && !mv_status.online) {
        remaining = 0;
        host_output("\r\nConnection closed.\r\n");
        host_hangup("");
        return;
    }
    if (call.online) {
        if (call.login_owed && call.state == HOST_LOGIN) {
            // What came before the prompt was typed during the wait.
            remaining = 0;
            if (!login_waiting()) do_login();
        } else if (settling_after_transfer(remaining > 0)) {
            remaining = 0;
        } else {
            remaining -= take_caller_bytes(input.last(remaining));
        }
        return;
    }
    if (call.local_logon) return;
    switch (mv_host_type) {
        case MV_HOST_MODE_MODEM:
            if (!port_open()) return;
            host_modem_data(input, remaining, output, output_n);
            if (call.online) {
                host_output("Incoming connection on modem...\r\n");
                session_log("Incoming connection on modem...\n");
                start_call();
            }
            return;
        case MV_HOST_MODE_SERIAL:
            if (!port_open() || remaining == 0) return;
            // What wakes the line (an Enter, mostly) is no user name: the caller types that after the
            // prompt. The LF of a CR LF that comes apart still ends the waking line.
            call.after_cr = input.back() == '\r';
            remaining = 0;
            host_output("Incoming connection on serial port...\r\n");
            session_log("Incoming connection on serial port...\n");
            call.online = true;
            start_call();
            return;
        default:
            remaining = 0;
            if (mv_host_link == MV_LINK_NONE) accept_caller();
            return;
    }
}

void host_stop() {
    session_log("Leaving host mode.\n");
    if (mv_host_type == MV_HOST_MODE_MODEM && mv_status.serial_open) {
        hangup_modem(close_serial_port);
    } else if (mv_host_type == MV_HOST_MODE_SERIAL && mv_status.serial_open) {
        close_serial_port();
    } else if (tcp_type()) {
        if (call.online && mv_status.online) cleanup_connection();
        net_listen_close();
    }
    mv_host_link = MV_LINK_NONE;
    host_reset();
    mv_host_active = false;
}

namespace {
void toggle_chat() {
    stop_paging();
    if (call.state != HOST_CHAT) {
        host_output(
            "\r\n------------------------\r\n ***  Entering Chat  ***\r\n------------------------\r\n");
        // A chat opened during the login goes back to the login, never past it.
        call.chat_return = call.state == HOST_LOGIN ? HOST_LOGIN : HOST_MAIN_MENU;
        call.state = HOST_CHAT;
        call.chat = call.online;
        host_start_line();
        session_log("Entering sysop chat.\n");
        return;
    }
    host_output("\r\n------------------------\r\n ***  Leaving Chat   ***\r\n------------------------\r\n");
    call.chat = false;
    call.line_active = false;
    session_log("Leaving sysop chat.\n");
    // Nothing the chat broke into goes on: no half-written message, no file name or resume question
    // that the chat's own lines would answer.
    reset_menus();
    call.state = call.chat_return;
    if (call.state == HOST_LOGIN) {
        call.login = LOGIN_INIT;
        call.login_began = clock_seconds();  // the time spent chatting is not the caller's
        do_login();
    } else {
        host_main_menu();
    }
}
}  // namespace

void host_keyboard_handler(int key, int flags) {
    bool alt = (flags & MV_KEY_FLAG_ALT) != 0;
    if (call.online || call.local_logon) {
        if (alt && (key == 'c' || key == 'C')) {
            toggle_chat();
        } else if (alt && (key == 'h' || key == 'H')) {
            host_hangup("Force Hangup");
        } else {
            call.after_cr = false;
            host_menu_dispatch(key);
        }
        return;
    }
    if (key == 27 || key == '`') {
        host_stop();
        switch_state(MV_STATE_CONSOLE);
    } else if (key == 'l' || key == 'L') {
        call.local_logon = true;
        call.state = HOST_MAIN_MENU;
        host_main_menu();
        session_log("Host mode local login begins.\n");
    }
}

void host_refresh() {
    if (!mv_screen_dirty) return;
    render_scrollback(0);
    const char* text = " Host Mode   L-Local Logon   ESC/`-Exit Host ";
    if (call.state == HOST_PAGE_SYSOP)
        text = " *** PAGING SYSOP ***       Alt-C-Chat   Alt-H-Hangup Caller ";
    else if (call.local_logon)
        text = " Host Mode - Local Logon    Alt-C-Chat   Alt-H-Hangup Caller ";
    else if (call.online && !call.chat)
        text = " Host Mode - Remote Logon   Alt-C-Chat   Alt-H-Hangup Caller ";
    else if (call.online)
        text = " Host Mode - Sysop Chat     Alt-C-End Chat ";
    int row = HEIGHT - 1;
    screen_put_hline_color_yx(row, 0, L'\u2591', WIDTH, MV_COLOR_STATUS_ITEM_ENABLED);
    int length = static_cast<int>(std::strlen(text));
    screen_put_str_color_yx(row, std::max(0, (WIDTH - length) / 2), text, MV_COLOR_STATUS_ITEM_ENABLED);
    int column = current_line().double_width ? mv_status.cursor_x * 2 : mv_status.cursor_x;
    screen_move_yx(mv_status.cursor_y, column);
    screen_flush();
    mv_screen_dirty = false;
}
