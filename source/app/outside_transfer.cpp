// The calls that transfer/ declares in its outside.h.
#include "transfer/outside.h"

#include "core/outside.h"
#include "core/session_log.h"

void transfer_notice(std::string_view text) {
    core_notice(text);
}

void transfer_log(std::string_view line) {
    session_log("%.*s", static_cast<int>(line.size()), line.data());
}

void transfer_play_tune(bool) {}

void transfer_write_now(std::span<const std::uint8_t>) {}

void transfer_show_terminal() {}

void transfer_window_refresh() {}
