/*
 * Moves a dial run from state to state by comparing the clock with mv_dialer_time, and talks a
 * modem through "AT", the dial command and its reply. Time enters through dialer_countdown, keys
 * through dialer_keyboard_handler and received bytes through dialer_process_data. All three meet
 * in mv_dial_state and mv_dialer_time, so a change of state has to restart the clock with it. A
 * failed, killed or timed-out attempt shows its notice for a second, then the pause runs and the
 * next entry is dialed.
 */
#include "phonebook/dialer.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/keys.h"
#include "core/options.h"
#include "core/session_log.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/music.h"
#include "link/connection.h"
#include "link/modem.h"
#include "link/net.h"
#include "phonebook/dial.h"
#include "phonebook/phonebook_file.h"
#include "platform/clock.h"

namespace {
// The modem's side of an attempt, separate from mv_dial_state: nothing sent yet, "AT" sent and
// "OK" awaited, dial command sent and result awaited, connected.
enum modem_dial_state { MODEM_INIT, MODEM_SENT_AT, MODEM_SENT_DIAL_STRING, DIAL_MODEM_CONNECTED };

// One conversation shared by all attempts. It has to go back to MODEM_INIT before a new attempt,
// because in DIAL_MODEM_CONNECTED modem_data would neither send nor read anything.
struct {
    modem_dial_state modem = MODEM_INIT;
} dialer;

// Text that does not begin with a number gives 0, which makes the countdown concerned expire on
// its first pass.
std::int64_t option_seconds(option_type option) {
    return std::atoll(get_option(option).c_str());
}

bool is_modem_entry() {
    return mv_current_dial_entry && mv_current_dial_entry->method == MV_DIAL_METHOD_MODEM;
}

// The countdowns subtract mv_dialer_time from the current time, so a state entered without
// restarting the clock would inherit the seconds already spent in the one before.
void enter_state(dial_state state) {
    mv_dial_state = state;
    mv_dialer_time = clock_seconds();
}

void back_to_phonebook() {
    // The hangup needs mv_current_dial_entry to know which kind of link to close, so it comes
    // before the pointer is cleared.
    dialer_hangup();
    mv_current_dial_entry = nullptr;
    switch_state(MV_STATE_PHONEBOOK);
    mv_screen_dirty = true;
}

// The port follows the modem's connect speed unless the entry locks it.
void follow_connect_speed(std::string_view line) {
    auto at = line.find("CONNECT");
    // The digits after the seven letters of CONNECT are read; a bare "CONNECT" gives 0, and the
    // port and the recorded speed stay as they are.
    long speed = std::strtol(std::string(line.substr(at + 7)).c_str(), nullptr, 10);
    if (speed <= 0) return;
    mv_status.connect_speed = speed;
    if (mv_status.serial.lock_dte_baud) return;
    constexpr int limits[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600};
    // Finds the first limit not below the speed, whose index is taken as the serial_baud value.
    // 33600 passes 300 to 19200 and stops at index 6 (38400); anything above 57600 ends at index
    // 8. The order of serial_baud must therefore match this table.
    int index = 0;
    while (index < 8 && speed > limits[index]) ++index;
    mv_status.serial.baud = static_cast<serial_baud>(index);
    configure_serial_port();
}

void modem_connected(std::string_view line) {
    follow_connect_speed(line);
    dial_success();
    mv_dialer_status_message = "CONNECTED, press a key to continue";
    dialer.modem = DIAL_MODEM_CONNECTED;
    // Restarts the clock so that the connected notice gets its full three seconds in
    // dialer_countdown.
    mv_dialer_time = clock_seconds();
    session_log("CONNECTION ESTABLISHED: %lld baud\n", static_cast<long long>(mv_status.connect_speed));
    if (mv_status.beeps) play_sequence(MV_MUSIC_MODEM_CONNECT);
}

// What one complete line from the modem means in the current state. True when the line is used up;
// a CONNECT line is left for TERMINAL mode to show.
bool modem_line(std::string_view line, std::span<std::uint8_t> output, std::size_t& output_count) {
    mv_dialer_modem_message = std::string(line.substr(0, 127));
    if (dialer.modem == MODEM_SENT_AT) {
        // The whole line must be "ok" in either case, unlike the results below, which are searched
        // for as capitals anywhere in the line.
        if (strcasecmp(mv_dialer_modem_message.c_str(), "ok") == 0) {
            std::string dial = mv_modem_config.dial_string + mv_current_dial_entry->address + "\r";
            std::size_t n = std::min(dial.size(), output.size());
            std::copy_n(dial.begin(), n, output.begin());
            output_count = n;
            dialer.modem = MODEM_SENT_DIAL_STRING;
        }
        return true;  // the echo of "AT" and anything before the "OK"
    }
    if (dialer.modem != MODEM_SENT_DIAL_STRING) return true;
    // Failures are looked for before CONNECT, so a line holding both counts as a failure.
    for (std::string_view failure : {"NO DIALTONE", "BUSY", "NO CARRIER", "VOICE"}) {
        if (line.find(failure) != std::string_view::npos) {
            enter_state(MV_DIAL_FAILED);
            return true;
        }
    }
    if (line.find("CONNECT") != std::string_view::npos) {
        modem_connected(line);
        return false;
    }
    return true;  // the echo of the dial command, "RINGING", a stray "OK": no use to the dialer
}

// `remaining` counts the unread bytes at the end of `bytes`, so reading resumes at bytes.size() -
// remaining. With 20 bytes and 8 remaining, the next line is sought from index 12.
void modem_data(std::span<std::uint8_t> bytes, std::size_t& remaining, std::span<std::uint8_t> output,
                std::size_t& output_count) {
    if (dialer.modem == MODEM_INIT) {
        // The modem need not speak first: a second attempt on a quiet modem dials too.
        constexpr std::string_view at = "AT\r";
        // The output needs room for these three bytes. Input that is already waiting stays unread
        // until the next pass.
        std::copy(at.begin(), at.end(), output.begin());
        output_count = at.size();
        mv_dialer_modem_message.clear();
        dialer.modem = MODEM_SENT_AT;
        return;
    }
    while (remaining > 0 && dialer.modem != DIAL_MODEM_CONNECTED && mv_dial_state == MV_DIAL_DIALING) {
        std::size_t start = bytes.size() - remaining;
        std::size_t first = start;
        while (first < bytes.size() &&
               (bytes[first] == '\r' || bytes[first] == '\n' || bytes[first] == ' ' || bytes[first] == 0))
            ++first;
        // The separators skipped are consumed even when the line behind them is still incomplete;
        // its own bytes stay for the next pass.
        remaining = bytes.size() - first;
        auto end =
            std::find_if(bytes.begin() + first, bytes.end(), [](auto b) { return b == '\r' || b == '\n'; });
        if (end == bytes.end()) return;  // the line is not complete yet
        std::string_view line(reinterpret_cast<const char*>(&bytes[first]), end - (bytes.begin() + first));
        // `remaining` still includes the whole line here, which is how the CONNECT text stays
        // available to TERMINAL mode.
        if (!modem_line(line, output, output_count)) return;
        // Consumes the line but not its terminator, which the next round skips as a separator.
        remaining = bytes.end() - end;
        // modem_line writes from the start of the output, so a second command in the same pass
        // would overwrite the first.
        if (output_count > 0) return;  // one command at a time: the answer comes in a later pass
    }
}
}  // namespace

void dialer_modem_reset() {
    dialer.modem = MODEM_INIT;
}

void dialer_process_data(std::span<std::uint8_t> bytes, std::size_t& remaining,
                         std::span<std::uint8_t> output, std::size_t& output_count) {
    if (is_modem_entry() && mv_dial_state == MV_DIAL_DIALING)
        modem_data(bytes, remaining, output, output_count);
}

void dialer_hangup() {
    if (!mv_current_dial_entry) return;
    if (mv_current_dial_entry->method == MV_DIAL_METHOD_MODEM) {
        close_serial_port();
        return;
    }
    if (mv_status.online) return;  // a connection that is up is ended by the user, not by the dialer
    net_close();
    // The descriptor is forgotten along with the closed connection, so no later code takes it for
    // a live child.
    mv_child_tty_fd = -1;
}

void next_tagged_entry() {
    auto& entries = mv_phonebook.entries;
    if (phonebook_tagged_count() == 0 || !mv_phonebook.selected) return;
    auto it =
        std::find_if(entries.begin(), entries.end(), [](auto& e) { return &e == mv_phonebook.selected; });
    // Takes as many steps as there are entries, so the last one tested is the selected entry
    // itself. With five entries, index 3 selected and only index 1 tagged, it tests 4, 0 and 1.
    // `selected` must point into the entries.
    for (std::size_t step = 0; step < entries.size(); ++step) {
        if (++it == entries.end()) it = entries.begin();
        if (it->tagged) {
            mv_phonebook.selected = &*it;
            return;
        }
    }
}

bool dialer_untag_selected() {
    if (mv_phonebook.selected) mv_phonebook.selected->tagged = false;
    if (phonebook_tagged_count() == 0) return false;
    next_tagged_entry();
    return true;
}

bool dialer_countdown() {
    std::int64_t elapsed = clock_seconds() - mv_dialer_time;
    switch (mv_dial_state) {
        case MV_DIAL_DIALING:
            mv_dialer_cycle_time = option_seconds(MV_OPTION_DIAL_CONNECT_TIME) - elapsed;
            if (mv_dialer_cycle_time <= 0) {
                // The state changes before the hangup, so the modem machine, which runs only while
                // DIALING, is already stopped when the port closes.
                enter_state(MV_DIAL_TIMEOUT);
                dialer_hangup();
            }
            return true;
        case MV_DIAL_MANUAL_CYCLE:
        case MV_DIAL_KILLED:
        case MV_DIAL_FAILED:
        case MV_DIAL_TIMEOUT:
            mv_dialer_cycle_time = 1 - elapsed;
            if (mv_dialer_cycle_time > 0) return true;
            // The pause counts at once, so that its first showing is its whole length.
            enter_state(MV_DIAL_BETWEEN);
            // Calls itself just once, since the BETWEEN case does not recurse. With a pause of 5
            // the inner call sets 5 - 0 = 5; with a pause of 0 it dials right away.
            return dialer_countdown();
        case MV_DIAL_BETWEEN:
            mv_dialer_cycle_time = option_seconds(MV_OPTION_DIAL_BETWEEN_TIME) - elapsed;
            if (mv_dialer_cycle_time > 0) return true;
            // The next tagged entry; with none tagged the call that failed is tried again, whichever
            // entry the bar is on (a manual or command-line call is none of the book's).
            if (phonebook_tagged_count() > 0) {
                next_tagged_entry();
                mv_current_dial_entry = mv_phonebook.selected;
            }
            // With no entry, or the credentials asked for and not given, the run ends.
            if (!mv_current_dial_entry || !dial_entry()) back_to_phonebook();
            return false;
        case MV_DIAL_CONNECTED:
            mv_dialer_cycle_time = 3 - elapsed;
            if (mv_dialer_cycle_time > 0) return true;
            // TERMINAL mode comes first because the linked script is to start in it. A key press
            // in dialer_keyboard_handler takes the same two steps early.
            switch_state(MV_STATE_CONSOLE);
            start_linked_script();
            return false;
        case MV_DIAL_NO_NUMBERS:
        case MV_DIAL_ABORTED:
            mv_dialer_cycle_time = 1 - elapsed;
            if (mv_dialer_cycle_time > 0) return true;
            back_to_phonebook();
            return false;
    }
    return true;
}

void dialer_update_status_message() {
    // Has no initial value, so every dial_state needs a case below that fills it.
    char text[128];
    switch (mv_dial_state) {
        case MV_DIAL_DIALING:
            std::snprintf(text, sizeof text, "%-3d Seconds remain until Cycle",
                          static_cast<int>(mv_dialer_cycle_time));
            break;
        case MV_DIAL_MANUAL_CYCLE:
            std::snprintf(text, sizeof text, "Manual Cycle");
            break;
        case MV_DIAL_TIMEOUT:
            std::snprintf(text, sizeof text, "Dial timing period expired");
            break;
        case MV_DIAL_KILLED:
            std::snprintf(text, sizeof text, "Number has been un-tagged");
            break;
        case MV_DIAL_FAILED:
            std::snprintf(text, sizeof text, "%s",
                          is_modem_entry() ? "Line busy or modem timed out" : "Network failed to connect");
            break;
        case MV_DIAL_BETWEEN:
            std::snprintf(text, sizeof text, "Redial pausing %3d", static_cast<int>(mv_dialer_cycle_time));
            break;
        case MV_DIAL_NO_NUMBERS:
            std::snprintf(text, sizeof text, "No numbers remaining, Dialing aborted");
            break;
        case MV_DIAL_ABORTED:
            std::snprintf(text, sizeof text, "[ESC/`] pressed, Dialing aborted");
            break;
        case MV_DIAL_CONNECTED:
            std::snprintf(text, sizeof text, "CONNECTED, press a key to continue");
            break;
    }
    mv_dialer_status_message = text;
}

int dialer_ask(const std::function<int()>& question) {
    std::int64_t asked = clock_seconds();
    int answer = question();
    // Moves the start forward by the time spent answering: begun at 100, asked at 110 and answered
    // at 130, the attempt now counts from 120 and still has 10 seconds used. The program state is
    // tested after the answer because the question may have left the dialer.
    if (mv_program_state == MV_STATE_DIALER) mv_dialer_time += clock_seconds() - asked;
    return answer;
}

void dialer_keyboard_handler(int key, int flags) {
    if (mv_dial_state == MV_DIAL_CONNECTED) {
        switch_state(MV_STATE_CONSOLE);
        start_linked_script();
        return;
    }
    if (key == 27 || key == '`') {
        // On these two closing notices a second ESC leaves at once instead of waiting out their
        // second.
        if (mv_dial_state == MV_DIAL_NO_NUMBERS || mv_dial_state == MV_DIAL_ABORTED) {
            back_to_phonebook();
            return;
        }
        enter_state(MV_DIAL_ABORTED);
        return;
    }
    switch (key) {
        case 'C':
        case 'c':
            mv_dialer_time = clock_seconds();
            if (mv_dial_state == MV_DIAL_MANUAL_CYCLE || mv_dial_state == MV_DIAL_BETWEEN)
                mv_dialer_time -= option_seconds(MV_OPTION_DIAL_BETWEEN_TIME);
            else
                mv_dial_state = MV_DIAL_MANUAL_CYCLE;
            dialer_hangup();
            break;
        case 'K':
        case 'k':
            enter_state(dialer_untag_selected() ? MV_DIAL_KILLED : MV_DIAL_NO_NUMBERS);
            dialer_hangup();
            break;
        case 'X':
        case 'x':
            // A later start means more time: begun at 100 with a limit of 60, 30 seconds remain at
            // 130; with the start at 110 there are 40.
            mv_dialer_time += 10;
            break;
        default:
            break;
    }
}
