// Plays a caller of host mode on a real TCP connection, with the main loop's handling of the bytes in
// between: whatever the caller types, nothing but the login answers before the right password, and
// nothing the caller does writes outside the host directory.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"

#include "app/main_loop.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "host/host.h"
#include "link/connection.h"
#include "link/net.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "terminal/transfer_window.h"
#include "transfer/transfer.h"

namespace {
namespace fs = std::filesystem;

constexpr const char* password = "sesame";
constexpr const char* messages = ".\nalice\nbob\nfirst message\n.\nbob\nalice\n..dotted\nsecond\n";

struct host_setup {
    fs::path root, directory;
    unique_fd keyboard;
    host_type type = MV_HOST_MODE_SOCKET;
    int port = 0;
};

void start_host(host_setup& setup, host_type type) {
    if (mv_host_active) host_stop();
    setup.type = type;
    mv_program_state = MV_STATE_HOST;
    host_start(type, "NEXT");
    if (!mv_host_active) fuzz_fail("host mode did not start");
    std::string where = net_listen_string();
    setup.port = std::stoi(where.substr(where.rfind(':') + 1));
}

host_setup& setup() {
    static host_setup setup = [] {
        std::setlocale(LC_ALL, "C.UTF-8");
        host_setup made;
        made.root = make_fuzz_directory("fuzz-host");
        made.directory = made.root / "host";
        fs::create_directory(made.directory);
        int keys[2];
        if (::pipe(keys) != 0) std::abort();
        ::close(keys[1]);
        made.keyboard.reset(keys[0]);
        reset_status();
        mv_status.sound = false;
        mv_keyboard_fd = made.keyboard.get();
        set_option_value(MV_OPTION_HOST_MODE_DIR, made.directory.string());
        set_option_value(MV_OPTION_HOST_USERNAME, "guest");
        set_option_value(MV_OPTION_HOST_PASSWORD, password);
        return made;
    }();
    static const int cleaned = std::atexit([] {
        if (mv_host_active) host_stop();
        fs::remove_all(setup.root);
    });
    (void)cleaned;
    return setup;
}

// Puts the host directory back as every call expects it: the message base and a file to download.
void reset_directory(const host_setup& setup) {
    for (const auto& entry : fs::directory_iterator(setup.directory)) fs::remove_all(entry.path());
    std::ofstream(setup.directory / "messages.txt") << messages;
    std::ofstream(setup.directory / "a") << std::string(2000, 'a');
}

void check_directory(const host_setup& setup) {
    for (const auto& entry : fs::directory_iterator(setup.root))
        if (entry.path() != setup.directory)
            fuzz_fail("written outside the host directory: " + entry.path().string());
    for (const auto& entry : fs::directory_iterator(setup.directory))
        if (!entry.is_regular_file() || entry.is_symlink())
            fuzz_fail("not a plain file: " + entry.path().string());
}

bool in_transfer() {
    return mv_program_state == MV_STATE_DOWNLOAD || mv_program_state == MV_STATE_UPLOAD ||
           mv_program_state == MV_STATE_UPLOAD_BATCH;
}

// One pass of the main loop without its wait: the transfer window (which goes back to host mode a
// while after a transfer ends), the connection's readiness, then its bytes handled.
void pass() {
    if (in_transfer()) {
        mv_screen_dirty = false;
        protocol_transfer_refresh();
    }
    short ready = 0;
    if (int fd = connection_descriptor(); fd >= 0) {
        pollfd watched{fd, POLLIN | POLLPRI, 0};
        if (::poll(&watched, 1, 0) > 0) ready = watched.revents;
    }
    note_connection_ready(ready);
    process_incoming_data();
}

unique_fd dial(int port) {
    unique_fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The fuzzer's own timer may interrupt the call, which then goes on by itself.
        if (errno != EINTR) fuzz_fail(std::string("cannot call: ") + std::strerror(errno));
        pollfd done{fd.get(), POLLOUT, 0};
        while (::poll(&done, 1, -1) < 0 && errno == EINTR) {
        }
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) fuzz_fail(std::string("cannot call: ") + std::strerror(error));
    }
    // The caller's end is reset when it goes, so that a hundred thousand calls leave no socket waiting
    // out its time and the machine's ports do not run out.
    linger reset{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    return fd;
}

void hear(int fd, std::string& heard) {
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;) heard.append(chunk, n);
}
}  // namespace

// The first byte chooses a raw socket or a telnet server, and whether the caller logs in first; then each
// record is a length byte (0 lets the clock jump half a minute) and that many bytes typed by the caller.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    auto& host = setup();
    host_type type = data[0] & 1 ? MV_HOST_MODE_TELNETD : MV_HOST_MODE_SOCKET;
    if (!mv_host_active || host.type != type) start_host(host, type);
    reset_directory(host);
    clock_freeze(1700000000LL * 1000000);
    unique_fd caller = dial(host.port);
    std::string heard, typed;
    for (int i = 0; i < 20 && heard.find("login: ") == std::string::npos; ++i) {
        // A caller refused just now, in the run before, keeps the host waiting a moment before it asks.
        if (i == 10) clock_advance(2 * 1000000LL);
        pass();
        hear(caller.get(), heard);
    }
    if (heard.find("login: ") == std::string::npos)
        fuzz_fail("no login prompt: state " + std::to_string(mv_program_state) + ", host " +
                  std::to_string(host_current_state()) + (mv_status.online ? ", online" : "") +
                  (host_online() ? ", call" : "") + (transfer_running() ? ", transfer" : ""));
    if (data[0] & 2) {
        // Logged in first, so that the fuzzer spends its time on the menus behind the login.
        for (std::string_view line : {"guest\r\n", "sesame\r\n"}) {
            ::send(caller.get(), line.data(), line.size(), MSG_NOSIGNAL);
            for (int i = 0; i < 4; ++i) pass();
        }
        typed = password;
        if (host_current_state() != HOST_MAIN_MENU) fuzz_fail("the right password did not log in");
    }

    std::size_t at = 1;
    while (at < size && mv_host_active) {
        std::size_t length = data[at++];
        if (length == 0) clock_advance(30 * 1000000LL);
        length = std::min(length, size - at);
        ssize_t sent = 0;
        while (length && (sent = ::send(caller.get(), data + at, length, MSG_NOSIGNAL)) < 0 &&
               errno == EINTR) {
        }
        if (sent < 0) break;
        typed.append(reinterpret_cast<const char*>(data + at), length);
        at += length;
        for (int i = 0; i < 4; ++i) pass();
        hear(caller.get(), heard);
        if (typed.find(password) != std::string::npos) continue;
        // What is heard proves little, as the caller's keys are echoed; the state says where the call is.
        host_state state = host_current_state();
        if (state >= HOST_MAIN_MENU && state != HOST_GOODBYE) fuzz_fail("a menu before the login");
    }
    // The sysop cancels; what the caller still sends is taken off the line before time moves on, as the
    // main loop does every few milliseconds.
    for (int i = 0; i < 4 && in_transfer(); ++i) {
        if (transfer_running()) cancel_file_transfer();
        pass();
        clock_advance(2 * 1000000LL);
        pass();
    }
    if (mv_program_state != MV_STATE_HOST) fuzz_fail("host mode did not come back after a transfer");
    if (host_online()) host_hangup("");
    caller.reset();
    for (int i = 0; i < 2; ++i) pass();
    clock_thaw();
    check_directory(host);
    return 0;
}
