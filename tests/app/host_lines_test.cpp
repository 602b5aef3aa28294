// Host mode on a serial port: a direct line, and a modem that rings, each on a pseudo-terminal whose
// far end the test plays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/main_loop.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "host/host.h"
#include "host_fixture.h"
#include "link/modem.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/signals.h"
#include "support/scratch.h"

namespace {
// The far end of a serial line: host mode opens the device, the test reads and writes the other side.
struct far_end {
    unique_fd master;
    std::string device;
    std::string heard;

    far_end() {
        int master_fd = -1, slave_fd = -1;
        char name[256];
        EXPECT_EQ(::openpty(&master_fd, &slave_fd, name, nullptr, nullptr), 0);
        termios raw{};
        ::tcgetattr(slave_fd, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_fd, TCSANOW, &raw);
        ::close(slave_fd);
        ::fcntl(master_fd, F_SETFL, O_NONBLOCK);
        ::fcntl(master_fd, F_SETFD, FD_CLOEXEC);
        master.reset(master_fd);
        device = name;
    }
    void send(std::string_view bytes) {
        EXPECT_EQ(::write(master.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Runs the main loop until the far end has heard `text`; gives what was heard up to its end and
    // forgets it. Reading fails with EIO while the host has the port closed; that is only silence.
    std::string expect(std::string_view text) {
        return run_until_heard(heard, text, [this] { drain(); });
    }
    void drain() {
        char chunk[4096];
        for (ssize_t n; (n = ::read(master.get(), chunk, sizeof chunk)) > 0;) heard.append(chunk, n);
    }
    void log_in_and_leave() {
        send("guest\r");
        expect("Password: ");
        send("sesame\r");
        expect(main_menu_prompt);
        send("f");
        expect("Files in host directory:");
        expect(main_menu_prompt);
        send("gxyz");  // typed after goodbye: no key of the next call
        expect("Goodbye!\r\n");
    }
};

struct line_host {
    scratch_directory directory, locks;
    far_end line;
    unique_fd keyboard_read, keyboard_write;

    explicit line_host(host_type type) {
        prepare_host_mode(directory, keyboard_read, keyboard_write);
        mv_modem_config = default_modem_config();
        mv_modem_config.dev_name = line.device;
        mv_modem_config.lock_dir = locks.path.string();
        mv_status.serial = mv_modem_config.line;
        mv_program_state = MV_STATE_HOST;
        host_start(type, "");
        EXPECT_TRUE(mv_host_active);
    }
    ~line_host() {
        close_serial_port();  // a modem on a pseudo-terminal has no DTR to drop: nothing to hang up
        host_stop();
        mv_status = {};
        mv_keyboard_fd = STDIN_FILENO;
    }
};
}  // namespace

TEST(HostLines, ASerialCallerWakesTheLineWithEnterAndLogsInTwiceInARow) {
    line_host host(MV_HOST_MODE_SERIAL);
    logged_session log;
    clock_freeze(clock_microseconds());
    // An Enter wakes the line; the LF of a CR LF may come a read later, and ends the same line.
    for (std::string_view wake : {"\r", "\r\n"}) {
        SCOPED_TRACE(wake.size());
        host.line.send(wake.substr(0, 1));
        host.line.expect("login: ");
        host.line.send(wake.substr(1));
        for (int pass = 0; pass < 10; ++pass) data_handler();
        host.line.drain();
        EXPECT_EQ(host.line.heard, "") << "the waking Enter was taken as a name";
        clock_advance(3'000'000);
        host.line.log_in_and_leave();
        EXPECT_FALSE(host_online());
        EXPECT_TRUE(mv_status.serial_open) << "a direct line stays open for the next caller";
    }
    clock_thaw();
    std::string text = log.text();
    EXPECT_EQ(text.find("INCORRECT LOGIN"), std::string::npos) << text;
    EXPECT_NE(text.find("CONNECTION CLOSED. Total time online: 00:00:03\n"), std::string::npos) << text;
}

// The device taken away, while the host waits for a caller or during a call: host mode ends, with the
// port's one notice, and the sysop is in TERMINAL mode; it does not try the port again and again.
// Only a call has a time online to log. The device's name may meanwhile lead to another terminal (a
// pseudo-terminal's number is given out again, an adapter comes back under the old name): host mode
// leaves that one alone.
TEST(HostLines, ADeviceThatGoesAwayEndsHostMode) {
    for (host_type type : {MV_HOST_MODE_SERIAL, MV_HOST_MODE_MODEM}) {
        for (bool in_call : {false, true}) {
            SCOPED_TRACE(std::to_string(type) + (in_call ? " in a call" : " waiting"));
            line_host host(type);
            far_end other;
            auto name = host.directory.path / "ttyS0";
            std::filesystem::create_symlink(host.line.device, name);
            mv_modem_config.dev_name = name.string();
            logged_session log;
            clock_freeze(clock_microseconds());
            if (type == MV_HOST_MODE_MODEM) {
                host.line.expect("ATE1Q0V1M1H0S0=0\r");
                if (in_call) {
                    host.line.send("\r\nRING\r\n");
                    host.line.expect("ATA\r");
                    host.line.send("\r\nCONNECT 9600\r\n");
                }
            } else if (in_call) {
                host.line.send("\r");
            }
            if (in_call) host.line.expect("login: ");
            clock_advance(5'000'000);
            host.line.master.reset();
            std::filesystem::remove(name);
            std::filesystem::create_symlink(other.device, name);
            for (int pass = 0; pass < 400 && mv_host_active; ++pass) data_handler();
            clock_thaw();
            other.drain();
            EXPECT_EQ(other.heard, "") << "the terminal that took the device's name was opened";
            EXPECT_FALSE(mv_host_active);
            EXPECT_EQ(mv_program_state, MV_STATE_CONSOLE);
            EXPECT_FALSE(mv_status.serial_open);
            std::string text = log.text();
            auto logged = text.find("Total time online");
            EXPECT_EQ(logged != std::string::npos, in_call) << text;
            if (in_call) {
                EXPECT_EQ(text.find("Total time online: 00:00:05\n"), logged) << text;
                EXPECT_EQ(text.find("Total time online", logged + 1), std::string::npos) << text;
            }
        }
    }
}

TEST(HostLines, AModemIsAnsweredHungUpAndInitialisedAgainForTheNextCall) {
    line_host host(MV_HOST_MODE_MODEM);
    mv_status.serial.lock_dte_baud = false;
    far_end& modem = host.line;
    logged_session log;
    clock_freeze(clock_microseconds());
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        modem.expect("ATE1Q0V1M1H0S0=0\r");
        modem.send("ATE1Q0V1M1H0S0=0\r\r\nOK\r\n");  // the echo and the answer are no call
        modem.send("\r\nRING\r\n");
        modem.expect("ATA\r");
        modem.send("ATA\r\r\nCONNECT 2400\r\n");
        std::string greeting = modem.expect("login: ");
        EXPECT_EQ(greeting, "\r\nlogin: ") << "the CONNECT line's end is no Enter at the login";
        EXPECT_EQ(mv_status.connect_speed, 2400);
        EXPECT_EQ(mv_status.serial.baud, MV_BAUD_2400);
        clock_advance(4'000'000);
        modem.log_in_and_leave();
        // A pseudo-terminal has no DTR to drop: the hang-up string goes, its pauses on the clock, and
        // the modem is initialised again only once it has been hung up.
        modem.expect("+");
        EXPECT_FALSE(host_online());
        for (int pause = 0; pause < 6; ++pause) {
            clock_advance(500'000);
            data_handler();
        }
        EXPECT_EQ(modem.expect("ATH0\r"), "++ATH0\r");
    }
    clock_thaw();
    std::string text = log.text();
    std::size_t at = text.find("CONNECTION CLOSED. Total time online: 00:00:04\n");
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("CONNECTION CLOSED. Total time online: 00:00:04\n", at + 1), std::string::npos)
        << text;
}

TEST(HostLines, HostModeStartedAgainWhileTheModemHangsUpWaitsForTheHangUpAndKeepsItsLine) {
    line_host host(MV_HOST_MODE_MODEM);
    far_end& modem = host.line;
    modem.expect("ATE1Q0V1M1H0S0=0\r");
    host_stop();  // the hang-up string begins, its pauses still to come
    host_start(MV_HOST_MODE_MODEM, "");
    EXPECT_EQ(modem.expect("ATE1Q0V1M1H0S0=0\r"), "+++ATH0\rATE1Q0V1M1H0S0=0\r");
    for (int pass = 0; pass < 200; ++pass) data_handler();
    EXPECT_TRUE(mv_host_active);
    EXPECT_TRUE(mv_status.serial_open) << "the old hang-up closed the new host's line";
}

TEST(HostLines, TheModemIsAnsweredOnceForTwoRingsAndInitialisedAgainAfterAFailure) {
    line_host host(MV_HOST_MODE_MODEM);
    far_end& modem = host.line;
    mv_status.connect_speed = 9600;
    modem.expect("ATE1Q0V1M1H0S0=0\r");
    modem.send("\r\nOK\r\n\r\nRING\r\n\r\nRING\r\n");
    modem.expect("ATA\r");
    modem.send("\r\nNO CARRIER\r\n");
    std::string heard = modem.expect("ATE1Q0V1M1H0S0=0\r");
    EXPECT_EQ(heard.find("ATA"), std::string::npos) << "two rings were answered twice: " << heard;
    modem.send("\r\nRING\r\n");
    modem.expect("ATA\r");
    modem.send("\r\nSOMETHING ELSE\r\nCONNECT\r\n");
    modem.expect("login: ");
    EXPECT_TRUE(host_online());
    EXPECT_EQ(mv_status.connect_speed, 9600) << "a CONNECT without a speed changes none";
}
