// The open connection, whatever its kind: reading it, writing it, and ending it from this side.
//
// Every kind of connection is one row of a table of functions (read, write, hang up, release), chosen by
// what is open: host mode's link, a child process, the serial port, or a socket by the dial method.
// Reads and writes never block. A peer that stops reading does not stop the program: what it will not
// take now waits here, in order, and goes out as the peer takes it again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

constexpr std::size_t MV_BUFFER_SIZE = 4096;

// Bytes received and not yet consumed; consumed bytes are taken from the front.
extern std::array<std::uint8_t, MV_BUFFER_SIZE> mv_buffer_raw;
extern std::size_t mv_buffer_raw_n;
// Bytes queued for the connection by the dialer, the engines, a script and host mode (already passed
// through the 8-bit output table); the main loop writes them out from the front.
extern std::array<std::uint8_t, MV_BUFFER_SIZE> mv_transfer_buffer_raw;
extern std::size_t mv_transfer_buffer_raw_n;

// The connection's socket, -1 when there is none (also for the serial port and child processes).
extern int mv_child_tty_fd;
// When bytes were last read (seconds).
extern std::int64_t mv_last_input_time;

enum link_kind : int {
    MV_LINK_NONE = 0,
    MV_LINK_DESCRIPTOR,  // a socket or descriptor with nothing in between
    MV_LINK_TELNET,
    MV_LINK_RLOGIN,
    MV_LINK_SSH,
    MV_LINK_CHILD,  // a program on a pseudo-terminal: LOCAL, CMDLINE and external clients
    MV_LINK_SERIAL,
};

// Host mode's connection while a call is up (set by host mode when it takes a caller; MV_LINK_NONE
// otherwise, and again once that connection is released).
extern link_kind mv_host_link;

// The kind of connection that reads and writes go to now.
link_kind current_link();
// The descriptor to wait on for the current connection; -1 when there is none.
int connection_descriptor();

// The main loop's wait says what the connection's descriptor is ready for (poll's revents).
void note_connection_ready(short revents);
// True when the connection can be read now (data, its end, or an error waiting). Never while the
// reads are held (connection_reads_held).
bool is_readable();
// True when the last wait found room to write on the connection.
bool is_writable();

// Reads at most buffer.size() bytes: the count, 0 at the end of the connection, or -1 with errno set
// (EAGAIN: nothing yet).
long mivro_read(std::span<std::uint8_t> buffer);

// Writes to the connection. The direct form (`direct`) passes the bytes through the 8-bit output
// table and takes them all: what the peer will not take now is kept and sent, in order, before
// anything written later. The queued form sends the bytes as they are, once, and only after every
// byte kept back; it gives the count taken (0 while older bytes still wait), and the caller keeps the
// rest. -1 with errno set on an error of the connection (a would-block is no error).
long mivro_write(std::span<const std::uint8_t> bytes, bool direct);
// The direct form, but behind what the transfer buffer already holds, which goes first as it stands:
// a protocol's last word, that must not cut into the data it framed before.
long mivro_write_after_queued(std::span<const std::uint8_t> bytes);
// A modem command's bytes (modem.h), through the 8-bit output table and past everything that waits:
// one try, giving the count taken (0 when the line has no room now) or -1 with errno set.
long mivro_write_ahead(std::span<const std::uint8_t> bytes);
// True while a modem command holds the line: every other write waits, in order, until it is done.
bool connection_output_held();
// True while bytes wait for the peer: those of direct writes, and a protocol's own answers.
bool output_waiting();
// How many bytes wait for the peer.
std::size_t output_waiting_bytes();
// Sends what waits, as far as the peer takes it now; false on an error of the connection.
bool flush_waiting_output();
// How long a peer that is owed bytes has taken none of them (seconds); 0 while it is owed nothing.
std::int64_t connection_stalled_seconds();

// True for a connection over a socket (dialed or host mode's caller), as opposed to a child process,
// the serial port or a modem.
bool connection_is_socket();
// True while so much waits for the peer of a socket that nothing more is read from it, so that what a
// peer that does not read can make this side owe it stays bounded. Past a further bound the connection
// ends by itself, with the reason.
bool connection_reads_held();
// True when the connection's descriptor is still watched for input while its reads are held: host
// mode's SSH session takes in what its socket brings all the same (its window bounds that), so that it
// sees its caller go.
bool connection_takes_in_while_held();

// Asks the connection to end; the next read sees the end.
void close_connection();
// The same, for a reason of this side's own: it goes to the session log now, and to the user once the
// connection is gone.
void close_connection_because(const std::string& reason);
// True between close_connection and the release of the connection.
bool connection_ending();
// Releases the connection after its end was seen: closes it, logs how it ended, forgets every byte
// of it still buffered either way, and clears `online` (ending the program under exit_on_disconnect).
// Gives the reason this side ended it, if it had one, for the caller to tell the user once the rest of
// the end is done: a notice shown here would hold up the end of the call.
std::string cleanup_connection();
// Forgets the bytes of the connection that just ended, so that none reach the next one.
void discard_connection_bytes();
