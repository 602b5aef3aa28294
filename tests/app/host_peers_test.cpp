// Host mode answering the real telnet and OpenSSH clients, which log in twice in a row, also after
// callers who only made noise.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/main_loop.h"
#include "core/common.h"
#include "core/keys.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "host/host.h"
#include "host_fixture.h"
#include "link/connection.h"
#include "link/net.h"
#include "link/ssh.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/signals.h"
#include "support/scratch.h"
#include "support/servers.h"
#include "support/tmux.h"

namespace {
// Host mode listening, its main loop run on a thread of its own while the test drives a client.
struct running_host {
    host_fixture listening;
    std::atomic<bool> stop = false;
    std::thread loop{[this] {
        while (!stop) data_handler();
    }};

    explicit running_host(host_type type) : listening(type) {}
    ~running_host() {
        stop = true;
        loop.join();
    }
};

// Logs in, reads the menu, and says goodbye: the client sees the host close the call.
void log_in_and_leave(tmux_session& client) {
    ASSERT_TRUE(client.wait_for("login:")) << client.screen_text();
    client.type("guest");
    client.press("Enter");
    ASSERT_TRUE(client.wait_for("Password:")) << client.screen_text();
    client.type("sesame");
    client.press("Enter");
    ASSERT_TRUE(client.wait_for("Mivro Host Main Menu")) << client.screen_text();
    // A message written and read back shows that each of the client's line ends ends one line.
    client.type("e");
    ASSERT_TRUE(client.wait_for("From:")) << client.screen_text();
    for (const char* line : {"Ann", "All", "Hello from the client", "."}) {
        client.type(line);
        client.press("Enter");
    }
    ASSERT_TRUE(client.wait_for("S)ave This Message")) << client.screen_text();
    client.type("s");
    client.type("r");
    ASSERT_TRUE(client.wait_for("P)revious")) << client.screen_text();
    EXPECT_TRUE(client.wait_for("From: Ann")) << client.screen_text();
    EXPECT_TRUE(client.wait_for("To:   All")) << client.screen_text();
    client.type("qf");
    ASSERT_TRUE(client.wait_for("Files in host directory:")) << client.screen_text();
    client.type("g");
    ASSERT_TRUE(client.wait_for("Goodbye!")) << client.screen_text();
}
}  // namespace

TEST(HostPeers, TheTelnetClientLogsInTwiceInARow) {
    if (!in_private_network()) return;
    running_host host(MV_HOST_MODE_TELNETD);
    for (int call = 0; call < 2; ++call) {
        tmux_session client({"telnet", "127.0.0.1", std::to_string(host.listening.port)});
        log_in_and_leave(client);
        EXPECT_TRUE(client.wait_exit().has_value()) << "the call stayed open: " << client.screen_text();
    }
}

namespace {
// A server key in a preferences directory of the test's own, being made in the background; with
// `wait`, ready.
struct ssh_host_key {
    scratch_directory prefs;
    explicit ssh_host_key(bool wait = true) {
        mv_prefs_dir = prefs.path;
        set_option_value(MV_OPTION_SERVER_KEY_PASSWORD, "lanterns");
        ssh_create_server_key();
        for (int i = 0; wait && i < 1200 && !ssh_server_key_ready(); ++i) std::this_thread::sleep_for(50ms);
    }
};

// OpenSSH's client; its known hosts file lives in `known`, so that a second call checks the key the
// first one stored.
std::unique_ptr<tmux_session> ssh_client(int port, const scratch_directory& known) {
    std::string known_hosts = "UserKnownHostsFile=" + (known.path / "known_hosts").string();
    return std::make_unique<tmux_session>(std::vector<std::string>{
        "ssh", "-F", "/dev/null", "-o", "StrictHostKeyChecking=accept-new", "-o", known_hosts, "-o",
        "GlobalKnownHostsFile=/dev/null", "-o", "PubkeyAuthentication=no", "-o",
        "PreferredAuthentications=password", "-p", std::to_string(port), "caller@127.0.0.1"});
}

// The SSH layer takes any password: host mode's own login is the one that counts.
void ssh_log_in_and_leave(tmux_session& client) {
    ASSERT_TRUE(client.wait_for("password:", 60s)) << client.screen_text();
    client.type("anything");
    client.press("Enter");
    log_in_and_leave(client);
}

// Connects, sends `bytes` and hangs up.
void noise_caller(int port, const std::string& bytes) {
    unique_fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    pollfd answer{fd.get(), POLLIN, 0};
    ::poll(&answer, 1, 200);  // the host may or may not answer before the caller is gone
}

std::string noise(std::size_t size, unsigned seed) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>((i * 7919 + seed) % 256));
    return bytes;
}
}  // namespace

TEST(HostPeers, TheSshClientLogsInTwiceInARow) {
    if (!in_private_network()) return;
    ssh_host_key key(false);  // the first caller comes while the key is made, and waits for it
    scratch_directory known;
    running_host host(MV_HOST_MODE_SSHD);
    for (int call = 0; call < 2; ++call) {
        auto client = ssh_client(host.listening.port, known);
        ssh_log_in_and_leave(*client);
        EXPECT_TRUE(client->wait_exit().has_value()) << "the call stayed open: " << client->screen_text();
    }
}

TEST(HostPeers, CallersWhoOnlyMakeNoiseLeaveTheTelnetAndSshHostsForTheRealClients) {
    if (!in_private_network()) return;
    ssh_host_key key;
    scratch_directory known;
    const std::string noises[] = {
        "",
        noise(5000, 13),
        "\xff\xfa\x18" + noise(3000, 7),  // a sub-negotiation that never ends
        "SSH-2.0-caller\r\n" + noise(3000, 3),
        std::string(100000, '\xff'),
    };
    for (host_type type : {MV_HOST_MODE_TELNETD, MV_HOST_MODE_SSHD}) {
        SCOPED_TRACE(type);
        running_host host(type);
        for (const auto& bytes : noises) noise_caller(host.listening.port, bytes);
        if (type == MV_HOST_MODE_SSHD) {
            auto client = ssh_client(host.listening.port, known);
            ssh_log_in_and_leave(*client);
        } else {
            tmux_session client({"telnet", "127.0.0.1", std::to_string(host.listening.port)});
            log_in_and_leave(client);
        }
    }
}

TEST(HostPeers, AnSshCallerWhoTypesWithoutEndAndNeverReadsCannotHoldTheHost) {
    if (!in_private_network()) return;
    ssh_host_key key;
    host_fixture host(MV_HOST_MODE_SSHD);
    scratch_directory client;
    std::string typing;
    while (typing.size() < 2'000'000) typing += "x\r";  // each line brings a prompt back
    std::ofstream(client.path / "input", std::ios::binary) << typing;
    // What the client shows goes into a pipe that nobody reads: once it is full, the client takes no
    // more from the host.
    auto shown = client.path / "shown";
    ASSERT_EQ(::mkfifo(shown.c_str(), 0600), 0);
    unique_fd unread(::open(shown.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    for (const auto& [how, end] : call_endings) {
        SCOPED_TRACE(how);
        peer_process ssh = ssh_caller(client.path, host.port, shown, client.path / "input");
        // The session's handshake is polled by the clock, which runs until the host holds its reads.
        for (int pass = 0; pass < 3000 && !(host_online() && connection_reads_held()); ++pass) data_handler();
        ASSERT_TRUE(host_online());
        EXPECT_TRUE(connection_reads_held()) << "the host kept reading a caller who does not read";
        clock_freeze(clock_microseconds());
        end();
        for (int i = 0; i < 5 && host_online(); ++i) data_handler();
        EXPECT_FALSE(host_online());
        mv_status.idle_timeout = 0;
        // The client sees the call end, and says so on the line it shows, which is read from now on.
        char chunk[65536];
        for (int i = 0; i < 3000 && !ssh.ended(); ++i) {
            data_handler();
            while (::read(unread.get(), chunk, sizeof chunk) > 0) {
            }
        }
        EXPECT_TRUE(ssh.ended());
        clock_thaw();
    }
}
