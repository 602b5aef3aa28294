// The socket side of the connection layer: opening a TCP connection without ever waiting for it,
// listening for and accepting a caller, ending a connection, and the texts of socket errors.
// One connection at a time; net/ owns its socket, which the connection's users see as a descriptor.
//
// Readers of a network connection return a byte count, 0 at its end, or -1 with net_errno() set:
// EAGAIN means nothing yet and the connection goes on, EIO a failed session that ends it quietly, any
// other code ends it with a message. Writers return the bytes they took, or -1: EAGAIN means "try
// again later", anything else is a failure.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum net_stage_type : int {
    NET_STAGE_NEW = 0,
    NET_STAGE_TELNET_STARTED = 1,
    NET_STAGE_RLOGIN_LOGIN_SENT = 2,
    NET_STAGE_RLOGIN_WINDOW_SENT = 3,
};

constexpr std::size_t NET_READ_BUFFER_SIZE = 4096;

// What the telnet, rlogin and SSH readers share about the one connection.
struct net_stream {
    // Received bytes not yet returned, and texts for the terminal ("Connected to ...", "Connection
    // closed."); never more than NET_READ_BUFFER_SIZE.
    std::string read_buffer;
    bool eof_seen = false;      // the peer closed its side
    bool eof_reported = false;  // the closing text has been queued; the next read gives 0
    net_stage_type stage = NET_STAGE_NEW;
    // What this side owes the peer of a telnet or rlogin connection, oldest first: negotiation answers,
    // handshakes and encoded data, in the order they were made. It goes out as the socket takes it.
    std::string output;
};
net_stream& net_shared();

int net_errno();
void net_set_errno(int code);
// "ECONNREFUSED: Connection refused." for an errno value; "Unknown error." for one the system has no
// name for.
std::string net_error_string(int code);

// Starts opening a TCP connection for the current method (mv_status.method): the name lookup, then a
// connect to each of the host's addresses in turn until one answers, and for SSH the handshake and
// login. Gives the descriptor to wait on, which stays the connection's descriptor once it is up, or
// -1 when the attempt failed at once (the dialer line says why). `give_up_seconds` bounds the whole
// attempt, however silent the peer.
int net_connect_start(const std::string& host, const std::string& port, std::int64_t give_up_seconds = 60);

enum net_connect_result : int { NET_CONNECT_FAILED = 0, NET_CONNECT_UP = 1, NET_CONNECT_PENDING = 2 };
// Takes the pending connection as far as it can go without waiting. Call it when its descriptor is
// ready for net_connect_events(), and at least once a second while it is pending so that a silent
// peer is given up in time. On failure the descriptor is closed and the dialer line says why.
net_connect_result net_connect_finish();
// The poll events that the pending connection waits for (POLLIN, POLLOUT or both).
short net_connect_events();

// Host mode's listening socket on a decimal port, or "NEXT" for a random free port from 2048 to
// 65534. Gives the socket or -1 after a notice.
int net_listen(const std::string& port);
// True when a caller waits on the listening socket.
bool net_accept_poll();
// Accepts a caller: the connected, non-blocking socket, or -1. With `ssh_server` the SSH server
// handshake is started on it (see ssh_accept).
int net_accept(bool ssh_server = false);

// Ends the connection from this side. An open connection is half-closed so that the peer's last bytes
// still arrive; when the peer does not close in turn within a few seconds the readers report the end
// anyway. A connection still being opened is dropped at once.
void net_close();
// Closes the connection's socket, whatever its state; the end of every network connection.
void net_release();
void net_listen_close();

// The connection's socket, -1 when there is none.
int net_socket();
bool net_is_connected();
void net_set_connected(bool connected);
bool net_connect_pending();
bool net_is_listening();
// True once a half-closed connection has waited long enough for the peer to close.
bool net_close_overdue();
std::string net_listen_string();
// The peer's numeric address and port while connected, else "Unknown".
std::string net_ip_address();
std::string net_port();

// Puts bytes behind what the connection already owes its peer (net_stream::output).
void net_queue(std::string_view bytes);
// Sends what the connection owes as far as the socket takes it now, never waiting for room: false with
// net_errno() set on an error of the connection (a full socket is none).
bool net_flush(int fd);

// The plain reader and writer of a raw socket connection.
ssize_t socket_read(int fd, unsigned char* buffer, std::size_t count);
ssize_t socket_write(int fd, const unsigned char* bytes, std::size_t count);
