// Preloaded into the program under test, this gives one pseudo-terminal the modem lines that a real
// serial port has. A pseudo-terminal cannot report or set them, so the line-state ioctls on that
// device are answered from a small file that the test's modem shares:
//   byte 0  DTR, as the program last set it ('1' on, '0' off)
//   byte 1  carrier detect, as the modem sets it
// CTS and DSR are always on. Every other call goes to the system unchanged.
//   MIVRO_TEST_LINES_DEVICE  the device whose lines are simulated
//   MIVRO_TEST_LINES_FILE    the file of line states
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>

namespace {
using ioctl_function = int (*)(int, unsigned long, ...);

bool is_simulated(int fd) {
    const char* device = std::getenv("MIVRO_TEST_LINES_DEVICE");
    struct stat wanted {
    }, seen{};
    if (!device || ::stat(device, &wanted) != 0 || ::fstat(fd, &seen) != 0) return false;
    return S_ISCHR(seen.st_mode) && seen.st_rdev == wanted.st_rdev;
}

// The two state bytes; false when the file cannot be used.
bool read_states(char (&states)[2]) {
    const char* file = std::getenv("MIVRO_TEST_LINES_FILE");
    int fd = file ? ::open(file, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) return false;
    bool ok = ::pread(fd, states, 2, 0) == 2;
    ::close(fd);
    return ok;
}

bool write_dtr(bool on) {
    const char* file = std::getenv("MIVRO_TEST_LINES_FILE");
    int fd = file ? ::open(file, O_WRONLY | O_CLOEXEC) : -1;
    if (fd < 0) return false;
    char state = on ? '1' : '0';
    bool ok = ::pwrite(fd, &state, 1, 0) == 1;
    ::close(fd);
    return ok;
}

int line_request(unsigned long request, int* bits) {
    char states[2];
    if (!read_states(states)) return -1;
    switch (request) {
        case TIOCMGET:
            *bits = TIOCM_CTS | TIOCM_DSR | TIOCM_RTS | (states[0] == '1' ? TIOCM_DTR : 0) |
                    (states[1] == '1' ? TIOCM_CAR : 0);
            return 0;
        case TIOCMBIS:
            return (*bits & TIOCM_DTR) && !write_dtr(true) ? -1 : 0;
        case TIOCMBIC:
            return (*bits & TIOCM_DTR) && !write_dtr(false) ? -1 : 0;
        default:  // TIOCMSET
            return write_dtr(*bits & TIOCM_DTR) ? 0 : -1;
    }
}
}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    bool line_state =
        request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET;
    if (line_state && is_simulated(fd)) return line_request(request, static_cast<int*>(argument));
    static auto next = reinterpret_cast<ioctl_function>(::dlsym(RTLD_NEXT, "ioctl"));
    return next(fd, request, argument);
}
