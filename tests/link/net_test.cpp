// Opening, refusing, giving up and ending network connections, on loopback.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>

#include "core/status.h"
#include "link/connection.h"
#include "link/link_test_support.h"
#include "link/net.h"
#include "link/peers.h"
#include "link/telnet.h"
#include "platform/clock.h"
#include "platform/descriptor.h"

namespace {
// A listening socket on 127.0.0.1 (or ::1) with a free port.
struct listener {
    // The address is zeroed, so the port asked for is 0 and the system picks a free one, which
    // getsockname then reports. The socket does not block, so a test can ask for a caller that may
    // not be there.
    explicit listener(int family = AF_INET) {
        fd.reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_storage address{};
        socklen_t length;
        if (family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            length = sizeof *in6;
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
            in4->sin_family = AF_INET;
            in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *in4;
        }
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd.get(), 16);
        ::fcntl(fd.get(), F_SETFL, O_NONBLOCK);
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
        // The port lies at the same offset in the IPv4 and IPv6 address structures, so this reads
        // it for either family.
        port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
    // Empty when nobody is waiting. On Linux the accepted socket does not inherit O_NONBLOCK, so a
    // plain recv on it waits for data.
    unique_fd accept() { return unique_fd(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
    unique_fd fd;
    int port = 0;
};

// The count includes the two dot entries and the descriptor of the directory being read. That
// surplus is the same at each call, so compare two counts and do not use one by itself.
int open_descriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

// The recorded calls, the status and the clock are shared by the whole program. They are reset
// before each test, and TearDown runs even after a failed ASSERT, so a frozen clock or an open
// connection does not reach the next one.
class Net : public ::testing::Test {
  protected:
    void SetUp() override {
        outside = {};
        mv_status = {};
        mv_status.method = MV_DIAL_METHOD_SOCKET;
    }
    void TearDown() override {
        net_release();
        clock_thaw();
    }
};

std::string last_message() {
    return outside.messages.empty() ? "" : outside.messages.back();
}
}  // namespace

TEST_F(Net, ErrorTextsNameTheCode) {
    EXPECT_EQ(net_error_string(ECONNREFUSED), "ECONNREFUSED: Connection refused.");
    EXPECT_EQ(net_error_string(ETIMEDOUT), "ETIMEDOUT: Connection timed out.");
    EXPECT_EQ(net_error_string(0), "No error.");
    EXPECT_EQ(net_error_string(100000), "Unknown error.");
}

TEST_F(Net, ARefusedPortAndAFailedLookupFailTheDialWithTheirReason) {
    // Nothing listens on a port that was just found free, so loopback refuses the connect at once.
    int closed_port = free_port();
    EXPECT_EQ(connect_and_wait("127.0.0.1", std::to_string(closed_port)), NET_CONNECT_FAILED);
    EXPECT_EQ(last_message(), "Error: ECONNREFUSED: Connection refused.");
    EXPECT_EQ(outside.failures, 1);

    // Starts the record afresh, so that the single failure counted below belongs to the lookup.
    outside = {};
    EXPECT_EQ(connect_and_wait("no-such-host.invalid", "23"), NET_CONNECT_FAILED);
    EXPECT_EQ(outside.messages.front(), "Looking up IP address for no-such-host.invalid port 23...");
    EXPECT_NE(last_message().find("Error: "), std::string::npos);
    // A resolver failure is not an errno value; its reason must still come out as text and not as
    // the fallback for unknown codes.
    EXPECT_EQ(last_message().find("Unknown error"), std::string::npos) << last_message();
    EXPECT_EQ(outside.failures, 1);
    EXPECT_FALSE(net_connect_pending());
}

TEST_F(Net, WhenOneAddressRefusesTheNextIsTried) {
    // The name gets two addresses here, ::1 first. Where such a network cannot be set up, the test
    // ends without checking anything.
    if (!in_private_network("::1 twofold\n127.0.0.1 twofold\n")) return;
    listener only_ipv4;
    ASSERT_EQ(connect_and_wait("twofold", std::to_string(only_ipv4.port)), NET_CONNECT_UP) << last_message();
    // Each address tried says so; the refusal of the first one is no failure.
    std::string tried;
    for (const auto& message : outside.messages) tried += message + "\n";
    // The same line is expected twice, once for ::1, where nothing listens, and once for
    // 127.0.0.1.
    EXPECT_EQ(std::count(outside.messages.begin(), outside.messages.end(),
                         "Connecting to twofold port " + std::to_string(only_ipv4.port) + "..."),
              2)
        << tried;
    EXPECT_EQ(outside.failures, 0);
}

TEST_F(Net, ARawSocketShowsNoGreetingAndItsBytesCrossUnchanged) {
    listener server;
    ASSERT_EQ(connect_and_wait("127.0.0.1", std::to_string(server.port)), NET_CONNECT_UP);
    EXPECT_EQ(outside.successes, 1);
    EXPECT_EQ(net_ip_address(), "127.0.0.1");
    EXPECT_EQ(net_port(), std::to_string(server.port));
    // The system completes the connect from the listen queue, so the peer can be accepted
    // afterwards, without a second thread.
    unique_fd peer = server.accept();
    // The values include 255, which telnet treats as the start of a command; a raw socket must
    // neither double nor swallow it.
    auto all = all_byte_values();
    ASSERT_TRUE(write_all(socket_write, all));
    std::string got(256, '\0');
    ASSERT_EQ(::recv(peer.get(), got.data(), got.size(), MSG_WAITALL), 256);
    EXPECT_EQ(got, all);
    ::send(peer.get(), all.data(), all.size(), 0);
    peer.reset();
    // The text waited for does not occur in the data, so reading goes on until the peer's close
    // ends the connection.
    std::string seen = read_until(socket_read, "never");
    EXPECT_EQ(seen, all);
    EXPECT_FALSE(net_is_connected());
}

TEST_F(Net, HangingUpEndsTheConnectionEvenWhenThePeerIgnoresTheHalfClose) {
    mv_status.method = MV_DIAL_METHOD_TELNET;
    listener server;
    ASSERT_EQ(connect_and_wait("127.0.0.1", std::to_string(server.port)), NET_CONNECT_UP);
    unique_fd peer = server.accept();
    // With time standing still, the connection cannot run into its closing timeout before the test
    // moves the clock.
    clock_freeze(clock_microseconds());
    net_close();
    unsigned char buffer[256];
    std::string seen;
    for (ssize_t n; (n = telnet_read(net_socket(), buffer, sizeof buffer)) > 0;)
        seen.append(reinterpret_cast<char*>(buffer), n);
    EXPECT_EQ(seen, "Connected to 127.0.0.1:" + std::to_string(server.port) + "...\r\n");
    // The peer has not closed its side, so after net_close the connection still counts as up and
    // can be read.
    EXPECT_TRUE(net_is_connected());

    // Three seconds, given in microseconds, are enough for the close to stop waiting for the peer.
    clock_advance(3'000'000);
    seen.clear();
    for (ssize_t n; (n = telnet_read(net_socket(), buffer, sizeof buffer)) > 0;)
        seen.append(reinterpret_cast<char*>(buffer), n);
    EXPECT_EQ(seen, "Connection closed.\r\n");
    // The closing notice is handed out as data first; only the read after it reports the end.
    EXPECT_EQ(telnet_read(net_socket(), buffer, sizeof buffer), 0);
    net_release();
    EXPECT_EQ(net_socket(), -1);
    // The peer sees the end of the stream: the socket is really closed.
    char byte;
    ssize_t n;
    // Skips whatever was sent to the peer before the close. A final 0 is an orderly end, while a
    // reset would give -1.
    do n = ::recv(peer.get(), &byte, 1, 0);
    while (n > 0);
    EXPECT_EQ(n, 0);
}

TEST_F(Net, GivingUpADialClosesItsSocketAtOnce) {
    // An SSH server that never speaks keeps the dial pending after the connect.
    mv_status.method = MV_DIAL_METHOD_SSH;
    listener silent;
    mv_child_tty_fd = net_connect_start("127.0.0.1", std::to_string(silent.port));
    unique_fd peer;
    // Each turn moves the dial on, waits up to 10 ms for the events it asks for and looks for the
    // caller; the loop stops once the server has accepted it.
    for (int i = 0; i < 100 && net_connect_finish() == NET_CONNECT_PENDING && !peer; ++i) {
        pollfd ready{net_socket(), net_connect_events(), 0};
        ::poll(&ready, 1, 10);
        peer = silent.accept();
    }
    // One more step after the accept lets the dial see that it is connected. It must still be
    // pending, as the server has sent no greeting.
    net_connect_finish();
    ASSERT_TRUE(net_connect_pending());
    // The number is kept because closing resets the global to -1; fcntl then fails on it only if
    // the descriptor itself was closed.
    int fd = mv_child_tty_fd;
    close_connection();
    EXPECT_FALSE(net_connect_pending());
    EXPECT_EQ(mv_child_tty_fd, -1);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST_F(Net, ManyRedialsLeaveNoDescriptorBehind) {
    listener server;
    // Taken after the listener is open, so that its own descriptor is part of the baseline.
    int before = open_descriptors();
    for (int i = 0; i < 100; ++i) {
        // A dial given up while the name is looked up, one given up while connecting, one that got through.
        ASSERT_GE(net_connect_start("localhost", std::to_string(server.port)), 0);
        net_close();
        ASSERT_GE(net_connect_start("127.0.0.1", std::to_string(server.port)), 0);
        // A single step takes the numeric address past its lookup, so the close that follows meets
        // a dial already connecting.
        net_connect_finish();
        net_close();
        ASSERT_EQ(connect_and_wait("127.0.0.1", std::to_string(server.port)), NET_CONNECT_UP);
        net_close();
        net_release();
        // Accepts and drops the callers left over from this round. The listen queue was asked to
        // hold 16, and a hundred rounds would fill it.
        while (server.accept()) {
        }
    }
    // Lookups that were given up end on the resolver's own thread; their descriptors go with them.
    for (int wait = 0; wait < 1000 && open_descriptors() != before; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(Net, ADialThatHasEndedLeavesNothingWithTheResolver) {
    // The resolver's own thread must be done with a lookup before the dial goes on: a record it still
    // held would outlive the dial, keep its descriptor open and could be cut off by the program's end.
    listener server;
    int before = open_descriptors();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(connect_and_wait("127.0.0.1", std::to_string(server.port)), NET_CONNECT_UP);
        net_close();
        net_release();
        while (server.accept()) {
        }
        // Unlike the test above, this one allows no time for descriptors to go away: the count
        // must be right as soon as the dial is released.
        ASSERT_EQ(open_descriptors(), before) << "after dial " << i;
        // The failing lookup is tried in every fourth round only: 0, 4, 8, 12 and 16.
        if (i % 4 != 0) continue;
        EXPECT_EQ(connect_and_wait("no-such-host.invalid", "23"), NET_CONNECT_FAILED);
        ASSERT_EQ(open_descriptors(), before) << "after failed lookup " << i;
    }
}

TEST_F(Net, ListensOnAGivenOrARandomPortAndAcceptsACaller) {
    int port = free_port();
    ASSERT_GE(net_listen(std::to_string(port)), 0);
    EXPECT_TRUE(net_is_listening());
    EXPECT_NE(net_listen_string().find("]:" + std::to_string(port)), std::string::npos);
    EXPECT_FALSE(net_accept_poll());
    // With no caller there, accepting returns -1 at once instead of waiting.
    EXPECT_EQ(net_accept(), -1);

    unique_fd caller(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(caller.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int accepted = -1;
    // The caller may not be ready to accept at the first try, so this goes on for up to a second,
    // 10 ms at a time.
    for (int i = 0; i < 100 && accepted < 0; ++i) {
        accepted = net_accept();
        if (accepted < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(net_is_connected());
    EXPECT_EQ(net_ip_address(), "127.0.0.1");
    net_listen_close();
    EXPECT_FALSE(net_is_listening());

    for (int i = 0; i < 20; ++i) {
        ASSERT_GE(net_listen("NEXT"), 0);
        // The address part can contain colons itself, so the port is what follows the last one:
        // "[::]:4000" gives 4000.
        int chosen = std::stoi(net_listen_string().substr(net_listen_string().rfind(':') + 1));
        EXPECT_GE(chosen, 2048);
        EXPECT_LE(chosen, 65534);
        net_listen_close();
    }
}
