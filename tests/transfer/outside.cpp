// The transfer tests' own definitions of the calls that transfer/ and core/ make upward.
#include "outside.h"

#include "core/outside.h"
#include "transfer/outside.h"

// Stands in for the rest of the program under the transfer code: a callback here either adds to
// this one shared record or does nothing. Nothing in these functions empties it, so entries pile
// up across tests until one assigns a fresh record.
outside_record outside;

void core_notice(std::string_view text) {
    outside.notices.emplace_back(text);
}

// Errors join the notices in call order, with no mark to tell them apart.
void core_error(std::string_view text) {
    outside.notices.emplace_back(text);
}

void core_wait_for_key() {}

void core_prefs_directory_created() {}

void transfer_notice(std::string_view text) {
    outside.notices.emplace_back(text);
}

void transfer_log(std::string_view line) {
    outside.log.emplace_back(line);
}

void transfer_play_tune(bool upload) {
    outside.tunes.push_back(upload);
}

void transfer_write_now(std::span<const std::uint8_t> bytes) {
    outside.written_now.insert(outside.written_now.end(), bytes.begin(), bytes.end());
}

void transfer_show_terminal() {}

std::size_t transfer_show_received(std::span<std::uint8_t> bytes) {
    outside.shown.insert(outside.shown.end(), bytes.begin(), bytes.end());
    return 0;
}

void transfer_window_refresh() {
    ++outside.window_refreshes;
}
