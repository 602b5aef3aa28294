// The telnet protocol over a connected socket, for the TELNET method and for host mode's telnet
// server: option negotiation, sub-negotiations and the network virtual terminal's CR rules.
// Options are negotiated so that a state already in force is never acknowledged again.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

enum telnet_byte : unsigned char {
    TELNET_SE = 240,
    TELNET_NOP = 241,
    TELNET_DM = 242,
    TELNET_BRK = 243,
    TELNET_IP = 244,
    TELNET_AO = 245,
    TELNET_AYT = 246,
    TELNET_EC = 247,
    TELNET_EL = 248,
    TELNET_GA = 249,
    TELNET_SB = 250,
    TELNET_WILL = 251,
    TELNET_WONT = 252,
    TELNET_DO = 253,
    TELNET_DONT = 254,
    TELNET_IAC = 255,
};

enum telnet_option : unsigned char {
    TELOPT_BINARY = 0,
    TELOPT_ECHO = 1,
    TELOPT_SGA = 3,
    TELOPT_TTYPE = 24,
    TELOPT_NAWS = 31,
    TELOPT_TSPEED = 32,
    TELOPT_XDISPLOC = 35,
    TELOPT_NEW_ENVIRON = 39,
};

// The data bytes received (at most `size`), 0 at the end of the connection, or -1 with net_errno()
// set (EAGAIN when no data byte resulted). Bytes beyond `size` wait for the next call.
ssize_t telnet_read(int fd, unsigned char* buffer, std::size_t size);
// The number of input bytes taken, or -1 with net_errno() set (EAGAIN: try again later).
ssize_t telnet_write(int fd, const unsigned char* bytes, std::size_t count);
// Starts the option and writer state afresh; for every new connection.
void reset_telnet_options();
// True while this side sends in ASCII mode on a TELNET connection, where Enter sends CR LF.
bool telnet_is_ascii();
// Tells the peer a new window size when it has agreed to hear of it.
void telnet_resize_screen(int rows, int columns);

// The bytes of one window-size sub-negotiation (255s doubled).
std::string telnet_naws_message(int rows, int columns);
