/*
 * Opens pseudo-terminals in place of serial ports and checks locking, line settings and the
 * passage of bytes. A test that opens a device holds a pseudo_line, whose master side acts as the
 * far end, and passes its path to serial_open. Lock files go to a scratch directory; with an empty
 * directory name the flock is the only lock. serial_close takes the lock file away again.
 */
#include "platform/serial_device.h"

#include <gtest/gtest.h>
#include <pty.h>

#include <cstring>
#include <fstream>

#include "platform/files.h"
#include "support/scratch.h"

namespace {
// Owns the master side for the length of a test. The slave is closed at once, which leaves it to
// serial_open to open the device by its path.
struct pseudo_line {
    pseudo_line() {
        char name[256];
        int slave;
        EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        device = name;
    }
    ~pseudo_line() { ::close(master); }
    int master = -1;
    std::string device;
};
}  // namespace

TEST(SerialDevice, IsTakenForOneProcessWithBothKindsOfLock) {
    pseudo_line line;
    scratch_directory locks;
    auto first = serial_open(line.device, locks.path);
    ASSERT_TRUE(first) << std::strerror(errno);
    // Only the last part of the device path is used: /dev/pts/5 gives LCK..5.
    auto lock = locks.path / ("LCK.." + std::filesystem::path(line.device).filename().string());
    ASSERT_TRUE(std::filesystem::exists(lock));
    EXPECT_EQ(std::stol(*read_file(lock)), ::getpid());

    EXPECT_FALSE(serial_open(line.device, locks.path));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(serial_open(line.device, "")) << "the flock alone refuses a second opener";
    EXPECT_EQ(errno, EBUSY);

    serial_close(*first);
    EXPECT_FALSE(std::filesystem::exists(lock));
}

TEST(SerialDevice, TakesOverAStaleLockFile) {
    pseudo_line line;
    scratch_directory locks;
    auto lock = locks.path / ("LCK.." + std::filesystem::path(line.device).filename().string());
    // Linux hands out no pid above 4194304, so this one cannot belong to a running process.
    std::ofstream(lock) << "   9999999\n";  // no such process
    auto device = serial_open(line.device, locks.path);
    ASSERT_TRUE(device) << std::strerror(errno);
    EXPECT_EQ(std::stol(*read_file(lock)), ::getpid());
}

TEST(SerialDevice, TheLockFileIsNamedAfterTheDeviceThatALinkLeadsTo) {
    pseudo_line line;
    scratch_directory locks, links;
    auto link = links.path / "modem";
    std::filesystem::create_symlink(line.device, link);
    auto device = serial_open(link.string(), locks.path);
    ASSERT_TRUE(device) << std::strerror(errno);
    auto lock = locks.path / ("LCK.." + std::filesystem::path(line.device).filename().string());
    EXPECT_TRUE(std::filesystem::exists(lock));
    // Two names for one device must meet at the same lock file, or each opener would find its own
    // name free.
    EXPECT_FALSE(std::filesystem::exists(locks.path / "LCK..modem"));
    serial_close(*device);
    EXPECT_FALSE(std::filesystem::exists(lock));
}

TEST(SerialDevice, ReadsThePidThatALockFileNames) {
    struct row {
        const char* text;
        pid_t pid;
    };
    // Text after the number is ignored, while zero, a sign or a number out of range gives 0.
    // 4294967297 is 2^32 + 1 and would turn into pid 1 if it were cut to 32 bits.
    const row rows[] = {
        {"      4242\n", 4242},
        {"4242", 4242},
        {"\t 17 minicom user\n", 17},
        {"", 0},
        {"   \n", 0},
        {"-1\n", 0},
        {"0\n", 0},
        {"minicom\n", 0},
        {"99999999999999999999\n", 0},
        {"4294967297\n", 0},
        {"+12\n", 0},
    };
    for (const auto& r : rows) EXPECT_EQ(uucp_lock_owner(r.text), r.pid) << '"' << r.text << '"';
}

TEST(SerialDevice, AppliesLineSettingsAndCarriesBytes) {
    pseudo_line line;
    auto device = serial_open(line.device, "");
    ASSERT_TRUE(device);
    termios original{};
    ASSERT_TRUE(serial_get_settings(*device, original));
    termios raw = serial_apply(original, {.baud = 19200, .data_bits = 7, .stop_bits = 2, .parity = 'E'});
    ASSERT_TRUE(serial_put_settings(*device, raw));
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
    // Even parity is PARENB without PARODD, so the mask also covers the flags that must be off.
    EXPECT_EQ(raw.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB), static_cast<tcflag_t>(PARENB | CSTOPB));
    // A pseudo-terminal keeps no character size or parity, so only these are read back.
    termios now{};
    ASSERT_TRUE(serial_get_settings(*device, now));
    EXPECT_EQ(::cfgetospeed(&now), B19200);
    EXPECT_FALSE(now.c_lflag & ECHO);

    ASSERT_EQ(::write(line.master, "AT\r", 3), 3);
    // Bytes written to the master may take a moment to show up at the device, so up to 1000 checks
    // are made, 1 ms apart.
    for (int i = 0; i < 1000 && serial_bytes_waiting(*device) < 3; ++i) ::usleep(1000);
    EXPECT_EQ(serial_bytes_waiting(*device), 3);
    EXPECT_TRUE(serial_drain_and_purge(*device));
    EXPECT_EQ(serial_bytes_waiting(*device), 0);
}
