// SSH client and server sessions over a socket that net/ connected or accepted, on the SSH library.
// The client checks the server's key against the known-hosts file, and asks the user about an
// unknown or changed key, before it sends any user name or password. Nothing here waits on the peer:
// the handshake advances a step whenever the socket is ready.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/net.h"

// Starts the SSH library; false after a notice, and the program goes on without the server key.
bool ssh_library_start();
// Ends the SSH library, at shutdown.
void ssh_library_end();

// Starts a client session on the connected socket for this host and port; false after the dialer
// line was given the reason.
bool ssh_setup_connection(int fd, const std::string& host, const std::string& port);
// Takes the client handshake, the login and the opening of the shell as far as they go now.
net_connect_result ssh_setup_step();
// The poll events that the session waits for.
short ssh_setup_events();

// The session's reader and writer (results as for every network connection, see net.h).
ssize_t ssh_read(int fd, unsigned char* buffer, std::size_t count);
ssize_t ssh_write(int fd, const unsigned char* bytes, std::size_t count);
// True when decrypted bytes may wait although the socket shows nothing: read again without waiting.
bool ssh_maybe_readable();

// Ends the session, client or server; nothing when there is none.
void ssh_close();
bool ssh_session_open();
// The screen has a new size: the remote side hears of it before the next data.
void ssh_resize_screen(int rows, int columns);
// "aa:bb:..." of the current server key's SHA-1 fingerprint; "UNKNOWN" when there is none.
std::string ssh_server_fingerprint();

// The server key file "ssh_server_key.pem" in the preferences directory: a 3072-bit RSA key encrypted
// with server_key_password. Created, by a process of its own, when it does not exist; an existing
// file is never overwritten.
void ssh_create_server_key();
// False while a new key file is still being made. Once the process that makes it has ended, the
// first call reaps it (and reports a failure); the main loop calls it on every pass for that.
bool ssh_server_key_ready();
// Starts a server session on an accepted socket: the socket, or -1 after a notice.
int ssh_accept(int fd);
