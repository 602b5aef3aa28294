/*
 * Drives the two halves of the dialer: the conversation with the modem, fed as text, and the
 * countdown that ends attempts, pauses and redials. The modem tests talk through hear, which plays
 * the serial line and carries unread bytes over to the next call. The redial tests freeze the
 * clock, move it by hand and run dialer_countdown once for each step, so no test waits for real
 * time. Both halves share mv_dial_state and mv_current_dial_entry, which must be set before the
 * dialer is called.
 */
#include "phonebook/dialer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/options.h"
#include "core/states.h"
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
        // The dialer reaches the entry through this global, so the fixture has to live as long as
        // the conversation; the destructor takes the pointer back.
        mv_current_dial_entry = &entry;
        mv_modem_config = default_modem_config();
        // With the rate unlocked the port follows the connect speed; the first test relies on this
        // when CONNECT 28800 sets the port to 38400.
        mv_status.serial.lock_dte_baud = false;
        mv_dial_state = MV_DIAL_DIALING;
        dialer_modem_reset();
    }
    ~modem_fixture() { mv_current_dial_entry = nullptr; }

    // Feeds what the modem says; gives what the dialer sends back, and keeps what it leaves.
    std::string hear(const std::string& said) {
        input += said;
        // Goes in as the number of bytes offered and comes out as the number left unread.
        std::size_t remaining = input.size();
        std::string out(64, '\0');
        std::size_t n = 0;
        dialer_process_data(std::span(reinterpret_cast<std::uint8_t*>(input.data()), input.size()), remaining,
                            std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()), n);
        // The unread bytes are the tail: with 10 bytes offered and 3 remaining, substr(7) keeps
        // the last 3 in front of what is heard next.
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
    // The modem's echo of the command is no answer, so nothing is sent until OK.
    EXPECT_EQ(modem.hear("AT\r\n"), "");
    EXPECT_EQ(modem.hear("OK\r\n"), "ATDT555-0142\r");
    // The second OK must not dial again: once the number is sent, OK counts as just another line
    // to drop.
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
    // The test starts the second attempt by hand; the reset takes the conversation back to its
    // first step, which is why AT is sent before any number.
    mv_dial_state = MV_DIAL_DIALING;
    dialer_modem_reset();
    EXPECT_EQ(modem.hear(""), "AT\r");
}

TEST(Redialer, AFailedCallWithNothingTaggedIsTriedAgainItselfWhicheverEntryTheBarIsOn) {
    scratch_directory dir;
    mv_phonebook.filename = dir.path / "fonebook.txt";
    mv_modem_config = default_modem_config();
    mv_modem_config.dev_name = (dir.path / "no-such-port").string();  // each attempt fails at once
    // This entry is never put in the book, so the redialer can find it only through
    // mv_current_dial_entry.
    phonebook_entry manual;
    manual.name = L"Manual Call";
    manual.method = MV_DIAL_METHOD_MODEM;
    manual.address = "555-0199";
    for (bool empty_book : {true, false}) {
        mv_phonebook.entries.clear();
        mv_phonebook.selected = nullptr;
        if (!empty_book) {
            // If the dialer took the selected entry, this other number would turn up in
            // remote_address.
            mv_phonebook.entries.emplace_back().address = "555-0100";
            mv_phonebook.selected = &mv_phonebook.entries.front();
        }
        mv_current_dial_entry = &manual;
        mv_status.remote_address.clear();
        // The clock counts microseconds, so this is second 1000 and the advance below is six
        // seconds.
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

namespace {
// Two tagged modem entries on a port that cannot open, so that a dial only shows in the address it
// copied; the clock stands still until a step moves it.
struct redial_run {
    redial_run() {
        mv_phonebook.filename = dir.path / "fonebook.txt";
        mv_modem_config = default_modem_config();
        mv_modem_config.dev_name = (dir.path / "no-such-port").string();
        // The tests below count on these two lengths: 60 seconds for an attempt and 5 for the
        // pause.
        set_option_value(MV_OPTION_DIAL_CONNECT_TIME, "60");
        set_option_value(MV_OPTION_DIAL_BETWEEN_TIME, "5");
        for (const char* number : {"555-0101", "555-0102"}) {
            phonebook_entry& e = mv_phonebook.entries.emplace_back();
            e.method = MV_DIAL_METHOD_MODEM;
            e.address = number;
            e.tagged = true;
        }
        mv_phonebook.selected = &mv_phonebook.entries.front();
        mv_current_dial_entry = mv_phonebook.selected;
        mv_program_state = MV_STATE_DIALER;
        clock_freeze(1'000'000'000);
        mv_dial_state = MV_DIAL_DIALING;
        mv_dialer_time = clock_seconds();
        mv_status.remote_address.clear();
    }
    // The constructor appends to the global book without clearing it, so this must empty the book
    // before the next redial_run; the tests give each run its own block for that reason.
    ~redial_run() {
        mv_current_dial_entry = nullptr;
        mv_phonebook.entries.clear();
        mv_phonebook.selected = nullptr;
        clock_thaw();
    }
    // after(0) runs a pass with no time gone by, which brings the effect of a key press into the
    // state and the remaining time.
    void after(int seconds) {
        clock_advance(seconds * 1'000'000LL);
        dialer_countdown();
    }
    scratch_directory dir;
};
}  // namespace

TEST(Redialer, CountsDownEachStateAndAnswersItsKeys) {
    {
        redial_run run;
        run.after(61);  // a pass that comes late still ends the attempt
        EXPECT_EQ(mv_dial_state, MV_DIAL_TIMEOUT);
        run.after(1);
        EXPECT_EQ(mv_dial_state, MV_DIAL_BETWEEN);
        run.after(2);
        dialer_keyboard_handler('x', 0);
        run.after(0);
        // Two of the five seconds are gone, which leaves 3, and X makes that 13.
        EXPECT_EQ(mv_dialer_cycle_time, 13) << "X adds ten seconds to the pause";
        dialer_keyboard_handler('C', 0);
        run.after(0);
        EXPECT_EQ(mv_status.remote_address, "555-0102") << "C ends the pause at once";
    }
    {
        redial_run run;
        // Only the current entry stays tagged, so K leaves no number to dial.
        mv_phonebook.entries.back().tagged = false;
        dialer_keyboard_handler('k', 0);
        EXPECT_EQ(mv_dial_state, MV_DIAL_NO_NUMBERS) << "K on the one tagged entry";
        run.after(1);
        EXPECT_EQ(mv_program_state, MV_STATE_PHONEBOOK);
        EXPECT_EQ(mv_current_dial_entry, nullptr);
    }
    {
        redial_run run;
        run.after(50);
        // Of the 60 seconds 50 are used. The 120 that pass inside the callback must not count, so
        // 10 remain afterwards and after(10) uses them up exactly.
        EXPECT_EQ(dialer_ask([] {
                      clock_advance(120'000'000);
                      return 'y';
                  }),
                  'y');
        run.after(0);
        EXPECT_EQ(mv_dial_state, MV_DIAL_DIALING) << "two minutes spent answering are not the attempt's";
        EXPECT_EQ(mv_dialer_cycle_time, 10);
        run.after(10);
        EXPECT_EQ(mv_dial_state, MV_DIAL_TIMEOUT);
    }
    {
        redial_run run;
        // 27 is the Escape key.
        dialer_keyboard_handler(27, 0);
        EXPECT_EQ(mv_dial_state, MV_DIAL_ABORTED);
        EXPECT_EQ(mv_program_state, MV_STATE_DIALER) << "the phone book comes a second later";
        run.after(1);
        EXPECT_EQ(mv_program_state, MV_STATE_PHONEBOOK);
    }
}

TEST(Redialer, ThePauseShowsItsFullLengthFromItsFirstSecond) {
    struct way_in {
        const char* what;
        // Each way gets the run, though only the last one needs it to move the clock.
        void (*start)(redial_run&);
    };
    const way_in ways[] = {
        {"K", [](redial_run&) { dialer_keyboard_handler('k', 0); }},
        {"C", [](redial_run&) { dialer_keyboard_handler('c', 0); }},
        {"a failed call",
         [](redial_run&) {
             // The state and its starting time are set together, because the countdown measures
             // from mv_dialer_time.
             mv_dial_state = MV_DIAL_FAILED;
             mv_dialer_time = clock_seconds();
         }},
        {"the end of the attempt", [](redial_run& run) { run.after(60); }},
    };
    for (const auto& way : ways) {
        redial_run run;
        way.start(run);
        // Each way first enters a state of its own that lasts one second, and only then comes the
        // pause.
        ASSERT_NE(mv_dial_state, MV_DIAL_BETWEEN) << way.what;
        run.after(1);
        ASSERT_EQ(mv_dial_state, MV_DIAL_BETWEEN) << way.what;
        dialer_update_status_message();
        // The pause has to be timed from its own start: counted from the key press or the failure,
        // it would already show 4 here.
        EXPECT_EQ(mv_dialer_status_message, "Redial pausing   5") << way.what;
    }
}
