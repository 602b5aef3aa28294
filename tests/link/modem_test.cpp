/*
 * Checks how the modem settings are read and saved, then drives the serial port over
 * pseudo-terminals, with the test or a simulated modem at the far end. Settings, status and the
 * connection's descriptor are globals that outlive a test, so each serial test fills in the
 * configuration and copies its line settings into the status before it opens the port. The hang-up
 * test replaces real waiting with a frozen clock that it moves by hand.
 */
#include "link/modem.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>

#include <fcntl.h>
#include <poll.h>

#include <fstream>
#include <thread>

#include "link/connection.h"
#include "link/link_test_support.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/hayes_modem.h"
#include "support/scratch.h"

namespace {
// Loads `text` on top of `before` and returns the resulting settings by value. The global
// configuration keeps them too, while the scratch file goes with its directory.
modem_config load_text(const std::string& text, const modem_config& before = default_modem_config()) {
    scratch_directory dir;
    std::ofstream(dir.path / "modem.cfg") << text;
    mv_modem_config = before;
    EXPECT_TRUE(load_modem_config(dir.path / "modem.cfg"));
    return mv_modem_config;
}
}  // namespace

TEST(ModemConfig, AMissingFileIsWrittenWithTheDefaultsAndReadsBackTheSame) {
    scratch_directory dir;
    auto path = dir.path / "modem.cfg";
    ASSERT_TRUE(load_modem_config(path));
    EXPECT_EQ(mv_modem_config, default_modem_config());
    // Loading also puts the line settings into the status, which is where the open port takes them
    // from later.
    EXPECT_EQ(mv_status.serial, default_modem_config().line);
    auto text = *read_file(path);
    EXPECT_EQ(text.substr(0, 35), "# Mivro modem configuration file\n#\n");
    EXPECT_NE(text.find("dev_name = /dev/ttyS0\n"), std::string::npos);
    EXPECT_NE(text.find("parity = none\n"), std::string::npos);

    // A name outside ASCII and a changed speed make sure that the file, not the defaults, supplies
    // what is compared; the configuration is emptied before the second load for the same reason.
    mv_modem_config.name = L"Modem \u00e9t\u00e9";
    mv_modem_config.line.baud = MV_BAUD_9600;
    ASSERT_TRUE(save_modem_config(path));
    modem_config saved = mv_modem_config;
    mv_modem_config = {};
    ASSERT_TRUE(load_modem_config(path));
    EXPECT_EQ(mv_modem_config, saved);
}

TEST(ModemConfig, ReadsLinesAsTheyCome) {
    struct row {
        const char* name;
        const char* text;
        serial_data_bits data_bits;
        serial_baud baud;
    };
    // Lines take effect in the order they stand: mark parity brings the data bits down to 7, and a
    // data_bits line after it can set them to 8 again. Hence the same two lines give 8 in the
    // first row and 7 in the second.
    for (const auto& [name, text, data_bits, baud] : {
             row{"mark then 8 bits", "parity = mark\ndata_bits = 8\n", MV_DATA_BITS_8, MV_BAUD_115200},
             row{"8 bits then mark", "data_bits = 8\nparity = mark\n", MV_DATA_BITS_7, MV_BAUD_115200},
             row{"an unknown speed keeps the last", "baud = 14400\n", MV_DATA_BITS_8, MV_BAUD_115200},
             row{"blanks around the sign", "  baud=2400  \r\n", MV_DATA_BITS_8, MV_BAUD_2400},
         }) {
        auto config = load_text(text);
        EXPECT_EQ(config.line.data_bits, data_bits) << name;
        EXPECT_EQ(config.line.baud, baud) << name;
        // The defaults name /dev/ttyS0, but none of these texts has a dev_name line: a device the
        // file leaves out ends up empty, not at its default.
        EXPECT_TRUE(config.dev_name.empty()) << name;
    }
}

TEST(ModemConfig, SendModemStringTurnsCaretsIntoControlsThroughTheOutputTable) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    mv_child_tty_fd = pair[0];
    // Six characters become four bytes: "^M" is one carriage return, and the caret at the end,
    // with nothing after it, sends nothing.
    send_modem_string("ata^M^");
    char received[16] = {};
    ASSERT_EQ(::recv(pair[1], received, sizeof received, MSG_DONTWAIT), 4);
    EXPECT_STREQ(received, "AtA\r");  // the test's output table turns 'a' into 'A'
    ::close(pair[1]);
    // Puts the global descriptor back to -1, so that the next test does not start with this
    // socket.
    cleanup_connection();
}

TEST(SerialPort, APseudoTerminalCarriesBytesAndHasNotLostCarrier) {
    int master, slave;
    char name[256];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    mv_modem_config = default_modem_config();
    mv_modem_config.dev_name = name;
    mv_modem_config.lock_dir.clear();
    mv_modem_config.init_string = "ATZ^M";
    mv_status.serial = mv_modem_config.line;
    std::string init;
    std::thread modem([&] {  // the far end reads what the port sends while it opens
        char chunk[16];
        for (int i = 0; i < 2000 && init.size() < 4; ++i) {
            ssize_t n = ::read(master, chunk, sizeof chunk);
            // Until the port opens the other side, the master has nothing to give and its read
            // fails; the loop tries again each millisecond, about two seconds in all.
            if (n > 0)
                init.append(chunk, n);
            else
                ::usleep(1000);
        }
    });
    ASSERT_TRUE(open_serial_port());
    // The thread writes `init`, so it must have ended before the string is read here.
    modem.join();
    EXPECT_EQ(init, "ATZ\r");
    EXPECT_TRUE(mv_status.serial_open);
    EXPECT_EQ(current_link(), MV_LINK_SERIAL);
    // A pseudo-terminal has no carrier signal to report, and that must not be taken for a call
    // that dropped.
    EXPECT_FALSE(serial_carrier_lost());

    ASSERT_EQ(::write(master, "CONNECT", 7), 7);
    std::uint8_t buffer[16];
    long n = -1;
    // A negative result means that nothing has come yet. If the tries run out, std::max turns it
    // into an empty string and the comparison fails cleanly.
    for (int i = 0; i < 1000 && (n = mivro_read(buffer)) < 0; ++i) ::usleep(1000);
    EXPECT_EQ(std::string(buffer, buffer + std::max(n, 0L)), "CONNECT");

    // A change of the settings during the call (an entry's toggles, the connect speed) loses nothing
    // that has arrived.
    ASSERT_EQ(::write(master, "Welcome", 7), 7);
    // The bytes must be waiting in the port before the settings change, or the test would not
    // notice a change that discards pending input.
    pollfd arrived{serial_descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, 2000), 1);
    mv_status.serial.xonxoff = true;
    ASSERT_TRUE(configure_serial_port());
    n = mivro_read(buffer);
    EXPECT_EQ(std::string(buffer, buffer + std::max(n, 0L)), "Welcome");

    EXPECT_TRUE(close_serial_port());
    EXPECT_FALSE(mv_status.serial_open);
    ::close(master);
}

TEST(SerialPort, AHangUpKeepsItsPausesOnTheClockAndHoldsTheLineUntilItIsDone) {
    hayes_modem modem({"CONNECT 9600"});
    mv_modem_config = default_modem_config();
    mv_modem_config.dev_name = modem.device();
    mv_modem_config.lock_dir.clear();
    mv_status.serial = mv_modem_config.line;
    ASSERT_TRUE(open_serial_port());
    const std::string dial = "ATDT5550142\r";
    mivro_write({reinterpret_cast<const std::uint8_t*>(dial.data()), dial.size()}, true);
    std::string heard;
    std::uint8_t buffer[256];
    // The answer can arrive in pieces and after an echo, so the search runs over all that was
    // heard so far.
    for (int i = 0; i < 2000 && heard.find("CONNECT 9600") == std::string::npos; ++i) {
        pollfd arrived{serial_descriptor(), POLLIN, 0};
        if (::poll(&arrived, 1, 10) == 1)
            if (long n = mivro_read(buffer); n > 0) heard.append(buffer, buffer + n);
    }
    ASSERT_NE(heard.find("CONNECT 9600"), std::string::npos) << heard;
    // The test dialled by writing to the line itself, so it also marks the call as up.
    mv_status.online = true;

    // A pseudo-terminal has no DTR to drop: the hang-up string goes, its pauses kept on the clock.
    mv_status.quicklearn = true;  // the recorder sees each byte as it goes to the line
    outside.outgoing.clear();
    clock_freeze(1'000'000'000);
    bool over = false;
    // The callback runs once the whole string has gone out; closing the port any earlier would cut
    // the hang-up short.
    hangup_modem([&] {
        over = true;
        close_serial_port();
    });
    struct step {
        int milliseconds;
        const char* sent;
        bool over;
    };
    // Each pause is checked just before and exactly at its end. The steps add up to 0, 499, 500,
    // 1000, 2999 and 3000 ms: a plus at 0, 500 and 1000, then two seconds of silence before ATH0.
    const step steps[] = {
        {0, "+", false},     {499, "+", false},    {1, "++", false},
        {500, "+++", false}, {1999, "+++", false}, {1, "+++ATH0\r", true},
    };
    int at = 0;
    for (const auto& s : steps) {
        clock_advance(s.milliseconds * 1000LL);
        at += s.milliseconds;
        modem_command_step();
        EXPECT_EQ(outside.outgoing, s.sent) << "at " << at << " ms";
        EXPECT_EQ(over, s.over) << "at " << at << " ms";
        EXPECT_EQ(mv_status.online, !s.over) << "at " << at << " ms";
        if (at == 500) {
            // A key typed in the middle of the escape waits: the modem must hear "+++" alone.
            mv_status.quicklearn = false;
            mivro_write({reinterpret_cast<const std::uint8_t*>("x"), 1}, true);
            mv_status.quicklearn = true;
            EXPECT_EQ(output_waiting_bytes(), 1u);
        }
    }
    clock_thaw();
    mv_status.quicklearn = false;
    EXPECT_FALSE(mv_status.serial_open);
    EXPECT_EQ(output_waiting_bytes(), 0u) << "what was typed for the call went with it";
    ASSERT_TRUE(modem.wait_for_command("ATH0"));
    auto commands = modem.commands();
    // The modem heard earlier commands too, the dialling among them, so only the last two are
    // compared. "+++" standing by itself shows that the typed x did not get into the escape.
    EXPECT_EQ(std::vector<std::string>(commands.end() - 2, commands.end()),
              (std::vector<std::string>{"+++", "ATH0"}));
}
