// Feeds any bytes to the telnet reader (or the rlogin one, whose in-band bytes pass as they are) as a
// peer would send them, in pieces, with reads of every size, and checks that a read never gives more
// than was asked for. The same bytes go three ways: to a peer that takes every answer at once, to one
// that stops taking anything (on the smallest socket buffer) until the end, and whole in one piece.
// All three must decode the same data bytes, and the first two must get the same answers and typed
// bytes in the same order: a peer that does not read changes when bytes leave, never which, and never
// makes a read or a write wait.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "../support/quiet_link.h"
#include "core/states.h"
#include "core/status.h"
#include "link/net.h"
#include "link/rlogin.h"
#include "link/telnet.h"

namespace {
enum class peer_kind { takes_all, takes_nothing, whole_input };

struct outcome {
    std::string decoded;  // the data bytes the reader gave
    std::string heard;    // what the peer received: answers and typed bytes
};

void drain(int fd, std::string& heard) {
    char chunk[65536];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;) heard.append(chunk, n);
}

// Reads as the main loop does, at most `wanted` bytes a time, until nothing more comes.
void read_all(int fd, bool rlogin, std::size_t wanted, std::string& decoded) {
    unsigned char buffer[64];
    for (int reads = 0; reads < 4096; ++reads) {
        ssize_t n = rlogin ? rlogin_read(fd, buffer, wanted, false) : telnet_read(fd, buffer, wanted);
        if (n > static_cast<ssize_t>(wanted)) std::abort();
        char next;
        if (n <= 0 && ::recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
        if (n <= 0) continue;  // a read of commands alone; more waits behind it
        decoded.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
    }
}

// The first byte picks host mode or TERMINAL mode, and telnet or rlogin; then each piece is a length
// byte, a read size byte and that many bytes from the peer, after which the user types a few bytes.
outcome run(const std::uint8_t* data, std::size_t size, peer_kind peer) {
    outcome result;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    if (peer == peer_kind::takes_nothing) {
        int small = 1;  // the system's smallest
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    mv_program_state = (data[0] & 1) ? MV_STATE_HOST : MV_STATE_CONSOLE;
    const bool rlogin = data[0] & 2;
    mv_status.method = rlogin ? MV_DIAL_METHOD_RLOGIN : MV_DIAL_METHOD_TELNET;
    net_shared() = {};
    reset_telnet_options();
    std::string whole;
    std::size_t at = 1;
    while (at + 2 <= size) {
        std::size_t piece = std::min<std::size_t>(data[at], size - at - 2);
        std::size_t wanted = data[at + 1] % 64 + 1;
        at += 2;
        if (peer == peer_kind::whole_input) {
            whole.append(reinterpret_cast<const char*>(data + at), piece);
            at += piece;
            continue;
        }
        if (::send(fds[1], data + at, piece, MSG_NOSIGNAL) != static_cast<ssize_t>(piece)) std::abort();
        at += piece;
        read_all(fds[0], rlogin, wanted, result.decoded);
        const unsigned char typed[] = {'\r', 0xff, '\n', 'x', '\r'};
        ssize_t taken =
            rlogin ? rlogin_write(fds[0], typed, sizeof typed) : telnet_write(fds[0], typed, sizeof typed);
        if (taken != static_cast<ssize_t>(sizeof typed)) std::abort();
        if (peer == peer_kind::takes_all) drain(fds[1], result.heard);
    }
    if (peer == peer_kind::whole_input) {
        if (::send(fds[1], whole.data(), whole.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(whole.size()))
            std::abort();
        read_all(fds[0], rlogin, 64, result.decoded);
    }
    // The peer reads at last: everything it was owed arrives.
    for (int tries = 0; tries < 100000 && !net_shared().output.empty(); ++tries) {
        drain(fds[1], result.heard);
        if (!net_flush(fds[0])) std::abort();
    }
    if (!net_shared().output.empty()) std::abort();
    drain(fds[1], result.heard);
    ::close(fds[0]);
    ::close(fds[1]);
    return result;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quiet_link_window = {255, 511};  // both hold a 255 byte, which the size report must double
    if (size < 1) return 0;
    outcome taking = run(data, size, peer_kind::takes_all);
    outcome stalled = run(data, size, peer_kind::takes_nothing);
    outcome whole = run(data, size, peer_kind::whole_input);
    if (stalled.decoded != taking.decoded || stalled.heard != taking.heard) std::abort();
    if (whole.decoded != taking.decoded) std::abort();
    return 0;
}
