// The calls that link/ declares in its outside.h.
#include "link/outside.h"

#include "app/states.h"
#include "core/outside.h"
#include "core/states.h"
#include "core/status.h"
#include "core/translate.h"
#include "emulation/emulation.h"
#include "link/connection.h"
#include "phonebook/dial.h"
#include "phonebook/dialer.h"
#include "phonebook/phonebook_file.h"
#include "platform/clock.h"
#include "terminal/quicklearn.h"
#include "transfer/transfer.h"
#include "ui/notify.h"
#include "ui/screen.h"

#include <string>

void link_translate_output(std::span<std::uint8_t> bytes) {
    // A transfer's bytes go out as its engine made them: a binary protocol must arrive byte for byte,
    // and an ASCII upload has applied the table itself when its option asks for it.
    if (transfer_running()) return;
    for (auto& byte : bytes) byte = translate_8bit_output(byte);
}

// QuickLearn learns what is typed in TERMINAL mode: a modem's commands while dialing and a transfer's
// packets are the program's own, and a script that sent them to the remote side would break its login.
void link_outgoing_bytes(std::span<const std::uint8_t> bytes) {
    if (mv_program_state == MV_STATE_CONSOLE) quicklearn_outgoing_bytes(bytes);
}

// A notice of several lines ("\n" between them) is shown as one box of that many lines.
void link_notice(std::string_view text) {
    if (text.find('\n') == std::string_view::npos)
        notify_form(text, 0);
    else
        notify_text_long(text, 0);
}

void link_timed_notice(std::string_view text, double seconds) {
    notify_form(text, seconds);
}

void link_connection_ended() {
    if (mv_current_dial_entry) phonebook_record_call(clock_seconds());
}

// Shown on the dialer's Modem/Network line at once: a lookup or a question may come before the
// next redraw.
void link_dial_message(std::string_view text) {
    mv_dialer_modem_message = std::string(text.substr(0, 127));
    mv_screen_dirty = true;
    refresh_handler();
}

// net/ has closed the socket of a failed attempt: nothing may use its number again.
void link_dial_failed() {
    mv_child_tty_fd = -1;
    mv_dial_state = MV_DIAL_FAILED;
    mv_dialer_time = clock_seconds();
}

void link_dial_success() {
    dial_success();
}

// A question that cannot be shown is answered as the refusal; the dialer's countdown waits for it.
int link_prompt(std::string_view title, std::string_view status_line, std::string_view accepted,
                std::span<const std::string> lines) {
    int key =
        dialer_ask([&] { return notify_prompt_form_long(lines, title, status_line, false, 0, accepted); });
    return key < 0 ? 'Z' : key;
}

std::string link_terminal_type() {
    return std::string(emulation_term(mv_status.emulation));
}

std::string link_terminal_lang() {
    return emulation_lang(mv_status.emulation);
}

link_window_size link_window() {
    return {HEIGHT - STATUS_HEIGHT, WIDTH};
}
