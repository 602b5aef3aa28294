#include "link/child.h"

#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace {
struct child_state {
    std::optional<pty_child> child;
};
child_state state;
}  // namespace

bool child_connect(const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment, int rows, int columns,
                   std::string& why) {
    child_hang_up();
    state.child = spawn_on_pty({arguments, environment, rows, columns}, why);
    return state.child.has_value();
}

bool child_connected() {
    return state.child.has_value();
}

int child_descriptor() {
    return state.child ? state.child->master.get() : -1;
}

long child_read(std::span<char> buffer) {
    if (!state.child) return 0;
    ssize_t n;
    do n = ::read(state.child->master.get(), buffer.data(), buffer.size());
    while (n < 0 && errno == EINTR);
    // Once every program on the terminal has closed it, the terminal reads as an I/O error: that is the
    // end of the connection, and all the child wrote before has been read by then.
    if (n < 0 && errno == EIO) return 0;
    return n;
}

long child_write(std::span<const char> bytes) {
    if (!state.child) {
        errno = EPIPE;
        return -1;
    }
    ssize_t n;
    do n = ::write(state.child->master.get(), bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return n;
}

void child_resize(int rows, int columns) {
    if (state.child) pty_set_size(state.child->master.get(), rows, columns);
}

std::optional<int> child_hang_up() {
    if (!state.child) return std::nullopt;
    int status = pty_child_hang_up(*state.child);
    state = {};
    return status;
}
