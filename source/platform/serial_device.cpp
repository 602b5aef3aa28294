#include "platform/serial_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <thread>

#include "platform/files.h"

namespace {
speed_t speed_code(int baud) {
    switch (baud) {
        case 300:
            return B300;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return B9600;
    }
}

pid_t lock_owner(const std::filesystem::path& lock) {
    auto text = read_file(lock);
    return text ? uucp_lock_owner(*text) : 0;
}

// The lock is named after the device itself, not after the link the configuration names, so that a
// program that opens the same device by another name sees it taken.
std::string lock_name(const std::string& name) {
    std::error_code error;
    std::filesystem::path device = std::filesystem::canonical(name, error);
    if (error) device = name;
    return "LCK.." + device.filename().string();
}

// Makes the UUCP lock file for `name` in `lock_dir`. True with an empty path when the directory cannot
// be written: other programs that lock only with flock still see the device as taken.
bool take_uucp_lock(const std::string& name, const std::filesystem::path& lock_dir,
                    std::filesystem::path& lock) {
    lock.clear();
    if (lock_dir.empty() || ::access(lock_dir.c_str(), W_OK) != 0) return true;
    std::filesystem::path candidate = lock_dir / lock_name(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        unique_fd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd) {
            char line[16];
            int n = std::snprintf(line, sizeof line, "%10ld\n", static_cast<long>(::getpid()));
            if (::write(fd.get(), line, n) != n) {
                ::unlink(candidate.c_str());
                return false;
            }
            lock = candidate;
            return true;
        }
        if (errno != EEXIST) return true;  // a lock directory we cannot use is no lock at all
        pid_t owner = lock_owner(candidate);
        if (owner > 0 && (::kill(owner, 0) == 0 || errno == EPERM)) {
            errno = EBUSY;
            return false;
        }
        ::unlink(candidate.c_str());  // stale: its process is gone
    }
    errno = EBUSY;
    return false;
}
}  // namespace

pid_t uucp_lock_owner(std::string_view text) {
    std::size_t digits = text.find_first_not_of(" \t\r\n");
    if (digits == std::string_view::npos) return 0;
    std::int64_t pid = 0;
    auto [end, error] = std::from_chars(text.data() + digits, text.data() + text.size(), pid);
    if (error != std::errc() || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return 0;
    return static_cast<pid_t>(pid);
}

std::optional<serial_device> serial_open(const std::string& name, const std::filesystem::path& lock_dir) {
    serial_device device;
    device.name = name;
    if (!take_uucp_lock(name, lock_dir, device.lock_file)) return std::nullopt;
    device.fd.reset(::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!device.fd || ::flock(device.fd.get(), LOCK_EX | LOCK_NB) != 0) {
        int saved = errno == EWOULDBLOCK ? EBUSY : errno;
        serial_close(device);
        errno = saved;
        return std::nullopt;
    }
    return device;
}

void serial_close(serial_device& device) {
    device.fd.reset();
    if (!device.lock_file.empty()) ::unlink(device.lock_file.c_str());
    device.lock_file.clear();
}

bool serial_get_settings(const serial_device& device, termios& settings) {
    return ::tcgetattr(device.fd.get(), &settings) == 0;
}

bool serial_put_settings(const serial_device& device, const termios& settings) {
    return ::tcsetattr(device.fd.get(), TCSANOW, &settings) == 0;
}

termios serial_apply(termios base, const line_settings& line) {
    ::cfmakeraw(&base);
    base.c_cflag |= CREAD | CLOCAL;
    base.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    int bits = line.data_bits < 5 || line.data_bits > 8 ? 8 : line.data_bits;
    base.c_cflag |= sizes[bits - 5];
    if (line.stop_bits == 2) base.c_cflag |= CSTOPB;
    switch (line.parity) {
        case 'E':
            base.c_cflag |= PARENB;
            break;
        case 'O':
            base.c_cflag |= PARENB | PARODD;
            break;
        case 'M':
            base.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case 'S':
            base.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (line.rtscts) base.c_cflag |= CRTSCTS;
    base.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (line.xonxoff) base.c_iflag |= IXON | IXOFF;
    base.c_cc[VMIN] = 0;
    base.c_cc[VTIME] = 0;
    ::cfsetispeed(&base, speed_code(line.baud));
    ::cfsetospeed(&base, speed_code(line.baud));
    return base;
}

int serial_bytes_waiting(const serial_device& device) {
    int waiting = 0;
    if (::ioctl(device.fd.get(), FIONREAD, &waiting) != 0) return -1;
    return waiting;
}

bool serial_drain_and_purge(const serial_device& device) {
    // tcdrain would wait for ever on a line whose far end does not read (a pseudo-terminal nobody
    // reads, a stuck flow control); the output queue is watched for at most two seconds instead.
    // Output that has left is not flushed again: on a pseudo-terminal that would take it back from
    // the far end's input.
    bool drained = false;
    for (int waited = 0; waited < 2000 && !drained; waited += 5) {
        int queued = 0;
        drained = ::ioctl(device.fd.get(), TIOCOUTQ, &queued) != 0 || queued == 0;
        if (!drained) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ::tcflush(device.fd.get(), drained ? TCIFLUSH : TCIOFLUSH) == 0;
}

std::optional<modem_lines> serial_modem_lines(const serial_device& device) {
    int bits = 0;
    if (::ioctl(device.fd.get(), TIOCMGET, &bits) != 0) return std::nullopt;
    return modem_lines{.cts = (bits & TIOCM_CTS) != 0,
                       .dcd = (bits & TIOCM_CAR) != 0,
                       .ri = (bits & TIOCM_RNG) != 0,
                       .dsr = (bits & TIOCM_DSR) != 0,
                       .dtr = (bits & TIOCM_DTR) != 0,
                       .rts = (bits & TIOCM_RTS) != 0};
}

bool serial_set_dtr(const serial_device& device, bool on) {
    int bit = TIOCM_DTR;
    return ::ioctl(device.fd.get(), on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool serial_break(const serial_device& device, int milliseconds) {
    if (::ioctl(device.fd.get(), TIOCSBRK) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return ::ioctl(device.fd.get(), TIOCCBRK) == 0;
}
