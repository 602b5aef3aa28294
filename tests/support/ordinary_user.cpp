/*
 * Forks a child that empties its capability sets, runs the given function and sends the returned
 * string back through a pipe. The parent collects it until end of file and then reaps the child.
 * Only that string comes back: variables the function changes are the child's copies.
 */
#include "support/ordinary_user.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
bool drop_capabilities() {
    // Pid 0 means the calling thread. Version 3 splits each set over two 32-bit records, so both
    // are passed zeroed; root's uid stays, but no longer overrides file modes.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capset, &header, none) == 0;
}

void write_all(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}
}  // namespace

std::string as_ordinary_user(const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        return std::string("fork: ") + std::strerror(error);
    }
    if (child == 0) {
        ::close(ends[0]);
        write_all(ends[1], drop_capabilities() ? body() : std::string("capset: ") + std::strerror(errno));
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string result;
    char chunk[512];
    // Reading comes before waitpid: a child whose result overfills the pipe would block in write
    // and never exit.
    for (;;) {
        ssize_t n = ::read(ends[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (the child did not end normally)";
    return result;
}
