/*
 * Runs the current connection of link/ from a test, which has no main loop to do it. The loops for
 * connecting, reading and writing call a non-blocking function on net_socket() and, when it can do
 * nothing yet, wait briefly in poll before they try again. connect_and_wait comes first; the
 * others then take a transport's own read or write function, so the same loops serve rlogin and
 * SSH. A deadline or a count ends each loop, and the caller judges what it got.
 */
#include "link/peers.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>

namespace {
using clock_type = std::chrono::steady_clock;
}  // namespace

net_connect_result connect_and_wait(const std::string& host, const std::string& port,
                                    std::chrono::milliseconds timeout) {
    int fd = net_connect_start(host, port);
    if (fd < 0) return NET_CONNECT_FAILED;
    auto until = clock_type::now() + timeout;
    while (clock_type::now() < until) {
        net_connect_result result = net_connect_finish();
        if (result != NET_CONNECT_PENDING) return result;
        // Socket and events are asked for anew each round, as a step of the connection may change
        // them. The 100 ms slice brings net_connect_finish back even when nothing arrives.
        pollfd ready{net_socket(), net_connect_events(), 0};
        ::poll(&ready, 1, 100);
    }
    return NET_CONNECT_PENDING;
}

std::string read_until(reader read, const std::string& wanted, std::chrono::milliseconds timeout) {
    std::string seen;
    auto until = clock_type::now() + timeout;
    // The search covers everything collected, so a marker split over two reads is still found.
    while (clock_type::now() < until && seen.find(wanted) == std::string::npos) {
        unsigned char buffer[4096];
        ssize_t n = read(net_socket(), buffer, sizeof buffer);
        if (n > 0) {
            seen.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
            continue;
        }
        // Zero is the end of the session; errno has a meaning only after a negative result.
        if (n == 0 || errno != EAGAIN) break;
        pollfd ready{net_socket(), POLLIN, 0};
        ::poll(&ready, 1, 50);
    }
    return seen;
}

bool write_all(ssize_t (*write)(int fd, const unsigned char* bytes, std::size_t count),
               const std::string& bytes) {
    std::size_t done = 0;
    auto until = clock_type::now() + std::chrono::seconds(10);
    while (done < bytes.size() && clock_type::now() < until) {
        ssize_t n = write(net_socket(), reinterpret_cast<const unsigned char*>(bytes.data()) + done,
                          bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN) {
            return false;
        } else {
            pollfd room{net_socket(), POLLOUT, 0};
            ::poll(&room, 1, 50);
        }
    }
    return done == bytes.size();
}

std::size_t write_keys_until_refused(ssize_t (*write)(int fd, const unsigned char* bytes, std::size_t count),
                                     std::size_t most, const std::function<bool()>& stop) {
    std::size_t taken = 0;
    int refused = 0;
    while (refused < 20 && taken < most && !(stop && stop())) {
        const unsigned char key = 'x';
        ssize_t n = write(net_socket(), &key, 1);
        if (n == 1) {
            // Room found in between starts the count of refusals anew.
            ++taken, refused = 0;
            continue;
        }
        if (n >= 0 || errno != EAGAIN) {
            ADD_FAILURE() << "the write gave " << n << ", errno " << errno;
            break;
        }
        ++refused;
        pollfd room{net_socket(), POLLOUT, 0};
        ::poll(&room, 1, 10);
    }
    return taken;
}

std::string all_byte_values() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}
