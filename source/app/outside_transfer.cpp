// The calls that transfer/ declares in its outside.h.
#include "transfer/outside.h"

#include "core/outside.h"
#include "core/session_log.h"
#include "core/status.h"
#include "emulation/music.h"
#include "link/connection.h"
#include "terminal/console.h"
#include "ui/input.h"

void transfer_notice(std::string_view text) {
    core_notice(text);
}

void transfer_log(std::string_view line) {
    session_log("%.*s", static_cast<int>(line.size()), line.data());
}

void transfer_play_tune(bool upload) {
    if (mv_status.beeps) play_sequence(upload ? MV_MUSIC_UPLOAD_DONE : MV_MUSIC_DOWNLOAD_DONE);
}

void transfer_write_now(std::span<const std::uint8_t> bytes) {
    mivro_write(bytes, true);
}

void transfer_show_terminal() {
    console_refresh(false);
    cursor_off();
}

void transfer_window_refresh() {}
