#include "link/telnet.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/states.h"
#include "core/status.h"
#include "link/net.h"
#include "link/outside.h"

namespace {
constexpr std::size_t subneg_capacity = 128;
constexpr unsigned char subneg_is = 0, subneg_send = 1, environ_var = 0, environ_value = 1;

// Each option has two sides: what we perform and what the peer performs. `asked` marks a request of
// ours still waiting for its answer, so that the answer is taken as agreement and not answered back.
struct option_sides {
    bool us = false, him = false;
    bool us_asked = false, him_asked = false;
};

struct telnet_state {
    option_sides options[256];
    bool iac_seen = false;
    bool option_expected = false;
    unsigned char option_command = 0;
    bool in_subneg = false;
    bool cr_seen = false;
    std::string subneg;
    std::string decoded;  // data bytes ready for the caller

    // Encoded bytes and answers wait in the connection's one queue (net_stream::output), in order.
    bool cr_pending = false;
    bool error_pending = false;
    int saved_error = 0;
};
telnet_state state;

bool host_mode() {
    return mv_program_state == MV_STATE_HOST;
}

// Answers join the queue of everything else that goes to the peer, and leave as the socket takes
// them: a peer that asks without reading never makes this side wait for room.
void send_command(unsigned char command, unsigned char option) {
    const char bytes[] = {char(TELNET_IAC), char(command), char(option)};
    net_queue({bytes, sizeof bytes});
}

void send_subneg(unsigned char option, const std::string& data) {
    std::string bytes = {char(TELNET_IAC), char(TELNET_SB), char(option)};
    bytes += data;
    bytes += {char(TELNET_IAC), char(TELNET_SE)};
    net_queue(bytes);
}

void send_window_size() {
    auto size = link_window();
    net_queue(telnet_naws_message(size.rows, size.columns));
}

// What this side is willing to perform, and what it lets the peer perform.
bool we_may(unsigned char option) {
    switch (option) {
        case TELOPT_BINARY:
        case TELOPT_ECHO:
        case TELOPT_SGA:
        case TELOPT_TTYPE:
        case TELOPT_NAWS:
        case TELOPT_TSPEED:
        case TELOPT_NEW_ENVIRON:
            return true;
        default:
            return false;
    }
}
bool he_may(unsigned char option) {
    return we_may(option);
}

void ask(unsigned char command, unsigned char option) {
    auto& sides = state.options[option];
    if (command == TELNET_WILL) {
        if (sides.us || sides.us_asked) return;
        sides.us_asked = true;
    } else if (command == TELNET_DO) {
        if (sides.him || sides.him_asked) return;
        sides.him_asked = true;
    }
    send_command(command, option);
}

void we_now_perform(unsigned char option) {
    if (option == TELOPT_NAWS) send_window_size();
}

void answer_will(unsigned char option) {
    auto& sides = state.options[option];
    bool asked = std::exchange(sides.him_asked, false);
    if (!he_may(option)) {
        send_command(TELNET_DONT, option);
        return;
    }
    if (sides.him) return;
    sides.him = true;
    if (!asked) send_command(TELNET_DO, option);
}

void answer_wont(unsigned char option) {
    auto& sides = state.options[option];
    bool asked = std::exchange(sides.him_asked, false);
    if (!sides.him) return;
    sides.him = false;
    if (!asked) send_command(TELNET_DONT, option);
}

void answer_do(unsigned char option) {
    auto& sides = state.options[option];
    bool asked = std::exchange(sides.us_asked, false);
    if (!we_may(option)) {
        send_command(TELNET_WONT, option);
        return;
    }
    if (sides.us) return;
    sides.us = true;
    if (!asked) send_command(TELNET_WILL, option);
    we_now_perform(option);
}

void answer_dont(unsigned char option) {
    auto& sides = state.options[option];
    bool asked = std::exchange(sides.us_asked, false);
    if (!sides.us) return;
    sides.us = false;
    if (!asked) send_command(TELNET_WONT, option);
}

void answer_option(unsigned char command, unsigned char option) {
    switch (command) {
        case TELNET_WILL:
            return answer_will(option);
        case TELNET_WONT:
            return answer_wont(option);
        case TELNET_DO:
            return answer_do(option);
        default:
            return answer_dont(option);
    }
}

void send_initial_options() {
    ask(TELNET_DO, TELOPT_BINARY);
    ask(TELNET_WILL, TELOPT_BINARY);
    ask(TELNET_DO, TELOPT_SGA);
    ask(TELNET_WILL, TELOPT_SGA);
    if (host_mode()) {
        send_command(TELNET_DONT, TELOPT_ECHO);
        ask(TELNET_WILL, TELOPT_ECHO);
        return;
    }
    ask(TELNET_WILL, TELOPT_NAWS);
    ask(TELNET_WILL, TELOPT_TTYPE);
    ask(TELNET_WILL, TELOPT_NEW_ENVIRON);
}

void start_if_new() {
    auto& stream = net_shared();
    if (stream.stage != NET_STAGE_NEW) return;
    stream.stage = NET_STAGE_TELNET_STARTED;
    send_initial_options();
}

// Answers a peer's SEND for the terminal's type, speed or environment; nothing else is asked of us.
void handle_subneg() {
    if (state.subneg.size() < 2 || static_cast<unsigned char>(state.subneg[1]) != subneg_send) return;
    auto option = static_cast<unsigned char>(state.subneg[0]);
    std::string answer(1, char(subneg_is));
    if (option == TELOPT_TTYPE) {
        answer += link_terminal_type().substr(0, 126);
    } else if (option == TELOPT_TSPEED) {
        answer += "38400,38400";
    } else if (option == TELOPT_NEW_ENVIRON) {
        answer += char(environ_var) + std::string("TERM") + char(environ_value) +
                  link_terminal_type().substr(0, 48);
        answer += char(environ_var) + std::string("LANG") + char(environ_value) +
                  link_terminal_lang().substr(0, 48);
    } else {
        return;
    }
    send_subneg(option, answer);
}

void parse_subneg_byte(unsigned char byte) {
    if (state.iac_seen) {
        state.iac_seen = false;
        if (byte == TELNET_SE) {
            state.in_subneg = false;
            handle_subneg();
            return;
        }
        if (byte != TELNET_IAC) return;
    } else if (byte == TELNET_IAC) {
        state.iac_seen = true;
        return;
    }
    // A peer may send a sub-negotiation without end; only its start is ever needed.
    if (state.subneg.size() < subneg_capacity) state.subneg += char(byte);
}

void decode_data_byte(unsigned char byte) {
    auto& out = state.decoded;
    if (state.options[TELOPT_BINARY].him) {
        out += char(byte);
        return;
    }
    if (state.cr_seen) {
        if (byte == '\r') {
            out += "\r";
            out += '\0';
            return;
        }
        state.cr_seen = false;
        out += '\r';
        if (byte == '\0') return;
        out += char(byte);
        return;
    }
    if (byte == '\r') {
        state.cr_seen = true;
        return;
    }
    out += char(byte);
}

void parse_byte(unsigned char byte) {
    if (state.in_subneg) return parse_subneg_byte(byte);
    if (state.option_expected) {
        state.option_expected = false;
        return answer_option(state.option_command, byte);
    }
    if (state.iac_seen) {
        state.iac_seen = false;
        if (byte == TELNET_SB) {
            state.in_subneg = true;
            state.subneg.clear();
        } else if (byte >= TELNET_WILL && byte <= TELNET_DONT) {
            state.option_expected = true;
            state.option_command = byte;
        } else if (byte == TELNET_IAC) {
            state.decoded += char(TELNET_IAC);
        }
        return;
    }
    if (byte == TELNET_IAC) {
        state.iac_seen = true;
        return;
    }
    decode_data_byte(byte);
}

ssize_t give_decoded(unsigned char* buffer, std::size_t size) {
    std::size_t n = std::min(size, state.decoded.size());
    state.decoded.copy(reinterpret_cast<char*>(buffer), n);
    state.decoded.erase(0, n);
    return static_cast<ssize_t>(n);
}

// Receives what fits behind the bytes already buffered; false with errno set when nothing came.
bool receive(int fd) {
    auto& stream = net_shared();
    if (stream.eof_seen) return true;
    if (net_close_overdue()) {
        stream.eof_seen = true;
        return true;
    }
    char chunk[NET_READ_BUFFER_SIZE];
    std::size_t room = NET_READ_BUFFER_SIZE - std::min(NET_READ_BUFFER_SIZE, stream.read_buffer.size());
    if (room == 0) return true;
    ssize_t n = ::recv(fd, chunk, room, 0);
    if (n > 0) stream.read_buffer.append(chunk, static_cast<std::size_t>(n));
    if (n == 0) stream.eof_seen = true;
    return n >= 0 || !stream.read_buffer.empty();
}

void encode_byte(std::string& out, unsigned char byte) {
    if (state.options[TELOPT_BINARY].us) {
        out += char(byte);
        if (byte == TELNET_IAC) out += char(TELNET_IAC);
        return;
    }
    if (state.cr_pending) {
        if (byte == '\r') {
            out += "\r";
            out += '\0';
            return;
        }
        state.cr_pending = false;
        out += '\r';
        if (byte != '\n') out += '\0';
    } else if (byte == '\r') {
        state.cr_pending = true;
        return;
    }
    out += char(byte);
    if (byte == TELNET_IAC) out += char(TELNET_IAC);
}

// A CR at the end of a write is sent alone where keys are typed and where a script types for the
// user: what it waits for may be the answer to that CR. A transfer's CR waits to see whether its LF
// follows. Sent alone, a CR whose LF comes in the next write still reaches the peer as CR LF.
void end_of_input(std::string& out) {
    bool typed =
        mv_program_state == MV_STATE_CONSOLE || mv_program_state == MV_STATE_SCRIPT_EXECUTE || host_mode();
    if (state.cr_pending && typed) {
        out += '\r';
        state.cr_pending = false;
    }
}
}  // namespace

std::string telnet_naws_message(int rows, int columns) {
    std::string message = {char(TELNET_IAC), char(TELNET_SB), char(TELOPT_NAWS)};
    for (int value : {columns, rows}) {
        for (unsigned char byte :
             {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)}) {
            message += char(byte);
            if (byte == TELNET_IAC) message += char(TELNET_IAC);
        }
    }
    message += {char(TELNET_IAC), char(TELNET_SE)};
    return message;
}

void reset_telnet_options() {
    state = {};
}

bool telnet_is_ascii() {
    return net_is_connected() && mv_status.method == MV_DIAL_METHOD_TELNET &&
           !state.options[TELOPT_BINARY].us;
}

void telnet_resize_screen(int rows, int columns) {
    if (!net_is_connected() || !state.options[TELOPT_NAWS].us) return;
    net_queue(telnet_naws_message(rows, columns));
    net_flush(net_socket());
}

ssize_t telnet_read(int fd, unsigned char* buffer, std::size_t size) {
    start_if_new();
    // What a full socket left goes out as soon as there is room, typing or not.
    net_flush(fd);
    if (size == 0) return 0;
    if (!state.decoded.empty()) return give_decoded(buffer, size);
    auto& stream = net_shared();
    if (!receive(fd)) return -1;
    if (stream.read_buffer.empty()) {
        if (stream.eof_reported) {
            net_set_connected(false);
            return 0;
        }
        if (stream.eof_seen) {
            stream.eof_reported = true;
            if (!host_mode()) state.decoded += "Connection closed.\r\n";
        }
    }
    for (char byte : stream.read_buffer) parse_byte(static_cast<unsigned char>(byte));
    stream.read_buffer.clear();
    net_flush(fd);  // the answers to what was just read, as far as there is room for them
    if (state.decoded.empty()) {
        net_set_errno(EAGAIN);
        return -1;
    }
    return give_decoded(buffer, size);
}

// Every byte is taken: the encoded form joins the connection's queue, behind the answers already
// owed, and the connection bounds what that queue may hold.
ssize_t telnet_write(int fd, const unsigned char* bytes, std::size_t count) {
    start_if_new();
    if (state.error_pending) {
        state.error_pending = false;
        net_set_errno(state.saved_error);
        return -1;
    }
    if (count == 0) return 0;
    if (!net_flush(fd)) return -1;
    std::string encoded;
    for (std::size_t i = 0; i < count; ++i) encode_byte(encoded, bytes[i]);
    end_of_input(encoded);
    net_queue(encoded);
    if (!net_flush(fd)) {
        state.error_pending = true;
        state.saved_error = errno;
    }
    return static_cast<ssize_t>(count);
}
