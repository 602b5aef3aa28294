#include "app/main_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/common.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "link/child.h"
#include "link/connection.h"
#include "link/ssh.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/signals.h"
#include "support/scratch.h"
#include "transfer/outside.h"

namespace {
// The main loop over a socket connection, with a pipe for its keyboard and a session log to read.
struct loop_fixture {
    unique_fd keyboard_read, keyboard_write, peer;
    std::FILE* log = std::tmpfile();

    loop_fixture() {
        int keys[2], sockets[2];
        EXPECT_EQ(::pipe(keys), 0);
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
        int small = 4096;
        ::setsockopt(sockets[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(sockets[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        keyboard_read.reset(keys[0]);
        keyboard_write.reset(keys[1]);
        peer.reset(sockets[1]);
        reset_status();
        clear_shutdown_request();
        mv_keyboard_fd = keyboard_read.get();
        mv_status.method = MV_DIAL_METHOD_SOCKET;
        mv_status.online = true;
        mv_status.logging = true;
        mv_status.logging_file = log;
        mv_child_tty_fd = sockets[0];
        mv_program_state = MV_STATE_CONSOLE;
    }
    ~loop_fixture() {
        if (mv_child_tty_fd >= 0) cleanup_connection();
        mv_status = {};
        mv_keyboard_fd = STDIN_FILENO;
        clear_shutdown_request();
        clock_thaw();
        std::fclose(log);
    }

    std::string drain() {
        std::string got;
        char chunk[65536];
        for (ssize_t n; (n = ::recv(peer.get(), chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
            got.append(chunk, n);
        return got;
    }
    std::string log_text() {
        std::fflush(log);
        std::rewind(log);
        std::string text;
        for (int c; (c = std::fgetc(log)) != EOF;) text += static_cast<char>(c);
        return text;
    }
};

void queue(std::string_view bytes) {
    std::copy(bytes.begin(), bytes.end(), mv_transfer_buffer_raw.begin() + mv_transfer_buffer_raw_n);
    mv_transfer_buffer_raw_n += bytes.size();
}

std::string pattern(std::size_t size, char first) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 23);
    return text;
}

// Passes of the main loop take at least their wait when nothing is ready: a loop that spun would run
// them in no time. (Only a lower bound: a busy machine makes passes slower, never faster.)
std::chrono::milliseconds time_passes(int passes) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i) data_handler();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}
}  // namespace

TEST(MainLoop, APeerThatStopsReadingNeitherFreezesNorSpins) {
    loop_fixture loop;
    std::string direct = pattern(100000, 'a');
    ASSERT_EQ(mivro_write({reinterpret_cast<const std::uint8_t*>(direct.data()), direct.size()}, true),
              static_cast<long>(direct.size()));
    std::string queued = pattern(3000, 'A');
    queue(queued);

    EXPECT_GE(time_passes(10), std::chrono::milliseconds(150));
    EXPECT_EQ(mv_transfer_buffer_raw_n, queued.size());  // nothing of the queue went ahead of older bytes

    // The keyboard is still watched: a lost terminal is seen.
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    unique_fd lost_keyboard(keys[0]);
    ::close(keys[1]);
    mv_keyboard_fd = lost_keyboard.get();
    data_handler();
    EXPECT_TRUE(shutdown_requested());
    clear_shutdown_request();
    mv_keyboard_fd = loop.keyboard_read.get();

    std::string got;
    while (got.size() < direct.size() + queued.size()) {
        got += loop.drain();
        data_handler();
    }
    got += loop.drain();
    EXPECT_TRUE(got == direct + queued) << "bytes were lost or reordered";
    EXPECT_EQ(mv_transfer_buffer_raw_n, 0u);
}

// A receiver that finds the cancel inside a block takes it for the block's data and asks on for the
// block: the cancel goes after what was framed before it.
TEST(MainLoop, ACancelGoesBehindTheRestOfTheBlockAlreadyFramed) {
    loop_fixture loop;
    std::string block = pattern(3000, 'A');
    queue(block);
    const std::string cancel = "\x18\x18\x18\x18\x18\x18\x18\x18";
    transfer_write_now({reinterpret_cast<const std::uint8_t*>(cancel.data()), cancel.size()});
    std::string got = loop.drain();
    for (int pass = 0; pass < 100 && got.size() < block.size() + cancel.size(); ++pass) {
        data_handler();
        got += loop.drain();
    }
    EXPECT_TRUE(got == block + cancel)
        << "the cancel came " << (got.rfind(cancel, 0) == 0 ? "first" : "elsewhere");
}

TEST(MainLoop, TheEndOfTheConnectionIsProcessedOnceAndLeavesNothingBehind) {
    for (bool exit_on_disconnect : {false, true}) {
        loop_fixture loop;
        mv_status.exit_on_disconnect = exit_on_disconnect;
        clock_freeze(1'000'000'000'000'000);
        mv_status.connect_time = clock_seconds() - 7;
        ASSERT_EQ(::send(loop.peer.get(), "last words", 10, 0), 10);
        loop.peer.reset();
        for (int i = 0; i < 3; ++i) data_handler();
        EXPECT_FALSE(mv_status.online);
        EXPECT_EQ(mv_child_tty_fd, -1);
        EXPECT_EQ(mv_buffer_raw_n, 0u);  // the last bytes are forgotten with their connection
        std::string log = loop.log_text();
        EXPECT_NE(log.find("] Connection closed.\n["), std::string::npos) << log;
        EXPECT_TRUE(log.ends_with("] CONNECTION CLOSED. Total time online: 00:00:07\n")) << log;
        EXPECT_EQ(mv_program_state, exit_on_disconnect ? MV_STATE_EXIT : MV_STATE_CONSOLE);
    }
}

TEST(MainLoop, AConnectionThatIsNotReadDoesNotWakeTheWait) {
    {
        loop_fixture loop;
        mv_program_state = MV_STATE_DIALER;  // bytes of a network entry wait here for TERMINAL mode
        ASSERT_EQ(::send(loop.peer.get(), "banner", 6, 0), 6);
        data_handler();
        ASSERT_EQ(mv_buffer_raw_n, 6u);
        EXPECT_GE(time_passes(5), std::chrono::milliseconds(80));
    }
    loop_fixture loop;
    mv_program_state = MV_STATE_SCREENSAVER;
    loop.peer.reset();  // a hang-up waits until the screen is unlocked
    EXPECT_GE(time_passes(5), std::chrono::milliseconds(80));
    EXPECT_TRUE(mv_status.online);
    mv_program_state = MV_STATE_CONSOLE;
    data_handler();
    EXPECT_FALSE(mv_status.online);
}

TEST(MainLoop, KeepaliveRenewsOnlyTheOutputTimeSoTheIdleTimeoutWaits) {
    loop_fixture loop;
    mv_status.idle_timeout = 60;
    mv_status.keepalive_timeout = 30;
    mv_status.keepalive_bytes = "K";
    clock_freeze(1'000'000'000'000'000);
    // A key that nobody reads ends every wait at once, so that the passes run as fast as the clock moves.
    ASSERT_EQ(::write(loop.keyboard_write.get(), "k", 1), 1);
    data_handler();  // the connection's clocks start now
    std::string sent;
    for (int second = 0; second < 100; ++second) {
        clock_advance(1'000'000);
        data_handler();
        sent += loop.drain();
    }
    EXPECT_EQ(sent, "KKK");  // after 31, 62 and 93 quiet seconds
    EXPECT_TRUE(mv_status.online);
    EXPECT_EQ(loop.log_text().find("IDLE"), std::string::npos);

    mv_status.keepalive_timeout = 0;
    for (int second = 0; second < 70; ++second) {
        clock_advance(1'000'000);
        data_handler();
    }
    EXPECT_FALSE(mv_status.online);
    EXPECT_NE(loop.log_text().find("Connection IDLE timeout exceeded, closing...\n"), std::string::npos);
}

TEST(MainLoop, BytesThatCameDuringAMenuGoToTerminalModeWhenItReturns) {
    loop_fixture loop;
    mv_program_state = MV_STATE_CONSOLE_MENU;
    ASSERT_EQ(::send(loop.peer.get(), "abc", 3, 0), 3);
    data_handler();
    EXPECT_EQ(mv_buffer_raw_n, 3u);  // kept: nothing in a menu takes them
    mv_program_state = MV_STATE_CONSOLE;
    data_handler();  // nothing new arrives, yet the kept bytes are taken
    EXPECT_EQ(mv_buffer_raw_n, 0u);
}

TEST(MainLoop, AProgramThatStopsReadingItsTerminalNeitherFreezesNorSpinsAndHangsUp) {
    loop_fixture loop;
    cleanup_connection();  // this test's connection is a program on a terminal of its own
    std::string why;
    // In raw mode a full terminal takes no more (in line mode it would drop what does not fit), and
    // nothing is echoed: the program says when its terminal is set so.
    ASSERT_TRUE(child_connect({"sh", "-c", "stty raw -echo; echo ready; exec sleep 100"}, {}, 24, 80, why))
        << why;
    mv_status.method = MV_DIAL_METHOD_CMDLINE;
    mv_status.online = true;
    mv_program_state = MV_STATE_CONSOLE_MENU;  // received bytes stay in the buffer, to be looked at
    for (int i = 0;
         i < 500 && std::string_view(reinterpret_cast<const char*>(mv_buffer_raw.data()), mv_buffer_raw_n)
                            .find("ready") == std::string_view::npos;
         ++i)
        data_handler();
    ASSERT_NE(
        std::string_view(reinterpret_cast<const char*>(mv_buffer_raw.data()), mv_buffer_raw_n).find("ready"),
        std::string_view::npos);

    std::string typed(20000, 'y');  // far more than the terminal's input queue holds
    EXPECT_EQ(mivro_write({reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()}, true),
              static_cast<long>(typed.size()));
    auto start = std::chrono::steady_clock::now();
    auto cpu_before = std::clock();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) data_handler();
    // Passes that cannot write must still wait: they spend a small part of their time in CPU.
    EXPECT_LT(static_cast<double>(std::clock() - cpu_before) / CLOCKS_PER_SEC, 0.1);
    EXPECT_TRUE(output_waiting());
    close_connection();
    for (int i = 0; i < 5 && mv_status.online; ++i) data_handler();
    EXPECT_FALSE(mv_status.online);
    EXPECT_FALSE(child_connected());
    EXPECT_NE(loop.log_text().find("Connection exited with RC="), std::string::npos) << loop.log_text();
}

TEST(MainLoop, APeerThatTakesNothingIsDroppedAfterTheIdleTimeAlthoughItKeepsSending) {
    loop_fixture loop;
    mv_status.idle_timeout = 30;
    clock_freeze(1'000'000'000'000'000);
    data_handler();  // the connection's clocks start now
    std::string owed = pattern(30000, 'a');
    mivro_write({reinterpret_cast<const std::uint8_t*>(owed.data()), owed.size()}, true);
    ASSERT_TRUE(output_waiting());
    for (int second = 0; second < 30; ++second) {
        ASSERT_EQ(::send(loop.peer.get(), ".", 1, 0), 1);  // the peer is not quiet, only deaf
        clock_advance(1'000'000);
        data_handler();
        data_handler();
    }
    EXPECT_TRUE(mv_status.online) << "dropped before its time";
    clock_advance(1'000'000);
    for (int i = 0; i < 3; ++i) data_handler();
    EXPECT_FALSE(mv_status.online);
    EXPECT_NE(loop.log_text().find("Connection closed: the remote side has taken no data for 31 seconds.\n"),
              std::string::npos)
        << loop.log_text();
}

TEST(MainLoop, AProgramOnATerminalIsNeverClosedForIdlenessNorSentKeepaliveBytes) {
    loop_fixture loop;
    cleanup_connection();  // this test's connection is a program on a terminal of its own
    std::string why;
    // The program echoes what it is sent, so that a keepalive byte would come back.
    ASSERT_TRUE(child_connect({"sh", "-c", "stty raw -echo; echo ready; exec cat"}, {}, 24, 80, why)) << why;
    mv_status.method = MV_DIAL_METHOD_CMDLINE;
    mv_status.online = true;
    mv_status.idle_timeout = 4;
    mv_status.keepalive_timeout = 2;
    mv_status.keepalive_bytes = "K";
    mv_program_state = MV_STATE_CONSOLE_MENU;  // received bytes stay in the buffer, to be looked at
    auto received = [] {
        return std::string(reinterpret_cast<const char*>(mv_buffer_raw.data()), mv_buffer_raw_n);
    };
    for (int i = 0; i < 500 && received().find("ready") == std::string::npos; ++i) data_handler();
    ASSERT_NE(received().find("ready"), std::string::npos);
    clock_freeze(clock_microseconds());
    for (int second = 0; second < 20; ++second) {
        clock_advance(1'000'000);
        data_handler();
    }
    // A byte typed now comes back: the program was there to echo one all along.
    ASSERT_EQ(mivro_write({reinterpret_cast<const std::uint8_t*>("t"), 1}, true), 1);
    for (int i = 0; i < 500 && received().find('t') == std::string::npos; ++i) data_handler();
    EXPECT_TRUE(received().ends_with("t")) << received();
    EXPECT_EQ(received().find('K'), std::string::npos) << received();
    EXPECT_TRUE(mv_status.online);
    EXPECT_EQ(loop.log_text().find("IDLE"), std::string::npos) << loop.log_text();
    close_connection();
    for (int i = 0; i < 5 && mv_status.online; ++i) data_handler();
}

TEST(MainLoop, TheProcessThatMakesTheServerKeyIsReapedWhenItEnds) {
    loop_fixture loop;
    scratch_directory prefs;
    mv_prefs_dir = prefs.path;
    set_option_value(MV_OPTION_SERVER_KEY_PASSWORD, "lanterns");
    ssh_create_server_key();
    auto key = prefs.path / "ssh_server_key.pem";
    // The states of this process's children: "Z" for one that has ended and is not reaped.
    auto children = [] {
        std::string states;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream list(task.path() / "children");
            for (int pid; list >> pid;) {
                std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
                std::string line;
                std::getline(stat, line);
                if (auto end = line.rfind(')'); end != std::string::npos && end + 2 < line.size())
                    states += line[end + 2];
            }
        }
        return states;
    };
    auto still_at_work = [&] {
        std::string states = children();
        return states.find_first_not_of('Z') != std::string::npos;
    };
    for (int pass = 0; pass < 3000 && (!std::filesystem::exists(key) || still_at_work()); ++pass)
        data_handler();
    ASSERT_TRUE(std::filesystem::exists(key));
    for (int i = 0; i < 3; ++i) data_handler();
    EXPECT_EQ(children(), "");
}
