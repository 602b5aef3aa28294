// Host mode's side of SSH: the server session of one caller, started by ssh_accept (ssh.h).
#pragma once

#include <sys/types.h>

#include <cstddef>

bool ssh_server_active();
ssize_t ssh_server_read(unsigned char* buffer, std::size_t count);
ssize_t ssh_server_write(const unsigned char* bytes, std::size_t count);
// What the caller sent that host mode has not read yet, kept by this side (bounded).
std::size_t ssh_server_received_bytes();
// True while bytes of the caller wait to be read, here or with the library.
bool ssh_server_input_waiting();
void ssh_server_close();
