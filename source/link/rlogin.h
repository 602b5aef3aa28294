// The rlogin protocol over a socket bound to a privileged port: the handshake that names the users and
// the terminal, and the window size that the server asks for with urgent data.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Sends the handshake: an empty string, the local and the remote user name and "TERM/38400".
void rlogin_send_login(int fd);
// The bytes received (at most `size`), 0 at the end of the connection, or -1 with net_errno() set
// (EAGAIN when nothing came). With `urgent` the server's urgent byte is read and answered first.
ssize_t rlogin_read(int fd, unsigned char* buffer, std::size_t size, bool urgent);
ssize_t rlogin_write(int fd, const unsigned char* bytes, std::size_t count);
// Sends the 12-byte window-size message on the connection.
void rlogin_send_window_size(int rows, int columns);

// The 12 bytes of a window-size message.
std::string rlogin_window_message(int rows, int columns);
