#include "phonebook/dialer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/status.h"
#include "link/modem.h"
#include "phonebook/dial.h"
#include "phonebook/phonebook_file.h"
#include "platform/clock.h"
#include "support/scratch.h"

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

TEST(Redialer, AFailedCallWithNothingTaggedIsTriedAgainItselfWhicheverEntryTheBarIsOn) {
    scratch_directory dir;
    mv_phonebook.filename = dir.path / "fonebook.txt";
    mv_modem_config = default_modem_config();
    mv_modem_config.dev_name = (dir.path / "no-such-port").string();  // each attempt fails at once
    phonebook_entry manual;
    manual.name = L"Manual Call";
    manual.method = MV_DIAL_METHOD_MODEM;
    manual.address = "555-0199";
    for (bool empty_book : {true, false}) {
        mv_phonebook.entries.clear();
        mv_phonebook.selected = nullptr;
        if (!empty_book) {
            mv_phonebook.entries.emplace_back().address = "555-0100";
            mv_phonebook.selected = &mv_phonebook.entries.front();
        }
        mv_current_dial_entry = &manual;
        mv_status.remote_address.clear();
        clock_freeze(1'000'000'000);
        mv_dial_state = MV_DIAL_BETWEEN;
        mv_dialer_time = clock_seconds();
        clock_advance(6'000'000);  // past the pause between attempts
        dialer_countdown();
        EXPECT_EQ(mv_current_dial_entry, &manual) << "empty book " << empty_book;
        EXPECT_EQ(mv_status.remote_address, "555-0199") << "empty book " << empty_book;
    }
    mv_current_dial_entry = nullptr;
    mv_phonebook.entries.clear();
    mv_phonebook.selected = nullptr;
    clock_thaw();
}
