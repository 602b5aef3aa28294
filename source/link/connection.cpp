#include "link/connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/session_log.h"
#include "core/states.h"
#include "core/status.h"
#include "link/child.h"
#include "link/modem.h"
#include "link/net.h"
#include "link/outside.h"
#include "link/rlogin.h"
#include "link/ssh.h"
#include "link/ssh_server.h"
#include "link/telnet.h"
#include "platform/clock.h"

std::array<std::uint8_t, MV_BUFFER_SIZE> mv_buffer_raw;
std::size_t mv_buffer_raw_n = 0;
std::array<std::uint8_t, MV_BUFFER_SIZE> mv_transfer_buffer_raw;
std::size_t mv_transfer_buffer_raw_n = 0;
int mv_child_tty_fd = -1;
std::int64_t mv_last_input_time = 0;
link_kind mv_host_link = MV_LINK_NONE;

namespace {
// What a stalled peer has not taken yet is kept up to this much. Past it the peer of a socket is
// plainly gone and the connection ends; any other connection refuses further bytes instead.
constexpr std::size_t waiting_limit = 1 << 20;
// While this much waits for the peer of a socket, nothing more is read from it: a peer that floods
// requests without reading the answers gets no more answers until it takes those it has.
constexpr std::size_t reading_pause = 64 * 1024;

struct connection_state {
    short revents = 0;
    std::vector<std::uint8_t> waiting;  // direct bytes the peer has not taken, oldest first
    bool ending = false;                // this side asked to end: the next read sees the end
    std::string end_reason;             // why this side ended it, told once the connection is gone
    std::int64_t last_taken = 0;        // seconds: when the peer last took bytes or was owed none
    std::int64_t last_ssh_poll = 0;     // milliseconds
};
connection_state state;

// The plain descriptor: a socket (or anything else) read and written as it is, never waiting.
long descriptor_read(std::span<std::uint8_t> buffer) {
    ssize_t n;
    do n = ::recv(mv_child_tty_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == ENOTSOCK) n = ::read(mv_child_tty_fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EWOULDBLOCK) errno = EAGAIN;
    return n;
}

long descriptor_write(std::span<const std::uint8_t> bytes) {
    ssize_t n;
    do n = ::send(mv_child_tty_fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == ENOTSOCK) n = ::write(mv_child_tty_fd, bytes.data(), bytes.size());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return n;
}

// A socket that net/ opened or accepted is closed by net/, with whatever session runs on it.
void descriptor_release() {
    if (mv_child_tty_fd >= 0 && mv_child_tty_fd == net_socket())
        net_release();
    else if (mv_child_tty_fd >= 0)
        ::close(mv_child_tty_fd);
    mv_child_tty_fd = -1;
    session_log("Connection closed.\n");
}

int descriptor_of_socket() {
    return mv_child_tty_fd;
}

long child_link_read(std::span<std::uint8_t> buffer) {
    return child_read({reinterpret_cast<char*>(buffer.data()), buffer.size()});
}

long child_link_write(std::span<const std::uint8_t> bytes) {
    return child_write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Hanging up ends the child's programs; how they ended goes to the session log.
void child_link_release() {
    if (std::optional<int> status = child_hang_up())
        session_log("Connection exited with RC=%u\n", static_cast<unsigned>(*status));
    else
        session_log("Connection forcibly terminated: unable to get exit code.\n");
}

// The protocol engines say "not now" as -1 with EAGAIN; the table's writers say it as 0.
long taken(long n) {
    return n < 0 && errno == EAGAIN ? 0 : n;
}

long telnet_link_read(std::span<std::uint8_t> buffer) {
    return telnet_read(mv_child_tty_fd, buffer.data(), buffer.size());
}

long telnet_link_write(std::span<const std::uint8_t> bytes) {
    return taken(telnet_write(mv_child_tty_fd, bytes.data(), bytes.size()));
}

// Urgent data is the server asking for the window size; it is read once for each wait that saw it.
long rlogin_link_read(std::span<std::uint8_t> buffer) {
    bool urgent = (state.revents & POLLPRI) != 0;
    state.revents &= ~POLLPRI;
    return rlogin_read(mv_child_tty_fd, buffer.data(), buffer.size(), urgent);
}

long rlogin_link_write(std::span<const std::uint8_t> bytes) {
    return taken(rlogin_write(mv_child_tty_fd, bytes.data(), bytes.size()));
}

long ssh_link_read(std::span<std::uint8_t> buffer) {
    state.last_ssh_poll = clock_milliseconds();
    return ssh_read(mv_child_tty_fd, buffer.data(), buffer.size());
}

long ssh_link_write(std::span<const std::uint8_t> bytes) {
    return taken(ssh_write(mv_child_tty_fd, bytes.data(), bytes.size()));
}

void serial_link_release() {
    close_serial_port();
}

struct link_row {
    link_kind kind;
    long (*read)(std::span<std::uint8_t> buffer);  // count, 0 at the end, -1 with errno (EAGAIN: none yet)
    long (*write)(std::span<const std::uint8_t> bytes);  // count taken (0: none now), -1 with errno
    void (*release)();                                   // closes the connection once its end was seen
    int (*descriptor)();                                 // what the main loop waits on
};

constexpr link_row links[] = {
    {MV_LINK_DESCRIPTOR, descriptor_read, descriptor_write, descriptor_release, descriptor_of_socket},
    {MV_LINK_CHILD, child_link_read, child_link_write, child_link_release, child_descriptor},
    {MV_LINK_TELNET, telnet_link_read, telnet_link_write, descriptor_release, descriptor_of_socket},
    {MV_LINK_RLOGIN, rlogin_link_read, rlogin_link_write, descriptor_release, descriptor_of_socket},
    {MV_LINK_SSH, ssh_link_read, ssh_link_write, descriptor_release, descriptor_of_socket},
    {MV_LINK_SERIAL, serial_link_read, serial_link_write, serial_link_release, serial_descriptor},
};

// A socket of net/ carries the protocol of the method it was dialed with.
link_kind socket_link() {
    if (mv_child_tty_fd != net_socket()) return MV_LINK_DESCRIPTOR;
    if (net_connect_pending()) return MV_LINK_NONE;
    switch (mv_status.method) {
        case MV_DIAL_METHOD_TELNET:
            return MV_LINK_TELNET;
        case MV_DIAL_METHOD_RLOGIN:
            return MV_LINK_RLOGIN;
        case MV_DIAL_METHOD_SSH:
            return MV_LINK_SSH;
        default:
            return MV_LINK_DESCRIPTOR;
    }
}

const link_row* find_link(link_kind kind) {
    for (const auto& row : links)
        if (row.kind == kind) return &row;
    return nullptr;
}

const link_row* current_row() {
    return find_link(current_link());
}

// Telnet and rlogin keep what they send, answers and data alike, in the socket's own queue.
bool queues_on_socket() {
    link_kind link = current_link();
    return link == MV_LINK_TELNET || link == MV_LINK_RLOGIN;
}

// Everything the peer has not taken yet.
std::size_t owed() {
    return state.waiting.size() + (queues_on_socket() ? net_shared().output.size() : 0);
}

// The peer took some of what it was owed since `before`, or is owed nothing.
void note_taken(std::size_t before) {
    std::size_t now_owed = owed();
    if (now_owed == 0 || now_owed < before) state.last_taken = clock_seconds();
}

// A socket whose peer has stopped taking what it is sent ends once too much piles up.
void end_when_overfull() {
    if (state.ending || !connection_is_socket() || owed() <= waiting_limit) return;
    close_connection_because("Connection closed: the remote side has stopped taking data (" +
                             std::to_string(owed()) + " bytes were waiting to be sent).");
}

// Writes as much as the peer takes now: the count taken, or -1 on an error of the connection.
long write_now(const link_row& row, std::span<const std::uint8_t> bytes) {
    if (connection_output_held()) return 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        long n = row.write(bytes.subspan(done));
        if (n < 0) return done > 0 ? static_cast<long>(done) : -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}
}  // namespace

link_kind current_link() {
    if (mv_host_link != MV_LINK_NONE) return mv_host_link;
    if (child_connected()) return MV_LINK_CHILD;
    if (mv_status.serial_open) return MV_LINK_SERIAL;
    if (mv_child_tty_fd < 0) return MV_LINK_NONE;
    return socket_link();
}

int connection_descriptor() {
    const link_row* row = current_row();
    return row ? row->descriptor() : -1;
}

void note_connection_ready(short revents) {
    state.revents = revents;
    if ((revents & POLLIN) && connection_takes_in_while_held() && connection_reads_held())
        ssh_server_take_in();
}

// The SSH library reads ahead, so its session may hold data that the socket no longer shows; it is
// asked again when it said so, and at least four times a second.
bool is_readable() {
    if (state.ending) return true;
    if (connection_reads_held()) return false;
    if ((state.revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)) != 0) return true;
    if (current_link() == MV_LINK_SSH)
        return ssh_maybe_readable() || clock_milliseconds() - state.last_ssh_poll >= 250;
    return false;
}

bool is_writable() {
    return (state.revents & POLLOUT) != 0;
}

bool connection_is_socket() {
    link_kind link = current_link();
    return mv_child_tty_fd >= 0 && link != MV_LINK_NONE && link != MV_LINK_CHILD && link != MV_LINK_SERIAL;
}

// A peer that has gone is read all the same, so that its end is seen.
bool connection_reads_held() {
    bool gone =
        (state.revents & (POLLHUP | POLLERR)) != 0 || (current_link() == MV_LINK_SSH && ssh_server_gone());
    return !state.ending && !gone && connection_is_socket() && owed() > reading_pause;
}

// The end of an SSH caller comes behind all it sent. The session's window bounds how much that can be,
// so the session takes it in from the socket, with none of it read by host mode, and sees the end.
bool connection_takes_in_while_held() {
    return current_link() == MV_LINK_SSH && ssh_server_active();
}

long mivro_read(std::span<std::uint8_t> buffer) {
    const link_row* row = current_row();
    if (!row || state.ending) return 0;
    if (connection_reads_held()) {
        errno = EAGAIN;
        return -1;
    }
    if (owed() == 0) state.last_taken = clock_seconds();  // a peer that is owed nothing is not behind
    long n = row->read(buffer);
    int error = errno;
    if (n > 0) mv_last_input_time = clock_seconds();
    end_when_overfull();  // the answers a read brought
    errno = error;
    return n;
}

bool output_waiting() {
    return owed() > 0;
}

std::size_t output_waiting_bytes() {
    return owed();
}

bool flush_waiting_output() {
    const link_row* row = current_row();
    if (!row) return true;
    std::size_t before = owed();
    if (queues_on_socket() && !net_flush(mv_child_tty_fd)) return false;
    long n = state.waiting.empty() ? 0 : write_now(*row, state.waiting);
    if (n < 0) return false;
    state.waiting.erase(state.waiting.begin(), state.waiting.begin() + n);
    note_taken(before);
    return true;
}

std::int64_t connection_stalled_seconds() {
    if (owed() == 0) return 0;
    return clock_seconds() - state.last_taken;
}

long mivro_write(std::span<const std::uint8_t> bytes, bool direct) {
    if (bytes.empty()) return 0;
    const link_row* row = current_row();
    if (!row) {
        errno = ENOTCONN;
        return -1;
    }
    std::vector<std::uint8_t> translated;
    if (direct) {
        translated.assign(bytes.begin(), bytes.end());
        link_translate_output(translated);
        bytes = translated;
    }
    mv_status.last_output_time = clock_seconds();
    if (!flush_waiting_output()) return -1;
    if (!direct) {
        long n = output_waiting() ? 0 : write_now(*row, bytes);
        if (n > 0 && mv_status.quicklearn) link_outgoing_bytes(bytes.first(static_cast<std::size_t>(n)));
        return n;
    }

    if (mv_status.quicklearn) link_outgoing_bytes(bytes);
    long n = output_waiting() ? 0 : write_now(*row, bytes);
    if (n < 0) return -1;
    std::span<const std::uint8_t> rest = bytes.subspan(static_cast<std::size_t>(n));
    if (!connection_is_socket() && state.waiting.size() + rest.size() > waiting_limit) {
        errno = EAGAIN;
        return n > 0 ? n : -1;
    }
    state.waiting.insert(state.waiting.end(), rest.begin(), rest.end());
    end_when_overfull();
    return static_cast<long>(bytes.size());
}

long mivro_write_ahead(std::span<const std::uint8_t> bytes) {
    const link_row* row = current_row();
    if (!row) {
        errno = ENOTCONN;
        return -1;
    }
    std::vector<std::uint8_t> translated(bytes.begin(), bytes.end());
    link_translate_output(translated);
    mv_status.last_output_time = clock_seconds();
    long n = row->write(translated);
    if (n > 0 && mv_status.quicklearn)
        link_outgoing_bytes(std::span(translated).first(static_cast<std::size_t>(n)));
    return n;
}

bool connection_output_held() {
    return modem_command_running();
}

long mivro_write_after_queued(std::span<const std::uint8_t> bytes) {
    if (current_row() && mv_transfer_buffer_raw_n > 0) {
        auto queued = std::span(mv_transfer_buffer_raw).first(mv_transfer_buffer_raw_n);
        if (mv_status.quicklearn) link_outgoing_bytes(queued);
        state.waiting.insert(state.waiting.end(), queued.begin(), queued.end());
        mv_transfer_buffer_raw_n = 0;
    }
    return mivro_write(bytes, true);
}

// The end is seen by the next read, as when the peer ends it, so that it is processed in one place.
void close_connection() {
    // A connection still being opened has no end to read: it is dropped at once.
    if (net_connect_pending()) {
        net_close();
        mv_child_tty_fd = -1;
        return;
    }
    if (current_row()) state.ending = true;
}

void close_connection_because(const std::string& reason) {
    session_log("%s\n", reason.c_str());
    state.end_reason = reason;
    close_connection();
}

bool connection_ending() {
    return state.ending;
}

void discard_connection_bytes() {
    mv_buffer_raw_n = 0;
    mv_transfer_buffer_raw_n = 0;
    state = {};
}

std::string cleanup_connection() {
    std::string reason = std::move(state.end_reason);
    if (const link_row* row = current_row()) row->release();
    // Host mode's caller went with it: the link is chosen afresh for the next caller.
    mv_host_link = MV_LINK_NONE;
    discard_connection_bytes();
    link_connection_ended();
    mv_status.online = false;
    if (mv_status.exit_on_disconnect) mv_program_state = MV_STATE_EXIT;
    return reason;
}
