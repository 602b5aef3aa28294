/*
 * Leads a file transfer from the protocol menu through the path prompt to the progress window and
 * back to the session. Each step is a program state: its refresh function draws or asks, and
 * switch_state moves on. The direction is read from mv_program_state and the figures from
 * mv_transfer_stats, so the state has to be set before a transfer starts. The progress window
 * closes by key or by itself some seconds after the end; after a cancel it waits for a quiet line
 * and keeps what is typed meanwhile for the terminal.
 */
#include "terminal/transfer_window.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/common.h"
#include "core/keys.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "platform/clock.h"
#include "terminal/console.h"
#include "terminal/outside.h"
#include "transfer/kermit.h"
#include "transfer/transfer.h"
#include "ui/batch_entry.h"
#include "ui/dialog.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/pickers.h"
#include "ui/screen.h"

namespace {
// The menus list the protocols in this order.
constexpr transfer_protocol menu_order[] = {
    MV_PROTOCOL_ASCII,          MV_PROTOCOL_KERMIT,    MV_PROTOCOL_XMODEM, MV_PROTOCOL_XMODEM_CRC,
    MV_PROTOCOL_XMODEM_RELAXED, MV_PROTOCOL_XMODEM_1K, MV_PROTOCOL_YMODEM, MV_PROTOCOL_ZMODEM,
    MV_PROTOCOL_XMODEM_1K_G,    MV_PROTOCOL_YMODEM_G,
};
// The right border is drawn in column left + 74, which leaves columns 1 to 73 for the contents.
constexpr int window_width = 75;

// Keys typed after a cancel, while the window waits for the peer to stop, at most this many.
constexpr std::size_t typed_ahead_limit = 4096;

struct window_state {
    std::int64_t last_drawn = 0;         // microseconds
    bool cancelled = false;              // the cancel key ended the transfer: the window waits for the line
    std::vector<keystroke> typed_ahead;  // meanwhile, for TERMINAL mode once the window has closed
};
window_state window;

bool downloading() {
    return mv_program_state == MV_STATE_DOWNLOAD || mv_program_state == MV_STATE_DOWNLOAD_MENU ||
           mv_program_state == MV_STATE_DOWNLOAD_PATHDIALOG;
}

// Closes the window and goes back to the state the transfer was called from; a saved state other
// than TERMINAL or host mode is replaced by TERMINAL mode.
void return_from_transfer() {
    play_pending_transfer_tune();
    bool known = mv_saved_state == MV_STATE_CONSOLE || mv_saved_state == MV_STATE_HOST;
    switch_state(known ? mv_saved_state : MV_STATE_CONSOLE);
    // Empties the list in every case, so that keys dropped in host mode cannot turn up after a
    // later transfer.
    auto keys = std::exchange(window.typed_ahead, {});
    window.cancelled = false;
    // In host mode the keyboard gives the sysop's commands, which nobody typed for after a cancel.
    if (mv_program_state != MV_STATE_CONSOLE) return;
    for (const auto& typed : keys) terminal_type_ahead(typed.key, typed.flags);
}

// FILE_DONE does not count: it ends one file, while the batch may go on.
bool ended(transfer_state state) {
    return state == MV_TRANSFER_STATE_END || state == MV_TRANSFER_STATE_ABORT;
}

// The value follows at the cursor, so trailing blanks in the label set the column where it starts.
void put_label(int y, int x, const char* label, const std::string& value) {
    screen_put_str_color_yx(y, x, label, MV_COLOR_MENU_TEXT);
    screen_put_str_color(value, MV_COLOR_MENU_COMMAND);
}

// The number takes 7 columns (3 digits, the sign, 3 blanks) and the bar 50, one cell for 2
// percent: 45 gives 22 filled cells and 28 others. The percentage must not exceed 100, or the
// second length turns negative.
void put_bar(int y, int x, unsigned percent) {
    screen_put_printf_color_yx(y, x, MV_COLOR_MENU_COMMAND, "%-3u%%   ", percent);
    int filled = static_cast<int>(percent * 50 / 100);
    screen_put_hline_color_yx(y, x + 7, L'\u2591', filled, MV_COLOR_MENU_COMMAND);
    screen_put_hline_color_yx(y, x + 7 + filled, L'\u25a0', 50 - filled, MV_COLOR_MENU_COMMAND);
}

struct window_times {
    std::int64_t file, batch, file_left, batch_left;
};

// Once the transfer is over the clocks stand still at end_time. Negative spans are shown as 0, and
// a remaining time that does not apply keeps the 0 it was initialized with.
window_times work_out_times() {
    const auto& s = mv_transfer_stats;
    std::int64_t now = clock_seconds();
    bool over = ended(s.state);
    window_times t{};
    t.file = std::max<std::int64_t>(0, (over ? s.end_time : now) - s.file_start_time);
    t.batch = std::max<std::int64_t>(0, (over ? s.end_time : now) - s.batch_start_time);
    if (s.state != MV_TRANSFER_STATE_END && s.state != MV_TRANSFER_STATE_FILE_DONE)
        t.file_left = transfer_seconds_left(s.bytes_transferred, s.bytes_total, t.file);
    // The batch count covers the finished files; the bytes of the current file are added to it.
    std::uint64_t batch_done = s.batch_bytes_transferred + s.bytes_transferred;
    if (!over) t.batch_left = transfer_seconds_left(batch_done, s.batch_bytes_total, t.batch);
    return t;
}

// A finished file gives 100 whatever its counts say, so an empty one also ends full. An XMODEM
// download stays at 0 until then, because the protocol does not transmit the file size.
unsigned file_percent() {
    const auto& s = mv_transfer_stats;
    if (s.state == MV_TRANSFER_STATE_END || s.state == MV_TRANSFER_STATE_FILE_DONE) return 100;
    bool xmodem_download = mv_program_state == MV_STATE_DOWNLOAD &&
                           (s.protocol == MV_PROTOCOL_XMODEM || s.protocol == MV_PROTOCOL_XMODEM_CRC ||
                            s.protocol == MV_PROTOCOL_XMODEM_RELAXED || s.protocol == MV_PROTOCOL_XMODEM_1K ||
                            s.protocol == MV_PROTOCOL_XMODEM_1K_G);
    if (s.bytes_transferred == 0 || xmodem_download || s.bytes_total == 0) return 0;
    return transfer_percent(s.bytes_transferred, s.bytes_total);
}

unsigned batch_percent() {
    const auto& s = mv_transfer_stats;
    std::uint64_t done = s.batch_bytes_transferred + s.bytes_transferred;
    // Keeps a zero total out of the division: nothing done gives 0, and bytes done against a total
    // of 0 give 100.
    if (done == 0 || s.batch_bytes_total == 0) return done >= s.batch_bytes_total && done > 0 ? 100 : 0;
    return transfer_percent(done, s.batch_bytes_total);
}

// Compares the bits sent per second, framing included, with the line speed. With 8 data bits and 1
// stop bit a byte takes 10 bits, so 960 characters per second at 9600 give 100.00%. Without an
// open serial port or a known speed there is nothing to compare with.
std::string efficiency_text(std::uint64_t per_second) {
    if (!mv_status.serial_open || mv_status.connect_speed <= 0) return "N/A";
    // Data bits 8 to 5 are numbered 0 to 3, stop bits 1 and 2 as 0 and 1; one start bit.
    int bits = (8 - static_cast<int>(mv_status.serial.data_bits)) +
               (1 + static_cast<int>(mv_status.serial.stop_bits)) + 1;
    char text[32];
    std::snprintf(
        text, sizeof text, " %6.2f%%",
        static_cast<double>(per_second) * bits * 100.0 / static_cast<double>(mv_status.connect_speed));
    return text;
}

// Rewrites the clock values alone, between full redraws. The columns have to match the labels in
// draw_window: "Time Elapsed " starts at 51 and is 13 long, hence 64; the batch labels lead to 21
// and 62 in the same way.
void draw_times(int top, int left, int rows, const window_times& t) {
    screen_put_str_color_yx(top + 6, left + 64, clock_text(t.file), MV_COLOR_MENU_COMMAND);
    screen_put_str_color_yx(top + 7, left + 64, clock_text(t.file_left), MV_COLOR_MENU_COMMAND);
    if (mv_program_state != MV_STATE_UPLOAD_BATCH) return;
    screen_put_str_color_yx(top + rows - 3, left + 21, clock_text(t.batch), MV_COLOR_MENU_COMMAND);
    screen_put_str_color_yx(top + rows - 3, left + 62, clock_text(t.batch_left), MV_COLOR_MENU_COMMAND);
}

const char* window_hint() {
    bool kermit = mv_transfer_stats.protocol == MV_PROTOCOL_KERMIT;
    if (mv_program_state == MV_STATE_DOWNLOAD)
        return kermit ? " Download in Progress   S-Skip File   ESC/`-Cancel Transfer "
                      : " Download in Progress   ESC/`-Cancel Transfer ";
    if (mv_program_state == MV_STATE_UPLOAD_BATCH)
        return kermit ? " Batch Upload in Progress   S-Skip File   ESC/`-Cancel Transfer "
                      : " Batch Upload in Progress   ESC/`-Cancel Transfer ";
    return " Upload in Progress   ESC/`-Cancel Transfer ";
}

// A name as the window shows it: cut to 65 columns. The record keeps it whole for the session log.
std::string shown_name(std::string text, std::size_t width = 65) {
    shorten_string(text, width);
    return text;
}

void draw_ascii_status() {
    const auto& s = mv_transfer_stats;
    if (mv_program_state == MV_STATE_DOWNLOAD) {
        draw_status_prompt(" ASCII DOWNLOAD IN PROGRESS    ESC/`-Save and Exit ");
    } else {
        char hint[512];
        // snprintf cuts the hint to the buffer, and shown_name keeps a long filename from pushing
        // out the figures behind it.
        std::snprintf(hint, sizeof hint, " Uploading %s  Sent = %llu    Complete = %u%%   ESC/`-Terminate ",
                      shown_name(s.filename).c_str(), static_cast<unsigned long long>(s.bytes_transferred),
                      transfer_percent(s.bytes_transferred, s.bytes_total));
        draw_status_prompt(hint);
    }
    screen_flush();
    mv_screen_dirty = false;
}

// Draws the whole window, labels included. The bottom border is on row top + rows - 1, so the 13
// rows of a single transfer end right below the completion bar; a batch upload has 3 more, for a
// divider, the times and its own bar.
void draw_window(int top, int left, int rows, const window_times& t) {
    const auto& s = mv_transfer_stats;
    bool receiving = mv_program_state == MV_STATE_DOWNLOAD;
    std::string title = receiving ? "Download Status" : "Upload Status";
    draw_status_prompt(window_hint());
    screen_draw_box(left, top, left + window_width, top + rows);
    screen_put_printf_color_yx(top, left + (window_width - static_cast<int>(title.size()) - 2) / 2,
                               MV_COLOR_WINDOW_BORDER, " %s ", title.c_str());
    auto number = [](std::uint64_t value) { return std::to_string(value); };
    put_label(top + 1, left + 27, "Protocol ", s.protocol_name);
    put_label(top + 3, left + 2, "File ", shown_name(s.filename));
    put_label(top + 4, left + 2, "Path ", shown_name(s.pathname));
    put_label(top + 6, left + 2, "Bytes Total ", number(s.bytes_total));
    put_label(top + 6, left + 27, "Blocks Total ", number(s.blocks));
    put_label(top + 6, left + 51, "Time Elapsed ", clock_text(t.file));
    put_label(top + 7, left + 2, receiving ? "Bytes Rcvd  " : "Bytes Sent  ", number(s.bytes_transferred));
    put_label(top + 7, left + 27, receiving ? "Blocks Rcvd  " : "Blocks Sent  ",
              number(s.blocks_transferred));
    put_label(top + 7, left + 51, "++ Remaining ", clock_text(t.file_left));
    put_label(top + 8, left + 2, "Error Count ", number(s.error_count));
    put_label(top + 8, left + 27, "Block Size   ", number(s.block_size));
    // In the first second the byte count itself serves as the rate, which avoids a division by
    // zero. Later 48000 bytes in 50 seconds give 960.
    std::uint64_t per_second =
        t.file >= 1 ? s.bytes_transferred / static_cast<std::uint64_t>(t.file) : s.bytes_transferred;
    put_label(top + 8, left + 51, "Efficiency   ", efficiency_text(per_second));
    put_label(top + 9, left + 51, "Chars/second ", number(per_second));
    // A message that names a file can be longer than the room left inside the box.
    put_label(top + 10, left + 2, "Status Msgs ", shown_name(s.last_message, window_width - 15));
    screen_put_str_color_yx(top + 11, left + 2, "Completion  ", MV_COLOR_MENU_TEXT);
    put_bar(top + 11, left + 14, file_percent());
    if (mv_program_state != MV_STATE_UPLOAD_BATCH) return;
    int line = top + rows - 4;
    screen_put_char_color_yx(line, left, L'\u255e', MV_COLOR_WINDOW_BORDER);
    screen_put_hline_color_yx(line, left + 1, L'\u2550', 73, MV_COLOR_WINDOW_BORDER);
    screen_put_char_color_yx(line, left + 74, L'\u2561', MV_COLOR_WINDOW_BORDER);
    std::string batch_title = "Batch Upload Status";
    screen_put_printf_color_yx(line, left + (window_width - static_cast<int>(batch_title.size()) - 2) / 2,
                               MV_COLOR_WINDOW_BORDER, " %s ", batch_title.c_str());
    screen_put_str_color_yx(top + rows - 3, left + 2, "Batch Time Elapsed ", MV_COLOR_MENU_TEXT);
    screen_put_str_color_yx(top + rows - 3, left + 49, "++ Remaining ", MV_COLOR_MENU_TEXT);
    screen_put_str_color_yx(top + rows - 2, left + 2, "Completion  ", MV_COLOR_MENU_TEXT);
    put_bar(top + rows - 2, left + 14, batch_percent());
    // The batch clocks have labels above but no values yet; this fills them in.
    draw_times(top, left, rows, t);
}
}  // namespace

// Puts a comma wherever the number of digits still to come is a multiple of 3, except at the
// start: 1234567 becomes 1,234,567.
std::string thousands(std::uint64_t value) {
    std::string digits = std::to_string(value), text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string free_space_text(const std::string& directory) {
    struct statvfs status {};
    if (::statvfs(directory.c_str(), &status) != 0) return "Unknown (Error " + std::to_string(errno) + ")";
    // f_bavail counts what an unprivileged user may still use, in units of f_frsize. The cast
    // makes the product 64 bits wide; 1000000 blocks of 4096 bytes are shown as 4,000,000 k.
    std::uint64_t bytes = static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
    return thousands(bytes / 1024) + " k";
}

void protocol_menu_refresh() {
    if (!mv_screen_dirty) return;
    console_refresh(false);
    draw_status_prompt(" LETTER-Select a Protocol for the File Transfer   ESC/`-Exit ");
    bool download = downloading();
    std::string title = download ? "Download Protocols" : "Upload Protocols";
    std::string free = download ? free_space_text(get_option(MV_OPTION_DOWNLOAD_DIR)) : "";
    // Two borders, the ten protocols and the choice line make 13 rows; a download adds the free
    // space line. A longer menu_order needs more rows here.
    int rows = download ? 14 : 13;
    // The 12 is "Free Space" and the two blanks before the value.
    int width = static_cast<int>(std::max(title.size(), free.size() + 12)) + (download ? 4 : 6);
    int left = std::max((WIDTH - 1 - width) / 2, 0), top = std::max((HEIGHT - 1 - rows) / 10, 0);
    screen_draw_box(left, top, left + width, top + rows);
    screen_put_printf_color_yx(top, left + std::max((width - static_cast<int>(title.size()) - 2) / 2, 0),
                               MV_COLOR_WINDOW_BORDER, " %s ", title.c_str());
    screen_put_str_color_yx(top + rows - 1, left + width - 10, "F1 Help", MV_COLOR_WINDOW_BORDER);
    if (download) {
        screen_put_str_color_yx(top + 1, left + 2, "Free Space", MV_COLOR_MENU_TEXT);
        screen_put_str_color("  " + free, MV_COLOR_MENU_COMMAND);
    }
    int row = top + (download ? 2 : 1);
    for (auto protocol : menu_order) {
        const auto& d = describe_protocol(protocol);
        screen_put_char_color_yx(row, left + 2, static_cast<wchar_t>(d.letter), MV_COLOR_MENU_COMMAND);
        screen_put_str_color(d.menu_text, MV_COLOR_MENU_TEXT);
        ++row;
    }
    screen_put_str_color_yx(row, left + 2, "Your Choice ? ", MV_COLOR_MENU_COMMAND);
    screen_flush();
    mv_screen_dirty = false;
}

void protocol_menu_keyboard_handler(int key, int flags) {
    if (key == MV_KEY_F1) {
        launch_help(6);
        return;
    }
    if (key == 27 || key == '`') {
        switch_state(MV_STATE_CONSOLE);
        return;
    }
    // The protocol letters are compared in upper case, so a small letter is folded first. F1 and
    // ESC have been dealt with by then.
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    for (auto protocol : menu_order) {
        if (describe_protocol(protocol).letter != key) continue;
        // Stored before the switch, because the path prompt reads the protocol to decide what to
        // ask for.
        mv_transfer_stats.protocol = protocol;
        switch_state(mv_program_state == MV_STATE_DOWNLOAD_MENU ? MV_STATE_DOWNLOAD_PATHDIALOG
                                                                : MV_STATE_UPLOAD_PATHDIALOG);
        return;
    }
}

// Does the work of the whole step rather than just drawing: it asks for the path or the file list,
// enters the transfer state and starts the transfer. Giving up a form returns to TERMINAL mode.
void protocol_file_prompt_refresh() {
    mv_screen_dirty = true;
    console_refresh(false);
    // In this state the entry window called below is already open, so a refresh during it must not
    // ask again.
    if (mv_program_state == MV_STATE_UPLOAD_BATCH_DIALOG) return;
    mv_transfer_path.clear();
    bool download = mv_program_state == MV_STATE_DOWNLOAD_PATHDIALOG;
    bool batch = describe_protocol(mv_transfer_stats.protocol).batch;
    std::optional<std::string> path;
    if (batch && !download) {
        // Entered before the window opens, so that the check above holds while it is shown.
        switch_state(MV_STATE_UPLOAD_BATCH_DIALOG);
        auto list = batch_entry_window(get_option(MV_OPTION_UPLOAD_DIR), true);
        if (!list) {
            switch_state(MV_STATE_CONSOLE);
            return;
        }
        set_upload_file_list(std::move(*list));
        // The state comes before the start, since the progress window tells upload, batch and
        // download apart by it.
        switch_state(MV_STATE_UPLOAD_BATCH);
        start_file_transfer();
        return;
    }
    // A batch protocol transmits the filenames itself, so a download needs just a directory to put
    // them in.
    if (batch)
        path = pathname_form("Download Directory", get_option(MV_OPTION_DOWNLOAD_DIR), true, false);
    else if (download)
        path = pathname_form("Download File", get_option(MV_OPTION_DOWNLOAD_DIR), false, true);
    else
        path = pathname_form("Upload File", get_option(MV_OPTION_UPLOAD_DIR), false, false);
    if (!path) {
        switch_state(MV_STATE_CONSOLE);
        return;
    }
    mv_transfer_path = *path;
    switch_state(download ? MV_STATE_DOWNLOAD : MV_STATE_UPLOAD);
    start_file_transfer();
}

// Takes no keys: the forms opened by the refresh function read their own input.
void protocol_file_prompt_keyboard_handler(int, int) {}

// Draws at one of three depths: the status line for ASCII, the whole window when the screen is
// dirty, otherwise just the clocks. It also closes the window once the transfer has been over long
// enough.
void protocol_transfer_refresh() {
    const auto& s = mv_transfer_stats;
    std::int64_t now = clock_microseconds();
    // Skips the drawing when less than a quarter second has passed, unless the second has changed,
    // so that the clocks tick on time. A finished transfer is not held back.
    if (s.state != MV_TRANSFER_STATE_END && now / 1000000 == window.last_drawn / 1000000 &&
        now - window.last_drawn < 250000)
        return;
    window.last_drawn = now;
    window_times t = work_out_times();
    // An aborted transfer has to wait until the line is quiet, since the peer may still be
    // sending; a completed one need not.
    bool settled = s.state == MV_TRANSFER_STATE_END || transfer_line_quiet();
    // A dirty screen is drawn first, so the final figures are seen before the window goes. In
    // whole seconds, more than 3 means that it closes from the fourth on.
    if (ended(s.state) && !mv_screen_dirty && clock_seconds() - s.end_time > 3 && settled) {
        return_from_transfer();
        return;
    }
    if (s.protocol == MV_PROTOCOL_ASCII) {
        draw_ascii_status();
        return;
    }
    int rows = mv_program_state == MV_STATE_UPLOAD_BATCH ? 16 : 13;
    int left = std::max((WIDTH - 1 - window_width) / 2, 0), top = std::max((HEIGHT - 1 - rows) / 3, 0);
    if (!mv_screen_dirty) {
        draw_times(top, left, rows, t);
        return;
    }
    draw_window(top, left, rows, t);
    screen_flush();
    mv_screen_dirty = false;
}

// The order of the branches matters: ESC comes first so that it can cut the wait short, and after
// a cancel even S belongs to the session instead of skipping a file.
void protocol_transfer_keyboard_handler(int key, int flags) {
    // Taken before the cancel, which may change the state. The test after it thus sees whether the
    // transfer was already over when the key came, and a first ESC leaves the window open.
    transfer_state state = mv_transfer_stats.state;
    if (key == 27 || key == '`') {
        // A cancel tells the peer; the window stays until what it still sends has been taken off the
        // line, so that it does not stream on into the terminal. A second key does not wait, and an
        // ASCII transfer has no peer to wait for: what comes next is the session's own.
        if (!ended(state)) {
            cancel_file_transfer();
            window.cancelled = true;
        }
        if (ended(state) || mv_transfer_stats.protocol == MV_PROTOCOL_ASCII) return_from_transfer();
    } else if (window.cancelled && state == MV_TRANSFER_STATE_ABORT) {
        // Typed for the session that the cancel gives back: it gets them once the window has gone.
        if (window.typed_ahead.size() < typed_ahead_limit) window.typed_ahead.push_back({key, flags});
    } else if (key == 'S' || key == 's') {
        if (mv_transfer_stats.protocol == MV_PROTOCOL_KERMIT && !ended(state)) kermit_skip_file();
    } else if (state == MV_TRANSFER_STATE_END) {
        return_from_transfer();
    }
}
