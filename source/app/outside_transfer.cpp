// The calls that transfer/ declares in its outside.h.
#include "transfer/outside.h"

#include "core/session_log.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/music.h"
#include "link/connection.h"
#include "terminal/console.h"
#include "terminal/incoming.h"
#include "terminal/transfer_window.h"
#include "ui/input.h"
#include "ui/notify.h"

void transfer_notice(std::string_view text) {
    notify_form(text, 0);
}

void transfer_log(std::string_view line) {
    session_log("%.*s", static_cast<int>(line.size()), line.data());
}

void transfer_play_tune(bool upload) {
    if (mv_status.beeps) play_sequence(upload ? MV_MUSIC_UPLOAD_DONE : MV_MUSIC_DOWNLOAD_DONE);
}

void transfer_write_now(std::span<const std::uint8_t> bytes) {
    // A cancel that overtook the rest of a block would be taken for the block's data.
    mivro_write_after_queued(bytes);
}

void transfer_show_terminal() {
    console_refresh(false);
    cursor_off();
}

std::size_t transfer_show_received(std::span<std::uint8_t> bytes) {
    // An ASCII capture is no place for a protocol to start by itself.
    mv_autostart_suppressed = true;
    std::size_t left = console_process_incoming_data(bytes);
    mv_screen_dirty = true;
    console_refresh(false);
    return left;
}

void transfer_window_refresh() {
    protocol_transfer_refresh();
}
