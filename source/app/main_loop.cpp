#include "app/main_loop.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/states.h"
#include "core/outside.h"
#include "core/session_log.h"
#include "core/states.h"
#include "core/status.h"
#include "core/translate.h"
#include "host/host.h"
#include "link/connection.h"
#include "link/modem.h"
#include "link/net.h"
#include "link/ssh.h"
#include "phonebook/dial.h"
#include "phonebook/dialer.h"
#include "phonebook/phonebook_file.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "terminal/capture.h"
#include "terminal/incoming.h"
#include "terminal/quicklearn.h"
#include "terminal/scripts.h"
#include "transfer/transfer.h"
#include "ui/notify.h"
#include "ui/screen.h"

int mv_exit_status = 0;
int mv_keyboard_fd = STDIN_FILENO;

namespace {
constexpr int wait_ms = 20;
// While a flood lasts, the screen is drawn and the keyboard read once a slice, not once a buffer.
constexpr std::int64_t slice_ms = 20;
constexpr int slice_passes = 256;  // the slice's end when the clock stands still

struct loop_state {
    link_kind seen_link = MV_LINK_NONE;
    // The last write-back took nothing. Some connections (a terminal whose program reads nothing)
    // report room they do not take, and may answer each try (a terminal rings its bell at a full
    // line); they are then tried once a wait's length instead of waking every wait.
    bool output_stalled = false;
    std::int64_t last_write_ms = 0;
    std::int64_t retry_ms = 0;  // doubles with each try that takes nothing, up to a third of a second
    std::size_t written = 0;    // bytes that the connection took in this pass
};
loop_state state;

bool in_state(std::initializer_list<program_state> states) {
    for (program_state s : states)
        if (mv_program_state == s) return true;
    return false;
}

// States whose engines keep time and so run on every pass, bytes or not.
bool state_runs_every_pass() {
    return in_state({MV_STATE_DOWNLOAD, MV_STATE_UPLOAD, MV_STATE_UPLOAD_BATCH, MV_STATE_DIALER,
                     MV_STATE_SCRIPT_EXECUTE, MV_STATE_HOST});
}

bool output_queued() {
    return (mv_status.online || mv_status.serial_open) && (mv_transfer_buffer_raw_n > 0 || output_waiting());
}

// An upload whose last pass sent all it had goes on as soon as the connection takes more.
bool upload_may_send_more() {
    return state.written > 0 && !output_queued() && in_state({MV_STATE_UPLOAD, MV_STATE_UPLOAD_BATCH});
}

// What the pass waits for on the connection. Nothing while the screen is locked, and no reading while
// the buffer is full (or a script cannot take more): a descriptor that is not read must not be watched,
// or its hang-up would wake every wait at once.
short connection_events() {
    if (current_link() == MV_LINK_NONE || mv_program_state == MV_STATE_SCREENSAVER) return 0;
    short events = 0;
    bool script_full = mv_program_state == MV_STATE_SCRIPT_EXECUTE && mv_status.script_output_full;
    bool held = connection_reads_held() && !connection_takes_in_while_held();
    if (mv_buffer_raw_n < MV_BUFFER_SIZE && !script_full && !held) events |= POLLIN | POLLPRI;
    bool may_write = (output_queued() && !state.output_stalled) || upload_may_send_more();
    if (may_write && !connection_output_held()) events |= POLLOUT;
    return events;
}

// A terminal that has gone reads as ready with nothing to read, or reports a hang-up. Input that is
// no terminal and cannot say how much it holds counts as gone too: it would wake every wait.
bool keyboard_gone(short revents) {
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    if (!(revents & POLLIN)) return false;
    int waiting = 0;
    return ::ioctl(mv_keyboard_fd, FIONREAD, &waiting) != 0 || waiting == 0;
}

void wait_failed(int error) {
    char text[160];
    std::snprintf(text, sizeof text, "Call to poll() failed: %d %s", error, std::strerror(error));
    core_error(text);
    mv_exit_status = mv_status.serial_open ? 21 : 20;
    mv_program_state = MV_STATE_EXIT;
}

// A new connection starts its idle and keepalive clocks now, not at the epoch.
void notice_new_connection() {
    link_kind link = current_link();
    if (link != MV_LINK_NONE && link != state.seen_link) {
        mv_last_input_time = mv_status.last_output_time = clock_seconds();
    }
    state.seen_link = link;
}

void run_timers() {
    std::int64_t now = clock_seconds();
    capture_flush_if_due();
    ssh_server_key_ready();  // the process that made a new server key is reaped as soon as it ends
    modem_command_step();
    if (current_link() == MV_LINK_NONE || connection_ending()) return;
    // A hang-up drops carrier itself, and ends the call when it is done.
    if (mv_status.online && mv_status.serial_open && mv_host_link != MV_LINK_SERIAL && !modem_hanging_up() &&
        serial_carrier_lost()) {
        session_log("OFFLINE: modem DCD line went down, lost carrier\n");
        std::string online = time_online();
        stop_quicklearn();
        script_stop();
        close_serial_port();
        log_connection_closed(online);
        return;
    }
    // Only a socket is closed for idleness or sent keepalive bytes: a shell, a command line, a serial
    // line and a modem are left as they are.
    if (!connection_is_socket()) return;
    auto quiet_for = [now](std::int64_t limit) {
        return now - mv_last_input_time > limit && now - mv_status.last_output_time > limit;
    };
    std::int64_t stalled = connection_stalled_seconds();
    if (mv_status.idle_timeout > 0 && stalled > mv_status.idle_timeout) {
        close_connection_because("Connection closed: the remote side has taken no data for " +
                                 std::to_string(stalled) + " seconds.");
        return;
    }
    if (mv_status.idle_timeout > 0 && quiet_for(mv_status.idle_timeout)) {
        session_log("Connection IDLE timeout exceeded, closing...\n");
        close_connection();
        return;
    }
    if (mv_status.keepalive_timeout > 0 && mv_program_state != MV_STATE_DIALER &&
        !mv_status.keepalive_bytes.empty() && quiet_for(mv_status.keepalive_timeout)) {
        const auto& bytes = mv_status.keepalive_bytes;
        quicklearn_skip_writes(true);
        mivro_write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, true);
        quicklearn_skip_writes(false);
    }
}

void end_of_connection() {
    // Only a call has a time online: a plain serial line, or host mode's port while it waits for a
    // caller, ends none. A hang-up may already have taken `online` down.
    bool in_call = mv_status.online || mv_status.hanging_up;
    stop_quicklearn();
    script_stop();
    std::string reason;
    if (mv_status.serial_open)
        close_serial_port();
    else
        reason = cleanup_connection();
    state.seen_link = MV_LINK_NONE;  // whatever opens next is a new connection
    if (in_call) log_connection_closed(time_online());
    mv_status.hanging_up = false;
    if (mv_program_state == MV_STATE_DIALER) {
        switch_state(MV_STATE_PHONEBOOK);
        refresh_handler();
    }
    mv_current_dial_entry = nullptr;
    // Why this side ended the call is told once the call has ended, been logged and been drawn so.
    if (!reason.empty()) {
        mv_screen_dirty = true;
        refresh_handler();
        notify_form(reason, 3);
    }
}

// The errors by which a connection says that its other end has gone; a read then ends it.
bool connection_gone(int error) {
    return error == EPIPE || error == EIO || error == ECONNRESET || error == ECONNABORTED;
}

// Reads into the free room of the buffer: false when the connection ended.
bool read_connection() {
    bool script_full = mv_program_state == MV_STATE_SCRIPT_EXECUTE && mv_status.script_output_full;
    if (current_link() == MV_LINK_NONE || !is_readable() || script_full) return true;
    if (mv_program_state == MV_STATE_SCREENSAVER) return true;
    std::size_t room = MV_BUFFER_SIZE - mv_buffer_raw_n;
    if (room == 0) return true;
    errno = 0;
    long n = mivro_read(std::span(mv_buffer_raw).subspan(mv_buffer_raw_n, room));
    if (n < 0 && errno == EAGAIN) return true;
    if (n < 0 && !connection_gone(errno)) {
        char text[160];
        std::snprintf(text, sizeof text, "Call to read() failed: %d (%s)", errno, std::strerror(errno));
        core_error(text);
    }
    if (n <= 0) {
        end_of_connection();
        return false;
    }
    mv_buffer_raw_n += static_cast<std::size_t>(n);
    note_input_arrived();
    return true;
}

// Keeps the `remaining` bytes at the end of the buffer: they move to the front.
void keep_remaining(std::size_t remaining) {
    remaining = std::min(remaining, mv_buffer_raw_n);
    std::memmove(mv_buffer_raw.data(), mv_buffer_raw.data() + mv_buffer_raw_n - remaining, remaining);
    mv_buffer_raw_n = remaining;
}

// Hands the received bytes to a handler that consumes some (leaving `remaining`) and queues its
// answer behind what waits to go out; what it leaves stays in the buffer.
template <typename Handler>
void feed(Handler handler) {
    std::size_t remaining = mv_buffer_raw_n;
    handler(std::span(mv_buffer_raw).first(mv_buffer_raw_n), remaining, std::span(mv_transfer_buffer_raw),
            mv_transfer_buffer_raw_n);
    keep_remaining(remaining);
}

// What a handler queued passes the 8-bit output table once, as it is queued (for a transfer, only
// when the transfer says so).
void translate_queued(std::size_t from) {
    for (std::size_t i = from; i < mv_transfer_buffer_raw_n; ++i)
        mv_transfer_buffer_raw[i] = translate_8bit_output(mv_transfer_buffer_raw[i]);
}

// An engine that queues output in answer to its own output is called again until it queues nothing.
void run_transfer_engine() {
    std::size_t last = SIZE_MAX;
    while (last != mv_transfer_buffer_raw_n) {
        last = mv_transfer_buffer_raw_n;
        feed(protocol_process_data);
        if (transfer_passes_output_table()) translate_queued(last);
    }
}

// More than 512 bytes waiting to go out: an autostart now would only pile up more.
void run_terminal_mode() {
    mv_autostart_suppressed = mv_transfer_buffer_raw_n > 512;
    keep_remaining(console_process_incoming_data(std::span(mv_buffer_raw).first(mv_buffer_raw_n)));
}

// A modem entry's bytes go to the modem dialer until it connects, and then to TERMINAL mode; the bytes
// of other connections wait for TERMINAL mode.
void run_dialer() {
    if (mv_transfer_buffer_raw_n > 0 || !mv_current_dial_entry) return;
    if (mv_current_dial_entry->method != MV_DIAL_METHOD_MODEM) return;
    if (mv_dial_state == MV_DIAL_CONNECTED) {
        run_terminal_mode();
        return;
    }
    feed(dialer_process_data);
    translate_queued(0);
}

// A running script is called again as long as it queues output; once it has ended, what arrives waits
// for TERMINAL mode.
void run_script() {
    std::size_t last = SIZE_MAX;
    while (mv_status.script_running && last != mv_transfer_buffer_raw_n) {
        last = mv_transfer_buffer_raw_n;
        feed(script_process_data);
        translate_queued(last);
    }
}

// Host mode runs on every pass, bytes or not: it accepts callers, answers the modem and times the page.
void run_host_mode() {
    std::size_t queued = mv_transfer_buffer_raw_n;
    feed(host_process_data);
    translate_queued(queued);
}

struct incoming_row {
    program_state state;
    void (*handle)();
};

// One row a state that consumes received bytes; in every other state they wait in the buffer.
constexpr incoming_row incoming[] = {
    {MV_STATE_CONSOLE, run_terminal_mode},        {MV_STATE_DIALER, run_dialer},
    {MV_STATE_DOWNLOAD, run_transfer_engine},     {MV_STATE_UPLOAD, run_transfer_engine},
    {MV_STATE_UPLOAD_BATCH, run_transfer_engine}, {MV_STATE_HOST, run_host_mode},
    {MV_STATE_SCRIPT_EXECUTE, run_script},
};

const incoming_row* find_incoming() {
    for (const auto& row : incoming)
        if (row.state == mv_program_state) return &row;
    return nullptr;
}

void dispatch_incoming() {
    if (const incoming_row* row = find_incoming()) row->handle();
}

void write_queue() {
    if (!flush_waiting_output()) return;
    if (mv_transfer_buffer_raw_n == 0) return;
    long rc = mivro_write(std::span(mv_transfer_buffer_raw).first(mv_transfer_buffer_raw_n), false);
    if (rc < 0) {
        if (errno != EAGAIN && errno != EBADF && !connection_gone(errno)) {
            char text[160];
            std::snprintf(text, sizeof text, "Call to write() failed: %s", std::strerror(errno));
            core_error(text);
        }
        return;
    }
    std::size_t taken = static_cast<std::size_t>(rc);
    state.written += taken;
    std::memmove(mv_transfer_buffer_raw.data(), mv_transfer_buffer_raw.data() + taken,
                 mv_transfer_buffer_raw_n - taken);
    mv_transfer_buffer_raw_n -= taken;
}

std::size_t bytes_to_write() {
    return mv_transfer_buffer_raw_n + output_waiting_bytes();
}

bool write_due() {
    return !state.output_stalled || clock_milliseconds() - state.last_write_ms >= state.retry_ms;
}

void write_back() {
    // Held output is no stall: it goes as soon as the modem command that holds it is done.
    if (!output_queued() || connection_output_held()) {
        state.output_stalled = false;
        return;
    }
    if (!write_due()) return;
    state.last_write_ms = clock_milliseconds();
    std::size_t before = bytes_to_write();
    write_queue();
    // A try that takes nothing is a stall only when the wait said there was room, or when it was
    // itself a retry; otherwise the connection is just full for now, and its room is waited for.
    bool took_nothing = output_queued() && bytes_to_write() >= before;
    state.output_stalled = took_nothing && (is_writable() || state.output_stalled);
    state.retry_ms = state.output_stalled ? std::clamp<std::int64_t>(state.retry_ms * 2, wait_ms, 320) : 0;
}

}  // namespace

void end_closed_connection() {
    if (connection_ending()) end_of_connection();
}

void process_incoming_data() {
    if (!read_connection()) return;
    dispatch_incoming();
    write_back();
}

namespace {
// The one wait of a pass: the keyboard, the connection, and a connection being opened.
struct pass_wait {
    std::vector<pollfd> watched;
    short connection_events = 0;  // what was asked of the connection; 0 when it is not watched
    bool opening = false;
};

pass_wait build_wait() {
    pass_wait wait;
    wait.watched.push_back({mv_keyboard_fd, POLLIN, 0});
    int connection_fd = connection_descriptor();
    wait.connection_events = connection_fd >= 0 ? connection_events() : 0;
    if (wait.connection_events) wait.watched.push_back({connection_fd, wait.connection_events, 0});
    // A connection being opened waits on a descriptor of its own until it is up.
    wait.opening = net_connect_pending();
    if (wait.opening) wait.watched.push_back({net_socket(), net_connect_events(), 0});
    for (const pollfd& pipe : script_wait_descriptors()) wait.watched.push_back(pipe);
    return wait;
}

// Bytes kept while a menu was open go to the screen that takes them as soon as it is back; a write
// the connection would not take is tried again on every pass.
bool pass_has_work(short ready) {
    bool kept_bytes = mv_buffer_raw_n > 0 && find_incoming();
    bool retry_output = state.output_stalled && output_queued() && write_due();
    return is_readable() || (ready & POLLOUT) || state_runs_every_pass() || kept_bytes || retry_output;
}

// More is there to read at once, or an upload that sent all it had may send more; no key waits, and
// the current screen took all it was given.
bool more_to_do_now() {
    if (!find_incoming() || mv_buffer_raw_n > 0 || key_was_read() || shutdown_requested()) return false;
    int connection_fd = connection_descriptor();
    if (connection_fd < 0) return false;
    short events = connection_events();
    if (events == 0) return false;
    pollfd watched[] = {{mv_keyboard_fd, POLLIN, 0}, {connection_fd, events, 0}};
    if (::poll(watched, 2, 0) < 0 || watched[0].revents != 0) return false;
    note_connection_ready(watched[1].revents);
    return is_readable() || is_writable();
}

// Passes follow each other without a wait while the connection has more to read or an upload has
// more to send, until a key waits or the slice is over: the screen is then drawn and the keyboard
// read once a slice, and a key (Ctrl-C to stop a flood) is still read as soon as it comes.
void keep_data_flowing() {
    std::int64_t start = clock_milliseconds();
    for (int passes = 1; passes < slice_passes && clock_milliseconds() - start < slice_ms; ++passes) {
        if (!more_to_do_now()) return;
        state.written = 0;
        process_incoming_data();
    }
}
}  // namespace

void data_handler() {
    screen_flush();
    notice_new_connection();
    pass_wait wait = build_wait();
    // A key just read (the next may wait inside the screen library, where the wait cannot see it), or
    // an ending asked for, needs no wait.
    bool no_wait = connection_ending() || key_was_read();
    int rc = poll_unless_shutdown(wait.watched.data(), wait.watched.size(), no_wait ? 0 : wait_ms);
    if (rc < 0) {
        if (errno != EINTR) wait_failed(errno);
        return;
    }
    if (keyboard_gone(wait.watched[0].revents)) request_shutdown();
    note_keys_waiting(wait.watched[0].revents & POLLIN);
    short ready = wait.connection_events ? wait.watched[1].revents : 0;
    note_connection_ready(ready);
    // Every pass takes it a step further, so that a silent peer is given up in time.
    if (wait.opening) net_connect_finish();

    run_timers();
    state.written = 0;
    if (!pass_has_work(ready)) return;
    process_incoming_data();
    keep_data_flowing();
}

void run_main_loop() {
    while (mv_program_state != MV_STATE_EXIT) {
        refresh_handler();
        data_handler();
        keyboard_handler();
        if (shutdown_requested()) mv_program_state = MV_STATE_EXIT;
    }
}
