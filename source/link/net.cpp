/*
 * Runs one TCP connection at a time as a state machine held in the global `state`.
 * net_connect_start begins a name lookup, and repeated calls of net_connect_finish carry the dial
 * through connecting and, for SSH, the handshake, until it is up or has failed. net_accept reaches
 * the same end state from the listening socket. After that, readers and writers share the
 * net_stream, net_close half-closes and net_release drops everything. `state` has no lock: the
 * resolver's thread touches only its lookup record, and the rest belongs on one thread.
 */
#include "link/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <random>

#include "core/status.h"
#include "link/outside.h"
#include "link/rlogin.h"
#include "link/ssh.h"
#include "link/telnet.h"
#include "platform/clock.h"
#include "platform/descriptor.h"

namespace {
// The peer has this long to close after our half-close before the readers report the end for it.
constexpr std::int64_t close_grace_microseconds = 3'000'000;

// A name lookup runs on the resolver's own thread and signals its end on an event descriptor. The
// record is shared with that thread, so a dial that is given up while the lookup runs leaves nothing
// behind for the thread to write into.
struct lookup {
    // The request holds pointers into `host`, `port` and `hints`, so these must neither change nor
    // move while the lookup runs.
    std::string host, port;
    addrinfo hints{};
    gaicb request{};
    unique_fd done;
    ~lookup() {
        if (request.ar_result) ::freeaddrinfo(request.ar_result);
    }
};

// Runs on the resolver's thread with its own heap-allocated share of the record. The write wakes
// whoever polls the duplicate of `done` in state.socket. The share is deleted last, because `done`
// belongs to the record; if the dial was given up meanwhile, this delete frees the record and its
// address list.
void lookup_finished(sigval value) {
    auto* owner = static_cast<std::shared_ptr<lookup>*>(value.sival_ptr);
    std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write((*owner)->done.get(), &one, sizeof one);
    delete owner;
}

enum class phase { idle, looking_up, connecting, handshake, up };

struct net_state {
    net_stream stream;
    unique_fd socket;
    phase step = phase::idle;
    // Separate from `step`: when a reader meets the end of the connection this turns false, while
    // `step` stays up until forget_connection runs.
    bool connected = false;
    std::string host, port;
    std::int64_t give_up_at = 0;  // microseconds on the clock
    std::shared_ptr<lookup> pending_lookup;
    // Points into the list owned by pending_lookup, so whoever resets that record must clear this
    // too.
    const addrinfo* next_address = nullptr;
    int last_error = 0;

    bool closing = false;
    std::int64_t closing_since = 0;

    unique_fd listen_socket;
    std::string listen_text;
    std::string peer_address, peer_port;
};
net_state state;

// The numeric host and port texts of a socket address.
struct numeric_address {
    std::string host, port;
};
numeric_address numeric(const void* address, socklen_t length) {
    char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
    ::getnameinfo(static_cast<const sockaddr*>(address), length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    return {host, service};
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Replaces the descriptor that callers hold by `fd`, so that its number stays the connection's
// descriptor from the lookup to the end.
void adopt(unique_fd fd) {
    // During a dial state.socket is already held, so dup3 makes its number name the new socket and
    // closes what it named before: first the event descriptor's duplicate, later the socket of a
    // failed attempt. O_CLOEXEC is given again because a duplicate does not inherit it, while
    // O_NONBLOCK comes along with the socket.
    if (!state.socket) {
        state.socket = std::move(fd);
        return;
    }
    ::dup3(fd.get(), state.socket.get(), O_CLOEXEC);
}

// Ends a dial and returns to idle before link_dial_failed is called. An empty text skips the
// message, as the SSH steps do. Callers build the text first, so the closes here cannot disturb
// the errno it came from.
void fail(const std::string& text) {
    if (!text.empty()) link_dial_message("Error: " + text);
    state.socket.reset();
    state.pending_lookup.reset();
    state.next_address = nullptr;
    state.step = phase::idle;
    link_dial_failed();
}

// Drops every trace of the connection being opened or of the last one.
void forget_connection() {
    // SSH goes first, while the socket it was set up on is still open. Clearing the output keeps
    // bytes owed to the old peer from reaching the next one.
    ssh_close();
    state.stream.output.clear();
    state.socket.reset();
    state.pending_lookup.reset();
    state.next_address = nullptr;
    state.step = phase::idle;
    state.connected = false;
    state.closing = false;
}

// An rlogin server believes the user name only from a privileged source port.
bool bind_privileged_port(int fd, int family) {
    // Tries the 512 ports from 1023 down to 512 and takes the first that binds; a bind error of
    // any kind just moves on. The address part stays zero, which leaves the choice of local
    // address to the system.
    for (int port = 1023; port >= 512; --port) {
        sockaddr_storage local{};
        socklen_t length;
        if (family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&local);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(static_cast<std::uint16_t>(port));
            length = sizeof *in6;
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&local);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(static_cast<std::uint16_t>(port));
            length = sizeof *in4;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), length) == 0) return true;
    }
    return false;
}

// Starts a connect to the next address of the host; false when none is left.
bool connect_next_address() {
    while (state.next_address) {
        const addrinfo* address = state.next_address;
        // Moved on before the attempt, so that `continue`, or a later call after a refused
        // connect, takes the following address. With A, B and C, where A gets no socket and B
        // starts, the call returns true and leaves C for finish_connect.
        state.next_address = address->ai_next;
        unique_fd fd(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                              address->ai_protocol));
        if (!fd) {
            state.last_error = errno;
            continue;
        }
        if (mv_status.method == MV_DIAL_METHOD_RLOGIN &&
            !bind_privileged_port(fd.get(), address->ai_family)) {
            link_notice(
                "Rlogin was unable to bind to a local privileged port.  Consider\n"
                "setting use_external_rlogin=true in mivro configuration file.");
            state.last_error = EACCES;
            // Dropping the rest of the list ends the dial here, so the notice is shown once and
            // not for each address.
            state.next_address = nullptr;
            return false;
        }
        link_dial_message("Connecting to " + state.host + " port " + state.port + "...");
        // A non-blocking connect normally gives EINPROGRESS. One that succeeds at once takes the
        // same path, and finish_connect then finds the socket writable.
        if (::connect(fd.get(), address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS) {
            state.last_error = errno;
            continue;
        }
        adopt(std::move(fd));
        state.step = phase::connecting;
        return true;
    }
    return false;
}

void start_session_texts() {
    // Old end flags, stage, unread text and owed bytes all go together, so anything meant for the
    // new peer must be queued after this.
    state.stream = {};
    reset_telnet_options();
    state.closing = false;
}

net_connect_result connection_is_up() {
    start_session_texts();
    state.stream.read_buffer = "Connected to " + state.peer_address + ":" + state.peer_port + "...\r\n";
    state.connected = true;
    state.step = phase::up;
    if (mv_status.method == MV_DIAL_METHOD_RLOGIN) {
        // Has to follow start_session_texts, which would wipe both the queued login and the stage.
        rlogin_send_login(state.socket.get());
        state.stream.stage = NET_STAGE_RLOGIN_LOGIN_SENT;
    }
    state.pending_lookup.reset();
    state.next_address = nullptr;
    link_dial_success();
    return NET_CONNECT_UP;
}

// The event descriptor is never read and so stays readable: a PENDING given while the thread still
// holds its share only makes the caller's next poll return at once.
net_connect_result finish_lookup() {
    // The answer is taken only once the resolver's thread has let go of the record: one taken as soon
    // as it is there would leave that thread still at work on a dial that has moved on, holding its
    // descriptor, and perhaps cut off mid-way by the program's end.
    if (state.pending_lookup.use_count() > 1) return NET_CONNECT_PENDING;
    std::atomic_thread_fence(std::memory_order_acquire);  // what that thread wrote is seen whole
    auto& request = state.pending_lookup->request;
    int rc = ::gai_error(&request);
    if (rc == EAI_INPROGRESS) return NET_CONNECT_PENDING;
    if (rc != 0) {
        fail(rc == EAI_SYSTEM ? net_error_string(errno) : std::string(::gai_strerror(rc)) + ".");
        return NET_CONNECT_FAILED;
    }
    state.next_address = request.ar_result;
    if (!connect_next_address()) {
        fail(net_error_string(state.last_error));
        return NET_CONNECT_FAILED;
    }
    return NET_CONNECT_PENDING;
}

net_connect_result finish_connect() {
    int fd = state.socket.get();
    pollfd ready{fd, POLLOUT, 0};
    // The zero timeout asks without waiting. A ready socket means that the attempt has ended, and
    // SO_ERROR tells how, with 0 for success.
    if (::poll(&ready, 1, 0) == 0) return NET_CONNECT_PENDING;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
        state.last_error = error;
        // The next address gets its socket under the same descriptor number, so the caller goes on
        // waiting on the one it has.
        if (connect_next_address()) return NET_CONNECT_PENDING;
        fail(net_error_string(error));
        return NET_CONNECT_FAILED;
    }
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length);
    auto [peer_host, peer_port] = numeric(&peer, peer_length);
    state.peer_address = peer_host;
    state.peer_port = peer_port;
    // Turns off Nagle's algorithm, so that single keystrokes are not held back to be joined with
    // later ones.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (mv_status.method != MV_DIAL_METHOD_SSH) return connection_is_up();
    if (!ssh_setup_connection(fd, state.host, state.port)) {
        fail("");
        return NET_CONNECT_FAILED;
    }
    state.step = phase::handshake;
    return NET_CONNECT_PENDING;
}

net_connect_result finish_handshake() {
    switch (ssh_setup_step()) {
        case NET_CONNECT_UP:
            return connection_is_up();
        case NET_CONNECT_FAILED:
            fail("");
            return NET_CONNECT_FAILED;
        default:
            return NET_CONNECT_PENDING;
    }
}
}  // namespace

net_stream& net_shared() {
    return state.stream;
}

int net_errno() {
    // This is the calling thread's plain errno, so it must be read before another call can change
    // it.
    return errno;
}
void net_set_errno(int code) {
    errno = code;
}

std::string net_error_string(int code) {
    if (code == 0) return "No error.";
    const char* name = ::strerrorname_np(code);
    if (!name) return "Unknown error.";
    return std::string(name) + ": " + std::strerror(code) + ".";
}

int net_connect_start(const std::string& host, const std::string& port, std::int64_t give_up_seconds) {
    // A lookup still running for an earlier dial keeps its own share of its record, so it cannot
    // touch the new one.
    forget_connection();
    state.host = host;
    state.port = port;
    // One deadline covers the whole dial: 60 seconds become 60'000'000 microseconds from now,
    // however many addresses are tried.
    state.give_up_at = clock_microseconds() + give_up_seconds * 1'000'000;
    link_dial_message("Looking up IP address for " + host + " port " + port + "...");

    auto request = std::make_shared<lookup>();
    request->host = host;
    request->port = port;
    request->hints.ai_family = AF_UNSPEC;
    request->hints.ai_socktype = SOCK_STREAM;
    request->hints.ai_flags = AI_CANONNAME;
    request->request.ar_name = request->host.c_str();
    request->request.ar_service = request->port.c_str();
    request->request.ar_request = &request->hints;
    request->done.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // The caller waits on a duplicate, so that adopt can replace that number with a socket while
    // `done` stays the descriptor the thread writes to.
    unique_fd waiting(request->done ? ::fcntl(request->done.get(), F_DUPFD_CLOEXEC, 0) : -1);
    if (!waiting) {
        fail(net_error_string(errno));
        return -1;
    }
    sigevent notify{};
    notify.sigev_notify = SIGEV_THREAD;
    notify.sigev_notify_function = lookup_finished;
    // The thread's share lives on the heap because sival_ptr carries only a raw pointer and must
    // outlive this function. lookup_finished deletes it; if getaddrinfo_a refuses the request, no
    // notification comes and it is deleted below.
    auto* thread_share = new std::shared_ptr<lookup>(request);
    notify.sigev_value.sival_ptr = thread_share;
    gaicb* list[] = {&request->request};
    if (int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, &notify); rc != 0) {
        delete thread_share;
        fail(rc == EAI_SYSTEM ? net_error_string(errno) : std::string(::gai_strerror(rc)) + ".");
        return -1;
    }
    state.pending_lookup = request;
    state.socket = std::move(waiting);
    state.step = phase::looking_up;
    return state.socket.get();
}

net_connect_result net_connect_finish() {
    if (state.step == phase::up) return NET_CONNECT_UP;
    if (state.step == phase::idle) return NET_CONNECT_FAILED;
    // Checked before the step, so a connect that completes after the deadline still counts as
    // timed out.
    if (clock_microseconds() >= state.give_up_at) {
        ssh_close();
        fail(net_error_string(ETIMEDOUT));
        return NET_CONNECT_FAILED;
    }
    switch (state.step) {
        case phase::looking_up:
            return finish_lookup();
        case phase::connecting:
            return finish_connect();
        default:
            return finish_handshake();
    }
}

short net_connect_events() {
    switch (state.step) {
        case phase::looking_up:
            return POLLIN;
        case phase::connecting:
            return POLLOUT;
        case phase::handshake:
            return ssh_setup_events();
        default:
            return 0;
    }
}

int net_listen(const std::string& port) {
    // The old listener goes first, as it could hold the very port asked for.
    net_listen_close();
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    bool next = port == "NEXT";
    addrinfo* list = nullptr;
    // getaddrinfo needs some valid port to build the addresses; for NEXT it is overwritten before
    // each bind.
    if (int rc = ::getaddrinfo(nullptr, next ? "65535" : port.c_str(), &hints, &list); rc != 0) {
        link_notice("Error converting port string " + port + " to socket: " + ::gai_strerror(rc));
        return -1;
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(list, ::freeaddrinfo);
    std::mt19937 random(std::random_device{}());
    unique_fd bound;
    int bind_error = 0;
    for (const addrinfo* address = list; address && !bound; address = address->ai_next) {
        unique_fd fd(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
        if (!fd) continue;
        int on = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage where{};
        std::memcpy(&where, address->ai_addr, address->ai_addrlen);
        // Only NEXT with EADDRINUSE goes round again, with a fresh port. A fixed port gets one
        // bind for each address.
        for (int tries = 0; tries < 1000; ++tries) {
            if (next) {
                // The remainder is 0 to 63486, so the port is 2048 to 65534.
                auto chosen = static_cast<std::uint16_t>(2048 + random() % 63487);
                if (where.ss_family == AF_INET6)
                    reinterpret_cast<sockaddr_in6*>(&where)->sin6_port = htons(chosen);
                else
                    reinterpret_cast<sockaddr_in*>(&where)->sin_port = htons(chosen);
            }
            if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&where), address->ai_addrlen) == 0) {
                bound = std::move(fd);
                break;
            }
            bind_error = errno;
            if (!next || bind_error != EADDRINUSE) break;
        }
    }
    if (!bound) {
        link_notice("Error bind()'ing to port " + port + ": " + net_error_string(bind_error));
        return -1;
    }
    // Reads the address back from the system, since the port chosen for NEXT is not kept outside
    // the loop.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(bound.get(), reinterpret_cast<sockaddr*>(&local), &length);
    auto [local_host, local_port] = numeric(&local, length);
    if (::listen(bound.get(), 5) != 0) {
        link_notice("Error listen()'ing on port " + local_port + ": " + net_error_string(errno));
        return -1;
    }
    // A caller can vanish between the poll and accept4; a blocking socket would then wait for the
    // next one.
    set_nonblocking(bound.get());
    state.listen_text = "[" + local_host + "]:" + local_port;
    state.listen_socket = std::move(bound);
    return state.listen_socket.get();
}

bool net_accept_poll() {
    if (!state.listen_socket) return false;
    pollfd ready{state.listen_socket.get(), POLLIN, 0};
    int count = ::poll(&ready, 1, 0);
    if (count < 0 && errno != EINTR) {
        link_timed_notice("Error in select() on listening socket: " + net_error_string(errno), 3);
        return false;
    }
    return count > 0;
}

int net_accept(bool ssh_server) {
    if (!net_accept_poll()) return -1;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    unique_fd fd(::accept4(state.listen_socket.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) {
        if (errno != EAGAIN) link_timed_notice("Error in accept(): " + net_error_string(errno), 3);
        return -1;
    }
    // The previous connection is dropped only now, so a failed accept leaves it alone.
    forget_connection();
    auto [peer_host, peer_port] = numeric(&peer, length);
    state.peer_address = peer_host;
    state.peer_port = peer_port;
    int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    state.socket = std::move(fd);
    start_session_texts();
    state.connected = true;
    state.step = phase::up;
    if (ssh_server && ssh_accept(state.socket.get()) < 0) {
        state.socket.reset();
        state.connected = false;
        state.step = phase::idle;
        return -1;
    }
    return state.socket.get();
}

void net_close() {
    if (state.step != phase::up) {
        forget_connection();
        return;
    }
    // A second call does nothing, so it cannot restart the grace period.
    if (!state.connected || state.closing) return;
    // net_accept starts SSH by its argument and not by the dial method, so an open session is
    // checked for as well. This comes before the half-close, after which the socket can send
    // nothing more.
    if (mv_status.method == MV_DIAL_METHOD_SSH || ssh_session_open()) ssh_close();
    ::shutdown(state.socket.get(), SHUT_WR);
    state.closing = true;
    state.closing_since = clock_microseconds();
}

void net_release() {
    forget_connection();
}

void net_listen_close() {
    state.listen_socket.reset();
    state.listen_text.clear();
}

int net_socket() {
    return state.socket.get();
}
bool net_is_connected() {
    return state.connected;
}
void net_set_connected(bool connected) {
    state.connected = connected;
}
bool net_connect_pending() {
    return state.step != phase::idle && state.step != phase::up;
}
bool net_is_listening() {
    return static_cast<bool>(state.listen_socket);
}
bool net_close_overdue() {
    // With closing_since at 10'000'000 this turns true at 13'000'000.
    return state.closing && clock_microseconds() - state.closing_since >= close_grace_microseconds;
}
std::string net_listen_string() {
    return state.listen_text;
}
std::string net_ip_address() {
    return state.connected ? state.peer_address : "Unknown";
}
std::string net_port() {
    return state.connected ? state.peer_port : "Unknown";
}

void net_queue(std::string_view bytes) {
    state.stream.output += bytes;
}

bool net_flush(int fd) {
    auto& output = state.stream.output;
    std::size_t sent_all = 0;
    bool failed = false;
    while (sent_all < output.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error; otherwise SIGPIPE would
        // by default end the program.
        ssize_t sent = ::send(fd, output.data() + sent_all, output.size() - sent_all, MSG_NOSIGNAL);
        if (sent > 0) {
            sent_all += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        failed = sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
        break;
    }
    // Only what was sent is removed, even after an error. If 100 bytes are queued and the socket
    // takes 60 before EAGAIN, 40 stay for the next call and the result is true.
    output.erase(0, sent_all);
    return !failed;
}

ssize_t socket_read(int fd, unsigned char* buffer, std::size_t count) {
    if (net_close_overdue()) {
        state.connected = false;
        return 0;
    }
    ssize_t n = ::recv(fd, buffer, count, 0);
    // `count` must not be 0, since recv would then give 0 and look like the end of the connection.
    if (n == 0) state.connected = false;
    return n;
}

ssize_t socket_write(int fd, const unsigned char* bytes, std::size_t count) {
    // May take fewer bytes than asked, and the rest is not queued here.
    return ::send(fd, bytes, count, MSG_NOSIGNAL);
}
