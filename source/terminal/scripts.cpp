#include "terminal/scripts.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/codepage.h"
#include "core/color_table.h"
#include "core/common.h"
#include "core/keys.h"
#include "core/options.h"
#include "core/session_log.h"
#include "core/states.h"
#include "core/status.h"
#include "core/translate.h"
#include "emulation/emulation.h"
#include "link/connection.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "terminal/incoming.h"
#include "terminal/keystrokes.h"
#include "terminal/notices.h"
#include "ui/dialog.h"
#include "ui/render.h"
#include "ui/screen.h"

namespace {
// What waits for the script's standard input. Past the mark the connection is not read until the
// script has taken some, so one more character (at most four bytes) always fits.
constexpr std::size_t input_full_mark = 508;
constexpr std::size_t pipe_chunk = 4096;
// The panel shows five messages; a few more are kept, never all of a script that floods its errors.
constexpr std::size_t messages_kept = 64;
constexpr int panel_rows = 6;
// A script's output goes on only while the queue has room for a whole character.
constexpr std::size_t character_room = 4;
// What is read of the error stream once the script has exited, so that its last words are shown.
constexpr std::size_t final_error_limit = 64 * 1024;

struct script_state {
    piped_child child;
    bool output_ended = false;
    std::string input;   // UTF-8 for the script's standard input
    std::string output;  // its standard output, not yet decoded and queued
    utf8_decoder output_decoder;
    utf8_decoder message_decoder;
    std::vector<std::wstring> messages;  // finished message lines, the last messages_kept
    std::wstring line;                   // the message line being filled
    std::int64_t start_time = 0;
    std::optional<int> exit_status;
};
script_state state;

void note_input() {
    mv_status.script_output_full = state.input.size() >= input_full_mark;
    mv_status.script_output_empty = state.input.empty();
}

// The character a byte completes. A malformed byte gives nothing, and a byte that broke a sequence is
// read again on its own, so that no good byte is lost with a bad one.
std::optional<char32_t> decode(utf8_decoder& decoder, std::uint8_t byte) {
    bool inside = decoder.state != UTF8_ACCEPT;
    std::uint32_t result = utf8_decode(decoder.state, decoder.code_point, byte);
    if (result == UTF8_ACCEPT) return static_cast<char32_t>(decoder.code_point);
    if (result != UTF8_REJECT) return std::nullopt;
    decoder.state = UTF8_ACCEPT;
    if (!inside) return std::nullopt;
    return decode(decoder, byte);
}

// ---- Messages: the script's standard error, a line at a time.

void finish_message_line() {
    std::wstring shown = state.line.substr(0, 255);
    session_log("Script message: %s\n", wcs_to_mbs(shown).c_str());
    state.messages.push_back(std::move(state.line));
    state.line.clear();
    if (state.messages.size() > messages_kept)
        state.messages.erase(
            state.messages.begin(),
            state.messages.begin() + static_cast<std::ptrdiff_t>(state.messages.size() - messages_kept));
    mv_screen_dirty = true;
}

void message_char(char32_t ch) {
    bool line_end = ch == U'\r' || ch == U'\n';
    if ((line_end || state.line.size() >= static_cast<std::size_t>(std::max(WIDTH, 1))) &&
        !state.line.empty())
        finish_message_line();
    if (line_end) return;
    // A control character has no glyph of its own in the panel.
    state.line += (ch < 0x20 || ch == 0x7F) ? L'?' : static_cast<wchar_t>(ch);
}

// Reads what the error stream holds now, at most `limit` bytes; its end closes only that pipe.
void read_messages(std::size_t limit) {
    while (state.child.error && limit > 0) {
        char chunk[pipe_chunk];
        ssize_t n = ::read(state.child.error.get(), chunk, std::min(sizeof chunk, limit));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n < 0) session_log("Script stderr read() failed: %s\n", std::strerror(errno));
        if (n <= 0) {
            state.child.error.reset();
            return;
        }
        for (ssize_t i = 0; i < n; ++i)
            if (auto ch = decode(state.message_decoder, static_cast<std::uint8_t>(chunk[i])))
                message_char(*ch);
        limit -= static_cast<std::size_t>(n);
        mv_screen_dirty = true;
        if (static_cast<std::size_t>(n) < sizeof chunk) return;
    }
}

// ---- Input, output and the end of the script.

void write_input() {
    if (state.input.empty() || !state.child.input) return;
    ssize_t n = ::write(state.child.input.get(), state.input.data(), state.input.size());
    if (n >= 0) {
        state.input.erase(0, static_cast<std::size_t>(n));
    } else if (errno == EPIPE) {
        // The script reads no more: what it would have read is dropped, and the connection goes on.
        state.child.input.reset();
        state.input.clear();
    } else if (errno != EAGAIN && errno != EINTR) {
        int error = errno;
        state.child.input.reset();
        state.input.clear();
        char text[160];
        std::snprintf(text, sizeof text, "Call to write() failed: %d %s", error, std::strerror(error));
        report_error(text);
    }
    note_input();
}

void read_output(std::size_t queue_room) {
    if (mv_status.script_paused || !state.child.output || queue_room <= character_room) return;
    std::size_t room = pipe_chunk - std::min(pipe_chunk, state.output.size());
    if (room == 0) return;
    char chunk[pipe_chunk];
    ssize_t n = ::read(state.child.output.get(), chunk, room);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n < 0) session_log("Script stdout read() failed: %s\n", std::strerror(errno));
    if (n <= 0) {
        state.child.output.reset();
        state.output_ended = true;
        return;
    }
    state.output.append(chunk, static_cast<std::size_t>(n));
}

// The bytes a character of the script's output sends in the current emulation and code page.
std::string encoded(char32_t ch) {
    auto wide = static_cast<wchar_t>(ch);
    if (is_utf8_emulation(mv_status.emulation)) {
        std::array<char, 4> bytes{};
        int n = utf8_encode(translate_unicode_output(wide), bytes);
        return std::string(bytes.data(), static_cast<std::size_t>(n));
    }
    return std::string(1, static_cast<char>(translate_unicode_to_8bit(wide, mv_status.codepage)));
}

// With nothing connected what the script types goes nowhere, as typed keys do, rather than wait in
// the queue for whatever connection comes next.
void queue_output(std::span<std::uint8_t> queue, std::size_t& queued) {
    bool connected = current_link() != MV_LINK_NONE;
    std::size_t used = 0;
    while (used < state.output.size() && queue.size() - queued >= character_room) {
        auto ch = decode(state.output_decoder, static_cast<std::uint8_t>(state.output[used++]));
        if (!ch || !connected) continue;
        for (char byte : encoded(*ch)) queue[queued++] = static_cast<std::uint8_t>(byte);
    }
    state.output.erase(0, used);
}

void close_script(int status) {
    if (!state.line.empty()) finish_message_line();
    state.input.clear();
    note_input();
    state.child = {};
    state.exit_status = status;
    state.output.clear();
    mv_status.script_running = false;
    mv_status.script_paused = false;
    session_log("Script exiting, total script time: %s\n",
                clock_text(clock_seconds() - state.start_time).c_str());
    mv_screen_dirty = true;
}

// The script has ended by itself once its output has ended, all of it is queued, and it has exited.
void finish_when_done() {
    if (!state.output_ended || !state.output.empty()) return;
    auto status = piped_child_poll(state.child);
    if (!status) return;
    read_messages(final_error_limit);
    session_log("Script exited with RC=%u\n", static_cast<unsigned>(*status));
    close_script(*status);
}

std::vector<std::string> script_command_words(const std::filesystem::path& path) {
    return {"perl", "-w", "--", path.string()};
}

std::vector<std::pair<std::string, std::string>> script_environment() {
    std::vector<std::pair<std::string, std::string>> environment;
    std::string_view term = emulation_term(mv_status.emulation);
    if (!term.empty()) environment.emplace_back("TERM", std::string(term));
    emulation_type e = mv_status.emulation;
    bool eighty =
        mv_status.assume_80_columns && (e == MV_EMUL_TTY || e == MV_EMUL_ANSI || e == MV_EMUL_AVATAR);
    environment.emplace_back("LINES", std::to_string(HEIGHT - STATUS_HEIGHT));
    environment.emplace_back("COLUMNS", std::to_string(eighty ? 80 : WIDTH));
    environment.emplace_back("LANG", get_option(MV_OPTION_UTF8_LANG));
    return environment;
}

// ---- The screen.

void bracketed(int row, int column, std::string_view label, std::string_view value, color_index value_color) {
    screen_put_str_color_yx(row, column, "[", MV_COLOR_WINDOW_BORDER);
    if (!label.empty()) screen_put_str_color(label, MV_COLOR_MENU_TEXT);
    screen_put_str_color(value, value_color);
    screen_put_str_color("]", MV_COLOR_WINDOW_BORDER);
}

void draw_panel_rule(int row) {
    screen_put_hline_color_yx(row, 0, L'\u2550', WIDTH, MV_COLOR_WINDOW_BORDER);
    int centre = (WIDTH - 20) / 2 - 1;
    std::string name = mv_status.script_filename;
    shorten_string(name, static_cast<std::size_t>(std::max(3, centre - 3 - 10)));
    bracketed(row, 3, " File: ", name + " ", MV_COLOR_MENU_COMMAND);
    bracketed(row, centre, "", " Script User Output ", MV_COLOR_MENU_COMMAND);
    char text[48];
    color_index color = MV_COLOR_SCRIPT_RUNNING;
    if (mv_status.script_running) {
        std::snprintf(text, sizeof text, "Running ");
    } else if (state.exit_status.value_or(0) != 0) {
        std::snprintf(text, sizeof text, "Error code %d ", *state.exit_status);
        color = MV_COLOR_SCRIPT_FINISHED;
    } else {
        std::snprintf(text, sizeof text, "Finished OK ");
        color = MV_COLOR_SCRIPT_FINISHED_OK;
    }
    bracketed(row, WIDTH - 28, " Status: ", text, color);
}

void draw_messages(int first_row, int last_row) {
    for (int row = first_row; row <= last_row; ++row)
        screen_put_hline_color_yx(row, 0, L' ', WIDTH, MV_COLOR_TERMINAL_NORMAL);
    std::vector<std::wstring_view> shown;
    if (!state.line.empty()) shown.push_back(state.line);
    for (auto it = state.messages.rbegin(); it != state.messages.rend() && shown.size() < 5; ++it)
        shown.push_back(*it);
    std::reverse(shown.begin(), shown.end());
    int row = first_row;
    for (std::wstring_view text : shown) {
        if (row > last_row) break;
        screen_put_wcs_color_yx(row++, 0, text.substr(0, static_cast<std::size_t>(WIDTH)),
                                MV_COLOR_TERMINAL_NORMAL);
    }
}

void draw_status_line() {
    std::string_view text = mv_status.script_paused ? " Script PAUSED      Alt-P-Resume                     "
                                                    : " Script Executing   Alt-P-Pause    ESC/`-Stop Script ";
    screen_put_hline_color_yx(HEIGHT - 1, 0, L'\u2591', WIDTH, MV_COLOR_STATUS_ITEM_ENABLED);
    screen_put_str_color_yx(HEIGHT - 1, std::max(0, (WIDTH - static_cast<int>(text.size())) / 2), text,
                            MV_COLOR_STATUS_ITEM_ENABLED);
}
}  // namespace

bool script_start(std::string_view name) {
    session_log("Executing script %.*s...\n", static_cast<int>(name.size()), name.data());
    script_stop();
    state = {};
    note_input();
    mv_status.script_running = false;
    mv_status.script_paused = false;
    mv_status.script_filename = std::string(name);
    std::filesystem::path path = get_scriptdir_filename(name);
    if (::access(path.c_str(), R_OK) != 0) {
        int error = errno;
        session_log("Cannot read script %s: %s\n", path.c_str(), std::strerror(error));
        report_error("Cannot run the script \"" + std::string(name) + "\": " + std::strerror(error));
        return false;
    }
    std::vector<std::string> words = script_command_words(path);
    std::string command;
    for (const auto& word : words) command += (command.empty() ? "" : " ") + word;
    session_log("Spawning script with command line '%s'...\n", command.c_str());
    session_log("Will record messages from script\n");
    std::string why;
    auto child = spawn_piped(words, script_environment(), why);
    if (!child) {
        session_log("Script not started: %s\n", why.c_str());
        report_error("The script \"" + std::string(name) + "\" cannot be started: " + why);
        return false;
    }
    state.child = std::move(*child);
    state.start_time = clock_seconds();
    mv_status.script_running = true;
    switch_state(MV_STATE_SCRIPT_EXECUTE);
    return true;
}

void script_stop() {
    if (!mv_status.script_running) return;
    int status = -1;
    if (auto exited = piped_child_poll(state.child)) {
        status = *exited;
        session_log("Script exited with RC=%u\n", static_cast<unsigned>(status));
    } else {
        piped_child_kill(state.child);
        session_log("Script forcibly terminated: still thinks it is alive.\n");
    }
    close_script(status);
}

void script_pause() {
    if (!mv_status.script_running || mv_status.script_paused) return;
    mv_status.script_paused = true;
    mv_screen_dirty = true;
}

void script_resume() {
    if (!mv_status.script_paused) return;
    mv_status.script_paused = false;
    mv_screen_dirty = true;
}

void script_incoming_char(char32_t ch) {
    if (mv_status.script_paused) return;
    if (!mv_status.script_running || !state.child.input) {
        state.input.clear();
    } else if (!mv_status.script_output_full) {
        std::array<char, 4> bytes{};
        int n = utf8_encode(static_cast<wchar_t>(ch), bytes);
        state.input.append(bytes.data(), static_cast<std::size_t>(n));
    }
    note_input();
}

void script_process_data(std::span<std::uint8_t> received, std::size_t& remaining,
                         std::span<std::uint8_t> queue, std::size_t& queued) {
    if (!mv_status.script_running) return;
    write_input();
    if (!received.empty() && (mv_status.script_paused || !mv_status.script_output_full))
        remaining = console_process_incoming_data(received);
    read_messages(pipe_chunk);
    read_output(queue.size() - queued);
    queue_output(queue, queued);
    finish_when_done();
}

std::vector<pollfd> script_wait_descriptors() {
    std::vector<pollfd> wanted;
    if (!mv_status.script_running) return wanted;
    if (state.child.error) wanted.push_back({state.child.error.get(), POLLIN, 0});
    bool output_room = state.output.size() < pipe_chunk &&
                       MV_BUFFER_SIZE - std::min(MV_BUFFER_SIZE, mv_transfer_buffer_raw_n) > character_room;
    if (state.child.output && !mv_status.script_paused && output_room)
        wanted.push_back({state.child.output.get(), POLLIN, 0});
    if (state.child.input && !state.input.empty()) wanted.push_back({state.child.input.get(), POLLOUT, 0});
    return wanted;
}

void script_keyboard_handler(int key, int flags) {
    bool character = is_character(keystroke{key, flags});
    bool alt = flags & MV_KEY_FLAG_ALT;
    if (character && !alt && (key == 27 || key == '`') && !mv_status.script_paused) {
        script_stop();
        switch_state(MV_STATE_CONSOLE);
        return;
    }
    if (character && alt && (key == 'p' || key == 'P')) {
        if (mv_status.script_paused)
            script_resume();
        else
            script_pause();
        return;
    }
    if (mv_status.script_paused && !alt) post_keystroke(key, flags & MV_KEY_FLAG_UNICODE);
}

void script_refresh() {
    if (!mv_screen_dirty) return;
    mv_screen_dirty = false;
    // The panel covers the bottom rows of the session unless the cursor is there: then the top ones.
    int shown = std::max(1, HEIGHT - STATUS_HEIGHT - panel_rows);
    int first = std::clamp(mv_status.cursor_y - shown + 1, 0, panel_rows);
    render_scrollback(panel_rows, nullptr, panel_rows - first);
    int rule = HEIGHT - STATUS_HEIGHT - panel_rows;
    draw_panel_rule(rule);
    draw_messages(rule + 1, HEIGHT - STATUS_HEIGHT - 1);
    draw_status_line();
    screen_flush();
}

const std::vector<std::wstring>& script_messages() {
    return state.messages;
}

std::optional<int> script_exit_status() {
    return state.exit_status;
}

std::size_t script_input_waiting() {
    return state.input.size();
}
