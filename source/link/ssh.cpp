#include "link/ssh.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <utility>

#include "core/codepage.h"
#include "core/states.h"
#include "core/status.h"
#include "link/known_hosts.h"
#include "link/outside.h"
#include "link/ssh_server.h"
#include "platform/user.h"

namespace {
struct session_free {
    void operator()(ssh_session session) const {
        ssh_disconnect(session);
        ssh_free(session);
    }
};
struct channel_free {
    void operator()(ssh_channel channel) const { ssh_channel_free(channel); }
};
using session_ptr = std::unique_ptr<ssh_session_struct, session_free>;
using channel_ptr = std::unique_ptr<ssh_channel_struct, channel_free>;

// The session's own copy of net/'s socket. The library closes a socket it was given on some failures
// of the connection and never when the session ends, so the copy is closed here once the session has
// gone, and only while its number still names that socket.
class session_socket {
  public:
    session_socket() = default;
    explicit session_socket(int socket) : fd_(::fcntl(socket, F_DUPFD_CLOEXEC, 0)) {
        if (fd_ >= 0 && ::fstat(fd_, &made_) != 0) close();
    }
    session_socket(session_socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)), made_(other.made_) {}
    session_socket& operator=(session_socket&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
            made_ = other.made_;
        }
        return *this;
    }
    ~session_socket() { close(); }
    int get() const { return fd_; }

  private:
    void close() {
        struct stat now {};
        if (fd_ >= 0 && ::fstat(fd_, &now) == 0 && now.st_dev == made_.st_dev && now.st_ino == made_.st_ino)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
    struct stat made_ {};
};

// The client's way from a connected socket to a shell, one step a call.
enum class client_step {
    key_exchange,
    check_host_key,
    auth_none,
    auth_password,
    auth_keyboard,
    open_channel,
    request_pty,
    request_lang,
    request_shell,
    done,
};

// The most one write hands to the library at once.
constexpr std::size_t largest_write = 32 * 1024;

struct ssh_state {
    session_socket socket;  // outlives the session, which says goodbye on it
    session_ptr session;
    channel_ptr channel;
    client_step step = client_step::key_exchange;
    std::string host, port;
    std::string user, password;
    std::vector<std::uint8_t> fingerprint;
    bool tried_password = false, tried_keyboard = false;
    int keyboard_rounds = 0;
    bool resize_pending = false;
    bool maybe_readable = false;
};
ssh_state state;

// The channel lives in the session, so it goes first; the socket goes last.
void reset_state() {
    state.channel.reset();
    state.session.reset();
    state = {};
}

std::string library_error() {
    const char* text = state.session ? ssh_get_error(state.session.get()) : nullptr;
    return text && *text ? text : "The SSH session failed.";
}

net_connect_result failed(const std::string& text) {
    link_dial_message("Error: " + text);
    reset_state();
    return NET_CONNECT_FAILED;
}

std::vector<std::uint8_t> server_key_fingerprint() {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(state.session.get(), &key) != SSH_OK) return {};
    unsigned char* hash = nullptr;
    std::size_t length = 0;
    std::vector<std::uint8_t> bytes;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA1, &hash, &length) == 0)
        bytes.assign(hash, hash + length);
    ssh_clean_pubkey_hash(&hash);
    ssh_key_free(key);
    return bytes;
}

net_connect_result ask_about_unknown_key() {
    std::string where = state.host + ":" + state.port;
    const std::string lines[] = {
        "Host key for " + where + " not found: ", format_fingerprint(state.fingerprint), "",
        "   Add to known hosts?  [Y/n/z] "};
    int key = link_prompt("Host Key Not Found", " Y-Connect And Add Key   N-Connect   Z-Disconnect ",
                          "YyNnZz\r", lines);
    if (key == 'Z' || key == 'z') return failed("Host key for " + where + " was not accepted.");
    if (key == 'Y' || key == 'y' || key == '\r') {
        std::string error;
        if (!create_knownhost_entry(state.host, state.port, state.fingerprint, error)) link_notice(error);
    }
    state.step = client_step::auth_none;
    return NET_CONNECT_PENDING;
}

net_connect_result refuse_changed_key(const knownhost_entry& stored) {
    std::string where = state.host + ":" + state.port;
    const std::string lines[] = {"Host key for " + where + " has changed! ",
                                 "Connection will be terminated to avoid possible",
                                 "man-in-the-middle attack.",
                                 "",
                                 "If you *KNOW* the server has been updated, then",
                                 "you may remove the saved key and connect again.",
                                 "The saved key for this server is:",
                                 format_fingerprint(stored.fingerprint),
                                 "",
                                 "   Remove saved key from known hosts?  [y/N] "};
    int key = link_prompt("Host Key Has Changed!", " Y-Remove Key   N-Keep Old Key ", "YyNnZz\r", lines);
    if (key == 'Y' || key == 'y') {
        std::string error;
        if (!delete_knownhost_entry(state.host, state.port, error)) link_notice(error);
    }
    return failed("The host key for " + where + " does not match the known one.");
}

// The server's key is settled before any user name or password leaves this side.
net_connect_result check_host_key() {
    state.fingerprint = server_key_fingerprint();
    if (state.fingerprint.empty()) return failed("The server's host key cannot be read.");
    std::string error;
    auto known = load_knownhosts(error);
    if (!known) return failed(error);
    const knownhost_entry* stored = find_knownhost_entry(*known, state.host, state.port);
    if (!stored) return ask_about_unknown_key();
    if (stored->fingerprint != state.fingerprint) return refuse_changed_key(*stored);
    state.step = client_step::auth_none;
    return NET_CONNECT_PENDING;
}

// After a refusal, the next method the server offers that has not been tried.
net_connect_result next_login_method() {
    int methods = ssh_userauth_list(state.session.get(), nullptr);
    if ((methods & SSH_AUTH_METHOD_PASSWORD) && !state.tried_password) {
        state.step = client_step::auth_password;
        return NET_CONNECT_PENDING;
    }
    if ((methods & SSH_AUTH_METHOD_INTERACTIVE) && !state.tried_keyboard) {
        state.step = client_step::auth_keyboard;
        return NET_CONNECT_PENDING;
    }
    return failed("The server refused the user name or password (" + library_error() + ")");
}

net_connect_result login_result(int rc) {
    switch (rc) {
        case SSH_AUTH_AGAIN:
            return NET_CONNECT_PENDING;
        case SSH_AUTH_SUCCESS:
            state.step = client_step::open_channel;
            return NET_CONNECT_PENDING;
        case SSH_AUTH_DENIED:
        case SSH_AUTH_PARTIAL:
            return next_login_method();
        default:
            return failed(library_error());
    }
}

net_connect_result answer_keyboard_prompts() {
    int rc = ssh_userauth_kbdint(state.session.get(), nullptr, nullptr);
    if (rc != SSH_AUTH_INFO) {
        if (rc != SSH_AUTH_AGAIN) state.tried_keyboard = true;
        return login_result(rc);
    }
    // Every question the server asks is answered with the stored password; a server that keeps
    // asking is refused after a few rounds.
    if (++state.keyboard_rounds > 8) {
        state.tried_keyboard = true;
        return next_login_method();
    }
    int prompts = ssh_userauth_kbdint_getnprompts(state.session.get());
    for (int i = 0; i < prompts; ++i)
        ssh_userauth_kbdint_setanswer(state.session.get(), static_cast<unsigned>(i), state.password.c_str());
    return NET_CONNECT_PENDING;
}

// A channel request either has its answer (`rc`), which moves on to `next`, or still waits for it.
net_connect_result channel_request(int rc, client_step next, bool refusal_fails) {
    if (rc == SSH_AGAIN) return NET_CONNECT_PENDING;
    if (rc != SSH_OK && refusal_fails) return failed(library_error());
    state.step = next;
    if (next == client_step::done) return NET_CONNECT_UP;
    return NET_CONNECT_PENDING;
}

net_connect_result take_step() {
    ssh_session session = state.session.get();
    switch (state.step) {
        case client_step::key_exchange: {
            int rc = ssh_connect(session);
            if (rc == SSH_AGAIN) return NET_CONNECT_PENDING;
            if (rc != SSH_OK) return failed(library_error());
            state.step = client_step::check_host_key;
            return NET_CONNECT_PENDING;
        }
        case client_step::check_host_key:
            return check_host_key();
        case client_step::auth_none:
            return login_result(ssh_userauth_none(session, nullptr));
        case client_step::auth_password: {
            int rc = ssh_userauth_password(session, nullptr, state.password.c_str());
            if (rc != SSH_AUTH_AGAIN) state.tried_password = true;
            return login_result(rc);
        }
        case client_step::auth_keyboard:
            return answer_keyboard_prompts();
        case client_step::open_channel: {
            if (!state.channel) state.channel.reset(ssh_channel_new(session));
            if (!state.channel) return failed(library_error());
            return channel_request(ssh_channel_open_session(state.channel.get()), client_step::request_pty,
                                   true);
        }
        case client_step::request_pty: {
            auto size = link_window();
            std::string term = link_terminal_type().substr(0, 31);
            int rc = ssh_channel_request_pty_size(state.channel.get(), term.c_str(), size.columns, size.rows);
            return channel_request(rc, client_step::request_lang, true);
        }
        case client_step::request_lang: {
            // Many servers accept no environment at all; the session goes on without LANG.
            std::string lang = link_terminal_lang().substr(0, 31);
            int rc = ssh_channel_request_env(state.channel.get(), "LANG", lang.c_str());
            return channel_request(rc, client_step::request_shell, false);
        }
        case client_step::request_shell:
            return channel_request(ssh_channel_request_shell(state.channel.get()), client_step::done, true);
        case client_step::done:
            return NET_CONNECT_UP;
    }
    return NET_CONNECT_FAILED;
}

void send_pending_resize() {
    if (!state.resize_pending || !state.channel) return;
    state.resize_pending = false;
    auto size = link_window();
    ssh_channel_change_pty_size(state.channel.get(), size.columns, size.rows);
}

// The library puts the socket back into blocking mode once it is connected, and then sends all it
// holds in one call: a peer that stops reading would hold that call, and the whole program, until it
// reads again. Without waiting, the call sends what fits and the library keeps the rest.
void never_wait_on_socket() {
    socket_t fd = ssh_get_fd(state.session.get());
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool set_option(ssh_options_e option, const void* value) {
    return ssh_options_set(state.session.get(), option, value) == SSH_OK;
}
}  // namespace

bool ssh_library_start() {
    if (ssh_init() == SSH_OK) return true;
    link_notice("Error initializing the SSH library");
    return false;
}

void ssh_library_end() {
    ssh_close();
    ssh_finalize();
}

bool ssh_setup_connection(int fd, const std::string& host, const std::string& port) {
    reset_state();
    state.host = host;
    state.port = port;
    state.user = utf8_encode(mv_status.remote_username);
    if (state.user.empty()) state.user = login_name();
    state.password = utf8_encode(mv_status.remote_password);
    state.session.reset(ssh_new());
    if (!state.session) {
        failed("The SSH library cannot start a session.");
        return false;
    }
    state.socket = session_socket(fd);
    socket_t own = state.socket.get();
    bool no = false;
    // The user's own SSH configuration, keys and known hosts stay untouched: the program keeps its own.
    bool configured =
        own >= 0 && set_option(SSH_OPTIONS_FD, &own) && set_option(SSH_OPTIONS_HOST, host.c_str()) &&
        set_option(SSH_OPTIONS_PORT_STR, port.c_str()) && set_option(SSH_OPTIONS_USER, state.user.c_str()) &&
        set_option(SSH_OPTIONS_PROCESS_CONFIG, &no) && set_option(SSH_OPTIONS_SSH_DIR, "/dev/null") &&
        set_option(SSH_OPTIONS_KNOWNHOSTS, "/dev/null") &&
        set_option(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    if (!configured) {
        failed(library_error());
        return false;
    }
    ssh_set_blocking(state.session.get(), 0);
    return true;
}

net_connect_result ssh_setup_step() {
    if (!state.session) return NET_CONNECT_FAILED;
    for (;;) {
        client_step before = state.step;
        net_connect_result result = take_step();
        if (result == NET_CONNECT_UP) never_wait_on_socket();
        if (result != NET_CONNECT_PENDING || state.step == before) return result;
    }
}

short ssh_setup_events() {
    if (!state.session) return 0;
    int flags = ssh_get_poll_flags(state.session.get());
    return static_cast<short>(POLLIN | ((flags & SSH_WRITE_PENDING) ? POLLOUT : 0));
}

ssize_t ssh_read(int fd, unsigned char* buffer, std::size_t count) {
    if (ssh_server_active()) return ssh_server_read(buffer, count);
    auto& stream = net_shared();
    if (!stream.read_buffer.empty()) {
        std::size_t n = std::min(count, stream.read_buffer.size());
        stream.read_buffer.copy(reinterpret_cast<char*>(buffer), n);
        stream.read_buffer.erase(0, n);
        return static_cast<ssize_t>(n);
    }
    if (stream.eof_seen || !state.channel) {
        net_set_connected(false);
        return 0;
    }
    send_pending_resize();
    int n = 0;
    for (int is_stderr : {0, 1}) {
        n = ssh_channel_read_nonblocking(state.channel.get(), buffer, static_cast<std::uint32_t>(count),
                                         is_stderr);
        if (n != 0) break;
    }
    bool closed =
        n == SSH_EOF ||
        (n == 0 && (ssh_channel_is_eof(state.channel.get()) || ssh_channel_is_closed(state.channel.get())));
    if (closed || net_close_overdue()) {
        if (mv_program_state != MV_STATE_HOST) stream.read_buffer = "Connection closed.\r\n";
        stream.eof_seen = true;
        state.maybe_readable = true;
        net_set_errno(EAGAIN);
        return -1;
    }
    if (n < 0) {
        net_set_errno(EIO);
        return -1;
    }
    state.maybe_readable =
        static_cast<std::size_t>(n) == count || ssh_channel_poll(state.channel.get(), 0) > 0;
    if (n == 0) {
        net_set_errno(EAGAIN);
        return -1;
    }
    return n;
}

ssize_t ssh_write(int fd, const unsigned char* bytes, std::size_t count) {
    if (ssh_server_active()) return ssh_server_write(bytes, count);
    if (!state.channel) {
        net_set_errno(EIO);
        return -1;
    }
    send_pending_resize();
    // The library keeps what the socket does not take. It is given more only while the socket has room
    // once the library has sent what it kept: the rest waits with the connection, which bounds what a
    // peer that stops reading is owed.
    ssh_blocking_flush(state.session.get(), 0);
    pollfd room{ssh_get_fd(state.session.get()), POLLOUT, 0};
    if (::poll(&room, 1, 0) != 1 || !(room.revents & POLLOUT)) {
        net_set_errno(EAGAIN);
        return -1;
    }
    std::uint32_t window = ssh_channel_window_size(state.channel.get());
    std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::size_t>({count, window, largest_write}));
    int n = chunk ? ssh_channel_write(state.channel.get(), bytes, chunk) : 0;
    if (n < 0) {
        net_set_errno(EIO);
        return -1;
    }
    ssh_blocking_flush(state.session.get(), 0);
    if (n == 0) {
        net_set_errno(EAGAIN);
        return -1;
    }
    return n;
}

// A caller's bytes that the server session took in while writing are read at once, not at the next
// quarter-second poll.
bool ssh_maybe_readable() {
    return state.maybe_readable || ssh_server_input_waiting();
}

void ssh_close() {
    ssh_server_close();
    if (state.channel) ssh_channel_close(state.channel.get());
    reset_state();
}

bool ssh_session_open() {
    return static_cast<bool>(state.session) || ssh_server_active();
}

void ssh_resize_screen(int rows, int columns) {
    state.resize_pending = true;
}

std::string ssh_server_fingerprint() {
    if (state.fingerprint.empty()) return "UNKNOWN";
    return format_fingerprint(state.fingerprint);
}
