// Host mode answering a real telnet client, which logs in twice in a row.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "app/main_loop.h"
#include "core/common.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "host/host.h"
#include "link/net.h"
#include "link/ssh.h"
#include "platform/descriptor.h"
#include "platform/signals.h"
#include "support/scratch.h"
#include "support/servers.h"
#include "support/tmux.h"

namespace {
// Host mode listening, its main loop run on a thread of its own while the test drives a client.
struct running_host {
    scratch_directory directory;
    unique_fd keyboard_read, keyboard_write;
    int port = 0;
    std::atomic<bool> stop = false;
    std::thread loop;

    explicit running_host(host_type type) {
        int keys[2];
        EXPECT_EQ(::pipe(keys), 0);
        keyboard_read.reset(keys[0]);
        keyboard_write.reset(keys[1]);
        reset_status();
        clear_shutdown_request();
        mv_keyboard_fd = keyboard_read.get();
        set_option_value(MV_OPTION_HOST_MODE_DIR, directory.path.string());
        set_option_value(MV_OPTION_HOST_USERNAME, "guest");
        set_option_value(MV_OPTION_HOST_PASSWORD, "sesame");
        mv_program_state = MV_STATE_HOST;
        host_start(type, "NEXT");
        std::string where = net_listen_string();
        port = std::stoi(where.substr(where.rfind(':') + 1));
        loop = std::thread([this] {
            while (!stop) data_handler();
        });
    }
    ~running_host() {
        stop = true;
        loop.join();
        host_stop();
        mv_status = {};
        mv_keyboard_fd = STDIN_FILENO;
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
    client.type("g");
    ASSERT_TRUE(client.wait_for("Goodbye!")) << client.screen_text();
}
}  // namespace

TEST(HostPeers, TheTelnetClientLogsInTwiceInARow) {
    if (!in_private_network()) return;
    running_host host(MV_HOST_MODE_TELNETD);
    for (int call = 0; call < 2; ++call) {
        tmux_session client({"telnet", "127.0.0.1", std::to_string(host.port)});
        log_in_and_leave(client);
        EXPECT_TRUE(client.wait_exit().has_value()) << "the call stayed open: " << client.screen_text();
    }
}

TEST(HostPeers, TheSshClientLogsInTwiceInARow) {
    if (!in_private_network()) return;
    scratch_directory prefs, known;
    mv_prefs_dir = prefs.path;
    set_option_value(MV_OPTION_SERVER_KEY_PASSWORD, "lanterns");
    ssh_create_server_key();
    for (int i = 0; i < 1200 && !ssh_server_key_ready(); ++i) std::this_thread::sleep_for(50ms);
    running_host host(MV_HOST_MODE_SSHD);
    // The second call finds the key the first one stored: the host keeps one key.
    std::string known_hosts = "UserKnownHostsFile=" + (known.path / "known_hosts").string();
    for (int call = 0; call < 2; ++call) {
        tmux_session client({"ssh", "-F", "/dev/null", "-o", "StrictHostKeyChecking=accept-new", "-o",
                             known_hosts, "-o", "GlobalKnownHostsFile=/dev/null", "-o",
                             "PubkeyAuthentication=no", "-o", "PreferredAuthentications=password", "-p",
                             std::to_string(host.port), "caller@127.0.0.1"});
        ASSERT_TRUE(client.wait_for("password:", 60s)) << client.screen_text();
        client.type("anything");
        client.press("Enter");
        log_in_and_leave(client);
        EXPECT_TRUE(client.wait_exit().has_value()) << "the call stayed open: " << client.screen_text();
    }
}
