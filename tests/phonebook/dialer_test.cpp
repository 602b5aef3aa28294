#include "phonebook/dialer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/status.h"
#include "link/modem.h"
#include "phonebook/dial.h"
#include "phonebook/phonebook_file.h"

namespace {
struct modem_fixture {
    modem_fixture() {
        entry.method = MV_DIAL_METHOD_MODEM;
        entry.address = "555-0142";
        mv_current_dial_entry = &entry;
        mv_modem_config = default_modem_config();
        mv_status.serial.lock_dte_baud = false;
        mv_dial_state = MV_DIAL_DIALING;
        dialer_modem_reset();
    }
    ~modem_fixture() { mv_current_dial_entry = nullptr; }

    // Feeds what the modem says; gives what the dialer sends back, and keeps what it leaves.
    std::string hear(const std::string& said) {
        input += said;
        std::size_t remaining = input.size();
        std::string out(64, '\0');
        std::size_t n = 0;
        dialer_process_data(std::span(reinterpret_cast<std::uint8_t*>(input.data()), input.size()), remaining,
                            std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()), n);
        input = input.substr(input.size() - remaining);
        return out.substr(0, n);
    }

    phonebook_entry entry;
    std::string input;
};
}  // namespace

TEST(ModemDialer, SaysAtFirstAndDialsAfterOkThenFollowsTheConnectSpeed) {
    modem_fixture modem;
    EXPECT_EQ(modem.hear(""), "AT\r") << "the modem need not speak first";
    EXPECT_EQ(modem.hear("AT\r\n"), "");
    EXPECT_EQ(modem.hear("OK\r\n"), "ATDT555-0142\r");
    EXPECT_EQ(modem.hear("ATDT555-0142\r\nOK\r\nRINGING\r\n"), "") << "lines of no use are dropped";
    modem.hear("CONNECT 28800\r\nwelcome");
    EXPECT_EQ(mv_dial_state, MV_DIAL_CONNECTED);
    EXPECT_EQ(mv_status.connect_speed, 28800);
    EXPECT_EQ(mv_status.serial.baud, MV_BAUD_38400);
    EXPECT_EQ(modem.input, "CONNECT 28800\r\nwelcome") << "TERMINAL mode shows the CONNECT line";
}

TEST(ModemDialer, ABusyLineFailsTheAttemptAndTheNextOneSaysAtAgain) {
    modem_fixture modem;
    modem.hear("");
    modem.hear("OK\r\n");
    modem.hear("BUSY\r\n");
    EXPECT_EQ(mv_dial_state, MV_DIAL_FAILED);
    mv_dial_state = MV_DIAL_DIALING;
    dialer_modem_reset();
    EXPECT_EQ(modem.hear(""), "AT\r");
}
