// Host mode's SSH server against OpenSSH's client, and its key file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <csignal>

#include <fstream>
#include <thread>

#include "core/common.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "link/link_test_support.h"
#include "link/net.h"
#include "link/peers.h"
#include "link/ssh.h"
#include "link/ssh_server.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/files.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count of the heap (its header does not come with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {
// One key for the whole suite: a 3072-bit key takes a while to make.
scratch_directory& prefs() {
    static scratch_directory directory;
    return directory;
}

// Makes the key file when there is none and waits until it is there.
void make_server_key() {
    ssh_create_server_key();
    for (int i = 0; i < 1200 && !ssh_server_key_ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

class SshServer : public ::testing::Test {
  protected:
    void SetUp() override {
        outside = {};
        mv_status = {};
        mv_program_state = MV_STATE_HOST;
        mv_prefs_dir = prefs().path;
        set_option_value(MV_OPTION_SERVER_KEY_PASSWORD, "lanterns");
        port = free_port();
        ASSERT_GE(net_listen(std::to_string(port)), 0);
    }
    void TearDown() override {
        net_release();
        net_listen_close();
        clock_thaw();
        mv_program_state = MV_STATE_INITIALIZATION;
    }
    // A caller that connects and never says a word.
    unique_fd silent_caller() {
        unique_fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    // Waits for a caller and accepts it: the connection, or -1.
    int accept_caller() {
        for (int i = 0; i < 1500 && !net_accept_poll(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return net_accept(true);
    }
    int port = 0;
};
}  // namespace

TEST_F(SshServer, AnOpenSshCallerGetsAShellAndEveryByteCrossesBothWays) {
    make_server_key();
    auto key = mv_prefs_dir / "ssh_server_key.pem";
    ASSERT_TRUE(std::filesystem::exists(key)) << (outside.notices.empty() ? "" : outside.notices.back());
    EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    scratch_directory client;
    auto all = all_byte_values();
    std::ofstream(client.path / "input", std::ios::binary) << all;
    peer_process ssh = ssh_caller(client.path, port, client.path / "output", client.path / "input");
    ASSERT_GE(accept_caller(), 0);

    ASSERT_TRUE(write_all(ssh_write, "BEGIN" + all + "DONE"));
    std::string seen = read_until(ssh_read, all, std::chrono::seconds(20));
    EXPECT_NE(seen.find(all), std::string::npos) << seen.size();
    for (int i = 0;
         i < 400 && read_file(client.path / "output").value_or("").find("DONE") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    net_release();
    std::string shown = read_file(client.path / "output").value_or("");
    auto begin = shown.find("BEGIN"), done = shown.find("DONE");
    ASSERT_NE(done, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(begin + 5, done - begin - 5), all);
    EXPECT_TRUE(outside.notices.empty() || outside.notices.back().find("Creating") != std::string::npos);
}

TEST_F(SshServer, WhatACallerSendsWaitsWithinABoundUntilReadAndArrivesWhole) {
    make_server_key();
    scratch_directory client;
    std::string sent;
    for (int i = 0; sent.size() < 1'000'000; ++i) sent += std::to_string(i) + ",";
    sent += "END";
    std::ofstream(client.path / "input", std::ios::binary) << sent;
    peer_process ssh = ssh_caller(client.path, port, client.path / "output", client.path / "input");
    ASSERT_GE(accept_caller(), 0);
    // Host mode is busy elsewhere: the session is driven, but nothing of the caller's is read.
    std::size_t most = 0;
    for (int i = 0; i < 300; ++i) {
        pollfd ready{net_socket(), POLLIN, 0};
        ::poll(&ready, 1, 10);
        ssh_write(net_socket(), nullptr, 0);
        most = std::max(most, ssh_server_received_bytes());
    }
    EXPECT_LE(most, 20'000u);
    std::string got = read_until(ssh_read, "END", std::chrono::seconds(30));
    EXPECT_TRUE(got.find(sent) != std::string::npos) << got.size() << " bytes of " << sent.size();
}

namespace {
// The bytes the program holds on its heap now.
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return ::mallinfo2().uordblks;
#endif
}
}  // namespace

// Every byte written goes as a packet of its own. A caller that takes nothing makes the writes refuse
// more once its connection is full: the session keeps no pile of packets for it, and when the caller
// reads again it gets every byte that was taken, in order.
TEST_F(SshServer, ACallerThatTakesNothingIsGivenNoMoreThanItsConnectionHolds) {
    make_server_key();
    scratch_directory client;
    auto typed = client.path / "typed";
    ASSERT_EQ(::mkfifo(typed.c_str(), 0600), 0);
    unique_fd typing(::open(typed.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    auto shown = client.path / "shown";
    peer_process ssh = ssh_caller(client.path, port, shown, typed);
    ASSERT_GE(accept_caller(), 0);
    ASSERT_TRUE(write_all(ssh_write, "READY"));
    for (int i = 0; i < 400 && read_file(shown).value_or("").find("READY") == std::string::npos; ++i) {
        ssh_read(net_socket(), nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(read_file(shown).value_or("").find("READY"), std::string::npos);

    ssh.signal(SIGSTOP);
    const std::size_t heap_before = heap_in_use();
    const std::size_t most = 4'000'000;
    std::size_t taken = write_keys_until_refused(ssh_write, most);
    std::size_t grown = heap_in_use() - std::min(heap_in_use(), heap_before);
    ssh.signal(SIGCONT);
    EXPECT_LT(taken, most) << "the connection never said later";
    EXPECT_LT(grown, 8u << 20) << "bytes kept on the heap for " << taken << " bytes taken";

    ASSERT_TRUE(write_all(ssh_write, "END"));
    std::string expected = "READY" + std::string(taken, 'x') + "END";
    // The client's own notices share the file: the bytes are looked for among them.
    auto arrived = [&] { return read_file(shown).value_or("").find(expected) != std::string::npos; };
    for (int i = 0; i < 1500 && !arrived(); ++i) {
        ssh_write(net_socket(), nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(arrived()) << read_file(shown).value_or("").size() << " bytes shown for " << expected.size();
}

// Each read from the session opens the caller's window again. A caller who sends faster than host
// mode reads must still find what waits for host mode bounded, whatever it sends in all.
TEST_F(SshServer, ACallerWhoSendsFasterThanHostModeReadsIsHeldToAWindow) {
    make_server_key();
    scratch_directory client;
    std::string sent;
    for (int i = 0; sent.size() < 24'000'000; ++i) sent += std::to_string(i) + ",";
    std::ofstream(client.path / "input", std::ios::binary) << sent;
    peer_process ssh = ssh_caller(client.path, port, client.path / "output", client.path / "input");
    ASSERT_GE(accept_caller(), 0);
    const std::size_t heap_before = heap_in_use();
    std::size_t most = 0, got = 0;
    // Host mode reads a little, then is busy for a while, over and over; the session is driven all the
    // same (as by host mode's writes).
    for (int round = 0; round < 3000 && got < 3'000'000; ++round) {
        unsigned char buffer[4096];
        ssize_t n = ssh_read(net_socket(), buffer, sizeof buffer);
        if (n > 0) got += static_cast<std::size_t>(n);
        for (int busy = 0; busy < 4; ++busy) {
            pollfd ready{net_socket(), POLLIN, 0};
            ::poll(&ready, 1, 1);
            ssh_write(net_socket(), nullptr, 0);
        }
        most = std::max(most, heap_in_use() - std::min(heap_in_use(), heap_before));
    }
    EXPECT_GT(got, 1'000'000u);
    EXPECT_LT(most, 8u << 20) << "bytes kept on the heap while host mode read " << got;
}

TEST_F(SshServer, ACallerWhoNeverSpeaksIsDroppedAfterThirtySeconds) {
    make_server_key();
    clock_freeze(clock_microseconds());
    unique_fd caller = silent_caller();
    ASSERT_GE(accept_caller(), 0);
    unsigned char buffer[64];
    EXPECT_EQ(ssh_read(net_socket(), buffer, sizeof buffer), -1);
    clock_advance(29'000'000);
    EXPECT_EQ(ssh_read(net_socket(), buffer, sizeof buffer), -1);
    clock_advance(1'100'000);
    EXPECT_EQ(ssh_read(net_socket(), buffer, sizeof buffer), 0);
}

TEST_F(SshServer, AKeyFileThatCannotBeReadIsReportedAndKeptAsItIs) {
    scratch_directory own_prefs;
    mv_prefs_dir = own_prefs.path;
    auto key = mv_prefs_dir / "ssh_server_key.pem";
    for (const std::string& contents : {std::string("not a key at all\n"), std::string()}) {
        std::ofstream(key, std::ios::binary) << contents;
        outside = {};
        unique_fd caller = silent_caller();
        EXPECT_EQ(accept_caller(), -1);
        ASSERT_FALSE(outside.notices.empty());
        EXPECT_NE(outside.notices.back().find("Cannot read the SSH server key"), std::string::npos)
            << outside.notices.back();
        ssh_create_server_key();
        EXPECT_EQ(read_file(key).value(), contents);
    }
}

TEST_F(SshServer, AKeyUnderAnotherPasswordIsKeptAndTheNoticeSaysHowToGetANewOne) {
    scratch_directory own_prefs;
    mv_prefs_dir = own_prefs.path;
    make_server_key();
    auto key = mv_prefs_dir / "ssh_server_key.pem";
    std::string before = read_file(key).value();
    set_option_value(MV_OPTION_SERVER_KEY_PASSWORD, "another");
    unique_fd caller = silent_caller();
    EXPECT_EQ(accept_caller(), -1);
    ASSERT_FALSE(outside.notices.empty());
    EXPECT_NE(outside.notices.back().find("(wrong server_key_password, or not a key): remove it, and a new "
                                          "one is made"),
              std::string::npos)
        << outside.notices.back();
    EXPECT_EQ(read_file(key).value(), before);

    // As the notice says: without the file, the next key is made with the password now in force.
    net_release();
    std::filesystem::remove(key);
    make_server_key();
    ASSERT_NE(read_file(key).value_or(before), before);
    outside = {};
    unique_fd next = silent_caller();
    EXPECT_GE(accept_caller(), 0) << (outside.notices.empty() ? "" : outside.notices.back());
}
