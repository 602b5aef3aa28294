#include "link/ssh_server.h"

#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/common.h"
#include "core/options.h"
#include "link/net.h"
#include "link/outside.h"
#include "link/ssh.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {
// A caller who has not reached a shell by then is dropped.
constexpr std::int64_t handshake_limit_microseconds = 30'000'000;
// What host mode says before the caller's shell is open waits here, up to this much.
constexpr std::size_t early_output_limit = 16384;
// What the caller's packets bring waits here for host mode up to this much; the rest stays with the
// library, whose window then keeps the caller from sending more until host mode has read it (and
// take_from_library brings it here, at most a window's worth).
constexpr std::size_t received_limit = 16384;
// The most one write hands to the library at once.
constexpr std::size_t largest_write = 32 * 1024;
// Each poll of the session reads the socket once; this many polls take in more than the window lets a
// caller have on its way.
constexpr int take_in_rounds = 1024;

struct key_free {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
struct bind_free {
    void operator()(ssh_bind bind) const { ssh_bind_free(bind); }
};
struct session_free {
    void operator()(ssh_session session) const {
        ssh_disconnect(session);
        ssh_free(session);
    }
};
struct event_free {
    void operator()(ssh_event event) const { ssh_event_free(event); }
};
struct channel_free {
    void operator()(ssh_channel channel) const { ssh_channel_free(channel); }
};

struct server_state {
    std::unique_ptr<ssh_bind_struct, bind_free> bind;
    std::unique_ptr<ssh_session_struct, session_free> session;
    std::unique_ptr<ssh_event_struct, event_free> event;
    std::unique_ptr<ssh_channel_struct, channel_free> channel;
    ssh_server_callbacks_struct server_callbacks{};
    ssh_channel_callbacks_struct channel_callbacks{};
    bool key_exchanged = false;
    bool shell = false;
    bool ended = false;  // the caller closed its channel: it sends nothing more
    bool gone = false;   // the caller's connection has ended, or it was too slow: nothing reaches it
    std::int64_t deadline = 0;
    std::string received;
    bool left_with_library = false;  // the library holds bytes that did not fit into `received`
    std::string early_output;
};
// Owned through a pointer: the library keeps the addresses of its callback records.
std::unique_ptr<server_state> server;

std::filesystem::path key_path() {
    return get_prefs_filename("ssh_server_key.pem");
}

std::string key_error(const char* doing) {
    return std::string("Cannot ") + doing + " the SSH server key " + key_path().string();
}

// The process that makes a new key file, -1 when none runs.
pid_t key_maker = -1;

// True while the key file is being made; a maker that failed is reported once it has ended.
bool key_being_made() {
    if (key_maker < 0) return false;
    int status = 0;
    pid_t ended = ::waitpid(key_maker, &status, WNOHANG);
    if (ended == 0) return true;
    key_maker = -1;
    bool made = ended == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (!made || !file_exists(key_path())) link_timed_notice(key_error("create"), 3);
    return false;
}

// The text of a new key file, encrypted with server_key_password; empty when it cannot be made.
std::string make_key_text() {
    ssh_key generated = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_RSA, 3072, &generated) != SSH_OK) return "";
    std::unique_ptr<ssh_key_struct, key_free> key(generated);
    char* text = nullptr;
    const std::string& password = get_option(MV_OPTION_SERVER_KEY_PASSWORD);
    if (ssh_pki_export_privkey_base64(key.get(), password.c_str(), nullptr, nullptr, &text) != SSH_OK)
        return "";
    std::string contents = text;
    ssh_string_free_char(text);
    return contents;
}

int on_data(ssh_session, ssh_channel, void* data, std::uint32_t length, int, void*) {
    std::size_t room = received_limit - std::min(received_limit, server->received.size());
    std::size_t taken = std::min<std::size_t>(length, room);
    server->received.append(static_cast<const char*>(data), taken);
    if (taken < length) server->left_with_library = true;
    return static_cast<int>(taken);
}
void on_end(ssh_session, ssh_channel, void*) {
    server->ended = true;
}
int on_pty(ssh_session, ssh_channel, const char*, int, int, int, int, void*) {
    return SSH_OK;
}
int on_window_change(ssh_session, ssh_channel, int, int, int, int, void*) {
    return SSH_OK;
}
int on_env(ssh_session, ssh_channel, const char*, const char*, void*) {
    return SSH_OK;
}
int on_shell(ssh_session, ssh_channel, void*) {
    server->shell = true;
    return SSH_OK;
}

// The SSH layer lets every caller in; host mode's own login decides who may stay.
int on_password(ssh_session, const char*, const char*, void*) {
    return SSH_AUTH_SUCCESS;
}

ssh_channel on_session_channel(ssh_session session, void*) {
    if (server->channel) return nullptr;
    server->channel.reset(ssh_channel_new(session));
    if (!server->channel) return nullptr;
    auto& callbacks = server->channel_callbacks;
    callbacks = {};
    callbacks.channel_data_function = on_data;
    callbacks.channel_eof_function = on_end;
    callbacks.channel_close_function = on_end;
    callbacks.channel_pty_request_function = on_pty;
    callbacks.channel_pty_window_change_function = on_window_change;
    callbacks.channel_env_request_function = on_env;
    callbacks.channel_shell_request_function = on_shell;
    ssh_callbacks_init(&callbacks);
    ssh_set_channel_callbacks(server->channel.get(), &callbacks);
    return server->channel.get();
}

// The key, or null with `error` set.
ssh_key load_server_key(std::string& error) {
    if (!file_exists(key_path())) ssh_create_server_key();
    if (key_being_made()) {
        error = "The SSH server key is still being created; call again in a moment.";
        return nullptr;
    }
    auto contents = read_file(key_path());
    if (!contents) {
        error = key_error("read") + ": " + std::strerror(errno);
        return nullptr;
    }
    ssh_key key = nullptr;
    const std::string& password = get_option(MV_OPTION_SERVER_KEY_PASSWORD);
    if (ssh_pki_import_privkey_base64(contents->c_str(), password.c_str(), nullptr, nullptr, &key) !=
        SSH_OK) {
        // A key is made with the password of its day and kept: only removing it brings a new one.
        error = key_error("read") +
                " (wrong server_key_password, or not a key): remove it, and a new one is made";
        return nullptr;
    }
    return key;
}

// Takes in all that the socket holds now, so that a caller's end is seen however much it sent before
// it: the window bounds what that can be. False once the session has failed.
bool take_in() {
    for (int round = 0; round < take_in_rounds; ++round) {
        int rc = ssh_event_dopoll(server->event.get(), 0);
        if (rc == SSH_ERROR) return false;
        if (rc != SSH_OK) break;  // nothing more now
    }
    return true;
}

bool session_lives() {
    ssh_session session = server->session.get();
    if (!server->key_exchanged) {
        int rc = ssh_handle_key_exchange(session);
        if (rc == SSH_ERROR) return false;
        if (rc == SSH_OK) {
            server->key_exchanged = true;
            server->event.reset(ssh_event_new());
            if (!server->event || ssh_event_add_session(server->event.get(), session) != SSH_OK) return false;
        }
    }
    if (server->event && !take_in()) return false;
    if (!server->shell && clock_microseconds() > server->deadline) return false;
    if (server->shell && !server->early_output.empty()) {
        int n = ssh_channel_write(server->channel.get(), server->early_output.data(),
                                  static_cast<std::uint32_t>(server->early_output.size()));
        if (n > 0) server->early_output.erase(0, static_cast<std::size_t>(n));
    }
    if (!server->key_exchanged) return true;
    return ssh_is_connected(session) && !(ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR));
}

// Drives the session; false once the caller is gone or too slow, and from then on.
bool advance() {
    if (!server->gone && !session_lives()) server->gone = true;
    return !server->gone;
}

// What did not fit is given by the library only when asked, or with the caller's next packet (a packet
// handled meanwhile reaches `received` first, and holds the older bytes). It is asked for all it holds
// at once: every read from it opens the caller's window again, however much it still holds, so one
// that took a little at a time would let a caller who sends faster than host mode reads pile up bytes
// here without end. Taken whole, and only once host mode has read the rest, it stays within a window.
void take_from_library() {
    int held = server->channel ? ssh_channel_poll(server->channel.get(), 0) : 0;
    std::string bytes(static_cast<std::size_t>(std::max(held, 0)), '\0');
    int n = held > 0 ? ssh_channel_read_nonblocking(server->channel.get(), bytes.data(),
                                                    static_cast<std::uint32_t>(held), 0)
                     : 0;
    if (n > 0)
        server->received.append(bytes, 0, static_cast<std::size_t>(n));
    else
        server->left_with_library = false;
}
}  // namespace

void ssh_create_server_key() {
    if (key_being_made() || file_exists(key_path())) return;
    link_timed_notice("Creating new SSH server key, this may take some time...", 0.1);
    // Finding the primes of a large key takes seconds; a process of its own does it while the
    // program goes on.
    pid_t maker = ::fork();
    if (maker == 0) {
        std::string contents = make_key_text();
        ::_exit(!contents.empty() && replace_file(key_path(), contents, true) ? 0 : 1);
    }
    if (maker < 0) {
        link_timed_notice(key_error("create") + ": " + std::strerror(errno), 3);
        return;
    }
    key_maker = maker;
}

bool ssh_server_key_ready() {
    return !key_being_made();
}

int ssh_accept(int fd) {
    if (fd < 0) return -1;
    server = std::make_unique<server_state>();
    server->deadline = clock_microseconds() + handshake_limit_microseconds;
    std::string error;
    ssh_key key = load_server_key(error);
    server->bind.reset(ssh_bind_new());
    server->session.reset(ssh_new());
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    bool ready = key && server->bind && server->session && own >= 0 &&
                 ssh_bind_options_set(server->bind.get(), SSH_BIND_OPTIONS_IMPORT_KEY, key) == SSH_OK;
    if (!ready && key) ssh_key_free(key);
    if (ready) {
        auto& callbacks = server->server_callbacks;
        callbacks.auth_password_function = on_password;
        callbacks.channel_open_request_session_function = on_session_channel;
        ssh_callbacks_init(&callbacks);
        ssh_set_server_callbacks(server->session.get(), &callbacks);
        ssh_set_auth_methods(server->session.get(), SSH_AUTH_METHOD_PASSWORD);
        ready = ssh_bind_accept_fd(server->bind.get(), server->session.get(), own) == SSH_OK;
        if (ready) own = -1;
    }
    if (own >= 0) ::close(own);
    if (!ready) {
        if (error.empty()) error = server->session ? ssh_get_error(server->session.get()) : "no session";
        link_timed_notice("Error establishing SSH server session: " + error, 3);
        server.reset();
        return -1;
    }
    ssh_set_blocking(server->session.get(), 0);
    advance();
    return fd;
}

bool ssh_server_active() {
    return static_cast<bool>(server);
}

ssize_t ssh_server_read(unsigned char* buffer, std::size_t count) {
    // A caller whose connection has gone can be answered no more: what it sent and host mode has not
    // read yet goes with it, and its end is seen at once, not after all of that.
    if (!advance()) {
        net_set_connected(false);
        return 0;
    }
    if (server->received.empty() && server->left_with_library) take_from_library();
    if (!server->received.empty()) {
        std::size_t n = std::min(count, server->received.size());
        server->received.copy(reinterpret_cast<char*>(buffer), n);
        server->received.erase(0, n);
        return static_cast<ssize_t>(n);
    }
    if (server->ended || net_close_overdue()) {
        net_set_connected(false);
        return 0;
    }
    net_set_errno(EAGAIN);
    return -1;
}

ssize_t ssh_server_write(const unsigned char* bytes, std::size_t count) {
    if (!advance()) {
        net_set_errno(EIO);
        return -1;
    }
    if (!server->shell) {
        std::size_t n =
            std::min(count, early_output_limit - std::min(early_output_limit, server->early_output.size()));
        server->early_output.append(reinterpret_cast<const char*>(bytes), n);
        if (n == 0) net_set_errno(EAGAIN);
        return n ? static_cast<ssize_t>(n) : -1;
    }
    // The library is given more only once the socket has taken what it holds: what a caller who does not
    // read is owed then waits with the connection, which bounds it, and not with the library, which
    // would keep a packet of its own for every byte echoed.
    ssh_blocking_flush(server->session.get(), 0);
    if (ssh_get_poll_flags(server->session.get()) & SSH_WRITE_PENDING) {
        net_set_errno(EAGAIN);
        return -1;
    }
    std::uint32_t window = ssh_channel_window_size(server->channel.get());
    auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>({count, window, largest_write}));
    int n = chunk ? ssh_channel_write(server->channel.get(), bytes, chunk) : 0;
    if (n < 0) {
        net_set_errno(EIO);
        return -1;
    }
    ssh_blocking_flush(server->session.get(), 0);
    if (n == 0) {
        net_set_errno(EAGAIN);
        return -1;
    }
    return n;
}

std::size_t ssh_server_received_bytes() {
    return server ? server->received.size() : 0;
}

bool ssh_server_input_waiting() {
    return server && (!server->received.empty() || server->left_with_library);
}

void ssh_server_take_in() {
    if (server) advance();
}

bool ssh_server_gone() {
    return server && server->gone;
}

void ssh_server_close() {
    if (server && server->channel) ssh_channel_close(server->channel.get());
    server.reset();
}
