/*
 * Speaks rlogin over the socket that net.cpp opened, keeping its buffers and stage in the shared
 * net_stream. Everything sent is first queued behind older output and then flushed, so the login,
 * window sizes and typed data keep their order. What a full socket leaves goes out with a later
 * read or write.
 */
#include "link/rlogin.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/codepage.h"
#include "core/status.h"
#include "link/net.h"
#include "link/outside.h"
#include "platform/user.h"

namespace {
constexpr unsigned char window_request = 0x80;

std::string local_user_name() {
    errno = 0;
    std::string name = login_name();
    if (name.empty()) {
        int error = errno;
        link_notice("Error getting local username: " + std::to_string(error) + " " + std::strerror(error));
    }
    return name;
}

void send_string(const std::string& text) {
    // The extra byte is the terminating zero that ends each field: "abc" queues 4 bytes and ""
    // queues one.
    net_queue({text.c_str(), text.size() + 1});
}
}  // namespace

std::string rlogin_window_message(int rows, int columns) {
    std::string message = {char(0xff), char(0xff), 's', 's'};
    // Each value goes out as 16 bits, high byte first. For 24 rows and 80 columns the values are
    // 24, 80, 720 and 384, the last two as 02 D0 and 01 80.
    for (int value : {rows, columns, columns * 9, rows * 16}) {
        message += char((value >> 8) & 0xff);
        message += char(value & 0xff);
    }
    return message;
}

void rlogin_send_login(int fd) {
    std::string local = local_user_name().substr(0, 126);
    send_string("");
    send_string(local);
    send_string(mv_status.remote_username.empty() ? local : utf8_encode(mv_status.remote_username));
    send_string(link_terminal_type() + "/38400");
    net_flush(fd);
}

void rlogin_send_window_size(int rows, int columns) {
    net_queue(rlogin_window_message(rows, columns));
    net_flush(net_socket());
}

ssize_t rlogin_read(int fd, unsigned char* buffer, std::size_t size, bool urgent) {
    // A recv of zero bytes would give 0 and be taken below for the peer's close.
    if (size == 0) return 0;
    net_flush(fd);  // what a full socket left goes out as soon as there is room
    auto& stream = net_shared();
    if (!stream.eof_seen && net_close_overdue()) stream.eof_seen = true;
    if (!stream.eof_seen) {
        if (urgent) {
            unsigned char byte = 0;
            if (::recv(fd, &byte, 1, MSG_OOB) == 1 && byte == window_request) {
                auto size_now = link_window();
                rlogin_send_window_size(size_now.rows, size_now.columns);
                stream.stage = NET_STAGE_RLOGIN_WINDOW_SENT;
            }
            net_set_errno(EAGAIN);
            return -1;
        }
        char chunk[NET_READ_BUFFER_SIZE];
        std::size_t room = NET_READ_BUFFER_SIZE - std::min(NET_READ_BUFFER_SIZE, stream.read_buffer.size());
        // With a full buffer nothing is read, and the check of `room` below keeps that 0 from
        // counting as the end.
        ssize_t n = room ? ::recv(fd, chunk, std::min(room, size), 0) : 0;
        if (n > 0) stream.read_buffer.append(chunk, static_cast<std::size_t>(n));
        if (n == 0 && room) stream.eof_seen = true;
        if (n < 0 && stream.read_buffer.empty()) return -1;
    }
    if (stream.read_buffer.empty()) {
        // The end comes in steps: buffered bytes first, then the closing text, then 0. With `size`
        // 8 the 20-byte text is returned as 8, 8 and 4 bytes, and the next read gives 0.
        if (stream.eof_reported) {
            net_set_connected(false);
            return 0;
        }
        if (stream.eof_seen) {
            stream.read_buffer = "Connection closed.\r\n";
            stream.eof_reported = true;
        }
    }
    std::size_t n = std::min(size, stream.read_buffer.size());
    if (n == 0) {
        net_set_errno(EAGAIN);
        return -1;
    }
    stream.read_buffer.copy(reinterpret_cast<char*>(buffer), n);
    stream.read_buffer.erase(0, n);
    return static_cast<ssize_t>(n);
}

// The handshake and the window sizes share one queue with what the user sends, so that a server that
// stops reading never makes this side wait; every byte is taken, and the connection bounds the queue.
ssize_t rlogin_write(int fd, const unsigned char* bytes, std::size_t count) {
    net_queue({reinterpret_cast<const char*>(bytes), count});
    // Returning `count` means queued, not sent: a full socket still counts as success.
    return net_flush(fd) ? static_cast<ssize_t>(count) : -1;
}
