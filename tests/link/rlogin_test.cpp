// Rlogin against a scripted server on port 513, in a network of the test's own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "core/status.h"
#include "link/link_test_support.h"
#include "link/net.h"
#include "link/peers.h"
#include "link/rlogin.h"
#include "platform/descriptor.h"
#include "platform/user.h"

namespace {
// Gives fewer bytes than asked when the peer closes or is silent for 5 seconds, so a comparison
// with the expected text fails instead of hanging.
std::string receive_exactly(int fd, std::size_t count) {
    std::string got(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 5000) <= 0) break;
        ssize_t n = ::recv(fd, got.data() + done, count - done, 0);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    got.resize(done);
    return got;
}

// Reads as the main loop does, passing the urgent flag when the socket shows urgent data.
std::string read_rlogin(std::size_t wanted) {
    std::string seen;
    // At most 200 rounds of 25 ms, about 5 seconds of waiting. A negative result only leads to the
    // next round; zero ends the loop.
    for (int round = 0; round < 200 && seen.size() < wanted; ++round) {
        pollfd ready{net_socket(), POLLIN | POLLPRI, 0};
        ::poll(&ready, 1, 25);
        unsigned char buffer[512];
        ssize_t n = rlogin_read(net_socket(), buffer, sizeof buffer, (ready.revents & POLLPRI) != 0);
        if (n > 0) seen.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    return seen;
}
}  // namespace

TEST(Rlogin, WindowMessageCarriesRowsColumnsAndPixels) {
    // The length is given because the message holds NUL bytes. After the four leading bytes come
    // four 16-bit numbers, high byte first: 0x0027 is 39 rows, 0x0064 is 100 columns, 0x0384 is
    // 900 (9 for each column) and 0x0270 is 624 (16 for each row).
    EXPECT_EQ(rlogin_window_message(39, 100), std::string("\xff\xff"
                                                          "ss\x00\x27\x00\x64\x03\x84\x02\x70",
                                                          12));
}

TEST(Rlogin, ShakesHandsAnswersTheUrgentRequestAndCarriesEveryByte) {
    if (!in_private_network()) return;
    outside = {};
    outside.terminal_type = "vt100";
    outside.window = {39, 100};
    mv_status = {};
    mv_status.method = MV_DIAL_METHOD_RLOGIN;
    mv_status.remote_username = L"gr\u00fcn";

    unique_fd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(513);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(server.get(), 1);

    ASSERT_EQ(connect_and_wait("127.0.0.1", "513"), NET_CONNECT_UP) << outside.messages.back();
    sockaddr_in caller{};
    socklen_t length = sizeof caller;
    unique_fd peer(::accept4(server.get(), reinterpret_cast<sockaddr*>(&caller), &length, SOCK_CLOEXEC));
    ASSERT_TRUE(peer);
    // The caller must come from a reserved port, here 512 to 1023.
    EXPECT_LT(ntohs(caller.sin_port), 1024);
    EXPECT_GE(ntohs(caller.sin_port), 512);

    std::string local = login_name();
    // An empty first string, then the local name, the remote name in UTF-8 and the terminal type
    // with its speed, each ended by a NUL. The NULs are added as single characters, since a string
    // literal would stop at the first one.
    std::string handshake = std::string(1, '\0') + local + '\0' + "gr\xc3\xbcn" + '\0' + "vt100/38400" + '\0';
    EXPECT_EQ(receive_exactly(peer.get(), handshake.size()), handshake);

    // The server acknowledges with a NUL, then asks for the window size with urgent data.
    ::send(peer.get(), "", 1, 0);
    // Sent with MSG_OOB, this byte raises POLLPRI on the client's socket, which read_rlogin hands
    // on as the urgent flag.
    const char request = '\x80';
    ::send(peer.get(), &request, 1, MSG_OOB);
    std::string greeting = "Connected to 127.0.0.1:513...\r\n";
    // The extra byte is the server's NUL, which comes through as data behind the greeting. The
    // urgent byte must not show up in it.
    EXPECT_EQ(read_rlogin(greeting.size() + 1), greeting + '\0');
    EXPECT_EQ(receive_exactly(peer.get(), 12), rlogin_window_message(39, 100));
    EXPECT_EQ(net_shared().stage, NET_STAGE_RLOGIN_WINDOW_SENT);

    // The 256 values include 0xff, with which the window message begins, and 'a', which
    // link_translate_output would change: both must cross as they are.
    auto all = all_byte_values();
    ::send(peer.get(), all.data(), all.size(), 0);
    EXPECT_EQ(read_rlogin(all.size()), all);
    ASSERT_TRUE(write_all(rlogin_write, all));
    EXPECT_EQ(receive_exactly(peer.get(), all.size()), all);

    peer.reset();
    // Asking for more than can come keeps read_rlogin going until the end: the notice arrives as
    // data first, and only then does a read give 0. The next read must give 0 again.
    EXPECT_EQ(read_rlogin(1000), "Connection closed.\r\n");
    unsigned char buffer[16];
    EXPECT_EQ(rlogin_read(net_socket(), buffer, sizeof buffer, false), 0);
    net_release();
}

TEST(Rlogin, WithoutARemoteNameTheLocalOneGoesTwice) {
    if (!in_private_network()) return;
    outside = {};
    mv_status = {};
    mv_status.method = MV_DIAL_METHOD_RLOGIN;
    unique_fd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(513);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(server.get(), 1);
    ASSERT_EQ(connect_and_wait("127.0.0.1", "513"), NET_CONNECT_UP);
    unique_fd peer(::accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::string local = login_name();
    // With no remote name set, the local name fills both places; the fresh record leads to "xterm"
    // as the type.
    std::string handshake = std::string(1, '\0') + local + '\0' + local + '\0' + "xterm/38400" + '\0';
    EXPECT_EQ(receive_exactly(peer.get(), handshake.size()), handshake);
    net_release();
}
