// Definitions of the calls that transfer/ makes upward, for test programs that do not look at them.
#include "transfer/outside.h"

void transfer_notice(std::string_view) {}
void transfer_log(std::string_view) {}
void transfer_play_tune(bool) {}
void transfer_write_now(std::span<const std::uint8_t>) {}
void transfer_show_terminal() {}
std::size_t transfer_show_received(std::span<std::uint8_t>) {
    return 0;
}
void transfer_window_refresh() {}
