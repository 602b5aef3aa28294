// Feeds any bytes to the telnet reader (or the rlogin one, whose in-band bytes pass as they are) as a
// peer would send them, in pieces, with reads of every size, and checks that a read never gives more
// than was asked for.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "../support/quiet_link.h"
#include "core/states.h"
#include "core/status.h"
#include "link/net.h"
#include "link/rlogin.h"
#include "link/telnet.h"

namespace {
void drain(int fd) {
    char chunk[65536];
    while (::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) > 0) {
    }
}
}  // namespace

// The first byte picks host mode or TERMINAL mode, and telnet or rlogin; then each piece is a length byte, a
// read size byte and that many bytes from the peer; what this side answers is thrown away.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quiet_link_window = {255, 511};  // both hold a 255 byte, which the size report must double
    if (size < 1) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    mv_program_state = (data[0] & 1) ? MV_STATE_HOST : MV_STATE_CONSOLE;
    const bool rlogin = data[0] & 2;
    mv_status.method = rlogin ? MV_DIAL_METHOD_RLOGIN : MV_DIAL_METHOD_TELNET;
    net_shared() = {};
    reset_telnet_options();
    std::size_t at = 1;
    while (at + 2 <= size) {
        std::size_t piece = std::min<std::size_t>(data[at], size - at - 2);
        std::size_t wanted = data[at + 1] % 64 + 1;
        at += 2;
        if (::send(fds[1], data + at, piece, MSG_NOSIGNAL) < 0) break;
        at += piece;
        unsigned char buffer[64];
        for (int reads = 0; reads < 64; ++reads) {
            ssize_t n =
                rlogin ? rlogin_read(fds[0], buffer, wanted, false) : telnet_read(fds[0], buffer, wanted);
            if (n > static_cast<ssize_t>(wanted)) std::abort();
            if (n <= 0) break;
        }
        const unsigned char typed[] = {'\r', 0xff, '\n', 'x', '\r'};
        if (rlogin)
            rlogin_write(fds[0], typed, sizeof typed);
        else
            telnet_write(fds[0], typed, sizeof typed);
        drain(fds[1]);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
