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
// Drives the session without reading any of the caller's bytes: what its socket holds is taken in (the
// window bounds it), so that the session sees the caller go while host mode reads nothing of it.
void ssh_server_take_in();
// True once the caller's connection has ended (or it was too slow to reach a shell): the next read
// gives the end, and what the caller sent and was not read is dropped with it.
bool ssh_server_gone();
void ssh_server_close();
