#include "link/connection.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/status.h"
#include "link/link_test_support.h"
#include "platform/descriptor.h"

namespace {
// A socket connection to a peer that this test reads for, or does not.
struct socket_peer {
    unique_fd peer;

    socket_peer() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        int small = 4096;
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        mv_status = {};
        mv_status.method = MV_DIAL_METHOD_SOCKET;
        mv_status.online = true;
        mv_child_tty_fd = fds[0];
        peer.reset(fds[1]);
    }
    ~socket_peer() {
        if (mv_child_tty_fd >= 0) cleanup_connection();
    }

    // Everything the peer can read now.
    std::string drain() {
        std::string got;
        char chunk[65536];
        for (ssize_t n; (n = ::recv(peer.get(), chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
            got.append(chunk, n);
        return got;
    }
};

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string numbered(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) text += std::to_string(i) + "a,";
    return text;
}

std::string translated(std::string text) {
    for (auto& c : text)
        if (c == 'a') c = 'A';
    return text;
}
}  // namespace

TEST(Connection, APeerThatStopsReadingKeepsEveryByteInOrder) {
    socket_peer link;
    // Far more than the socket holds: no direct write may wait for the peer, and none may lose bytes.
    std::string sent;
    for (int i = 0; i < 200; ++i) {
        std::string piece = numbered(i * 100, 100);
        ASSERT_EQ(mivro_write(bytes_of(piece), true), static_cast<long>(piece.size()));
        sent += piece;
    }
    EXPECT_TRUE(output_waiting());

    // Queued output waits behind the direct bytes: taken only once they have all gone.
    std::string queued = "queued-a";
    EXPECT_EQ(mivro_write(bytes_of(queued), false), 0);

    std::string got;
    while (output_waiting()) {
        got += link.drain();
        ASSERT_TRUE(flush_waiting_output());
    }
    got += link.drain();
    EXPECT_EQ(got, translated(sent));  // the direct form passed the output table once
    EXPECT_EQ(mivro_write(bytes_of(queued), false), static_cast<long>(queued.size()));
    EXPECT_EQ(link.drain(), queued);  // the queued form passes nothing through it again
}

TEST(Connection, NoByteOfOneConnectionReachesTheNext) {
    {
        socket_peer first;
        std::string flood(200000, 'x');
        mivro_write(bytes_of(flood), true);
        mv_buffer_raw_n = 10;
        mv_transfer_buffer_raw_n = 20;
        ASSERT_TRUE(output_waiting());
        close_connection();  // the user hangs up on the stalled peer
        EXPECT_TRUE(is_readable());
        std::uint8_t buffer[16];
        EXPECT_EQ(mivro_read(buffer), 0);  // the end is seen by the next read
        cleanup_connection();
        EXPECT_EQ(mv_child_tty_fd, -1);
        EXPECT_FALSE(mv_status.online);
        EXPECT_FALSE(output_waiting());
        EXPECT_EQ(mv_buffer_raw_n, 0u);
        EXPECT_EQ(mv_transfer_buffer_raw_n, 0u);
    }
    socket_peer second;
    EXPECT_FALSE(output_waiting());
    mivro_write(bytes_of("hello"), true);
    EXPECT_EQ(second.drain(), "hello");
}

TEST(Connection, ReadsSayWhetherBytesCameOrTheEnd) {
    socket_peer link;
    std::uint8_t buffer[64];
    EXPECT_EQ(mivro_read(buffer), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(::send(link.peer.get(), "ping", 4, 0), 4);
    EXPECT_EQ(mivro_read(buffer), 4);
    link.peer.reset();
    EXPECT_EQ(mivro_read(buffer), 0);
}

TEST(Connection, APeerThatTakesNothingStopsTheReadsAndPastTheBoundEndsTheCall) {
    outside = {};
    socket_peer link;
    ASSERT_EQ(::send(link.peer.get(), "more", 4, 0), 4);  // the peer goes on sending all the while
    std::string piece(16384, 'x');
    std::uint8_t buffer[64];
    // Up to a bound the peer is only slow: what it is owed waits, and its bytes are still read.
    for (int i = 0; i < 3; ++i) mivro_write(bytes_of(piece), true);
    EXPECT_FALSE(connection_reads_held());
    // Past it nothing more is read, so that a peer asking without reading runs up no more answers...
    for (int i = 0; i < 2; ++i) mivro_write(bytes_of(piece), true);
    note_connection_ready(POLLIN);
    EXPECT_TRUE(connection_reads_held());
    EXPECT_FALSE(is_readable());
    EXPECT_EQ(mivro_read(buffer), -1);
    EXPECT_EQ(errno, EAGAIN);
    // ...until it takes what it is owed.
    while (output_waiting()) {
        link.drain();
        ASSERT_TRUE(flush_waiting_output());
    }
    EXPECT_FALSE(connection_reads_held());
    EXPECT_EQ(mivro_read(buffer), 4);

    // A peer that takes nothing at all is dropped once a megabyte waits for it, and the user is told
    // why; the bytes of the ended call go nowhere.
    for (int i = 0; i < 70 && !connection_ending(); ++i) mivro_write(bytes_of(piece), true);
    ASSERT_TRUE(connection_ending());
    EXPECT_EQ(mivro_read(buffer), 0);
    // The reason is handed back, not shown here: a notice would hold up the end of the call.
    std::string reason = cleanup_connection();
    EXPECT_TRUE(outside.notices.empty());
    EXPECT_TRUE(reason.starts_with("Connection closed: the remote side has stopped taking data")) << reason;
    EXPECT_FALSE(output_waiting());
}

TEST(Connection, APeerThatGoesAwayWhileItsReadsAreHeldIsSeenToEnd) {
    socket_peer link;
    std::string piece(16384, 'x');
    for (int i = 0; i < 6; ++i) mivro_write(bytes_of(piece), true);
    note_connection_ready(0);
    ASSERT_TRUE(connection_reads_held());
    link.peer.reset();
    note_connection_ready(POLLHUP);  // what the wait reports of it, whatever it was asked
    EXPECT_TRUE(is_readable());
    std::uint8_t buffer[64];
    long n = mivro_read(buffer);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << std::strerror(errno);  // the end
}
