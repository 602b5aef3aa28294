// The calls that link/ declares in its outside.h.
#include "link/outside.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "core/options.h"
#include "core/outside.h"
#include "core/session_log.h"
#include "core/status.h"
#include "emulation/emulation.h"

void link_translate_output(std::span<std::uint8_t>) {}

void link_outgoing_bytes(std::span<const std::uint8_t>) {}

void link_notice(std::string_view text) {
    core_error(text);
}

void link_timed_notice(std::string_view text, double) {
    core_notice(text);
}

void link_connection_ended() {}

// Until the dialer's panel shows them, a connection's progress and failures go to the session log.
void link_dial_message(std::string_view text) {
    session_log("%.*s\n", static_cast<int>(text.size()), text.data());
}

void link_dial_failed() {}

void link_dial_success() {}

// Without a dialog to ask in, an unknown or changed host key is refused.
int link_prompt(std::string_view, std::string_view, std::string_view accepted, std::span<const std::string>) {
    return accepted.find('Z') != std::string_view::npos ? 'Z' : 'N';
}

std::string link_terminal_type() {
    return std::string(emulation_term(mv_status.emulation));
}

std::string link_terminal_lang() {
    return get_option(is_utf8_emulation(mv_status.emulation) ? MV_OPTION_UTF8_LANG : MV_OPTION_ISO8859_LANG);
}

link_window_size link_window() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row < 2 || size.ws_col == 0) return {};
    return {size.ws_row - 1, size.ws_col};
}
