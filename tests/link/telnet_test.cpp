// Telnet: the negotiation and line rules against a scripted peer on a socket pair, and a shell
// behind the real telnet daemon.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "core/states.h"
#include "core/status.h"
#include "link/link_test_support.h"
#include "link/net.h"
#include "link/peers.h"
#include "link/telnet.h"
#include "platform/descriptor.h"
#include "platform/files.h"

namespace {
const char IAC = '\xff', WILL = '\xfb', WONT = '\xfc', DO = '\xfd', DONT = '\xfe', SB = '\xfa', SE = '\xf0';

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// This side of a socket pair is the connection; the test plays the peer on the other.
class TelnetPair : public ::testing::Test {
  protected:
    void SetUp() override {
        outside = {};
        mv_status = {};
        mv_status.method = MV_DIAL_METHOD_TELNET;
        mv_program_state = MV_STATE_CONSOLE;
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
        ours.reset(fds[0]);
        peer.reset(fds[1]);
        net_shared() = {};
        reset_telnet_options();
        // The opening negotiation goes out at the first read; the peer takes it before each case.
        read_data();
        opening = peer_receives();
    }

    void peer_sends(const std::string& data) {
        ASSERT_EQ(::send(peer.get(), data.data(), data.size(), 0), ssize_t(data.size()));
    }
    std::string peer_receives() {
        std::string got;
        char chunk[65536];
        ssize_t n;
        while ((n = ::recv(peer.get(), chunk, sizeof chunk, 0)) > 0)
            got.append(chunk, static_cast<std::size_t>(n));
        return got;
    }
    // Reads as the main loop does: again while the socket has bytes or the last read gave some.
    std::string read_data(std::size_t size = 4096) {
        std::string got;
        unsigned char buffer[4096];
        for (;;) {
            ssize_t n = telnet_read(ours.get(), buffer, size);
            if (n > 0) {
                got.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
                continue;
            }
            pollfd ready{ours.get(), POLLIN, 0};
            if (n == 0 || ::poll(&ready, 1, 0) == 0) return got;
        }
    }
    std::string write_data(const std::string& data) {
        EXPECT_EQ(telnet_write(ours.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()),
                  ssize_t(data.size()));
        return peer_receives();
    }

    unique_fd ours, peer;
    std::string opening;
};
}  // namespace

// The opening asks, once each, for what a session needs (8-bit bytes both ways, no go-aheads, and
// leave to tell the window size, terminal type and environment), and this side keeps its word: the
// peer's agreement is taken without a second offer or a refusal, and the option then works.
TEST_F(TelnetPair, OpensByAskingForWhatASessionNeedsAndKeepsItsWord) {
    outside.terminal_type = "xterm";
    struct row {
        const char* what;
        char verb;  // as the opening asks for it
        int option;
        std::string agreement, question;  // the peer's; the question is asked once it agreed
        std::string answer;
    };
    const std::string size = bytes({255, 250, 31, 0, 80, 0, 24, 255, 240});
    for (const auto& [what, verb, option, agreement, question, answer] : std::vector<row>{
             {"8-bit bytes from the peer", DO, 0, bytes({255, 251, 0}), "", ""},
             {"8-bit bytes to the peer", WILL, 0, bytes({255, 253, 0}), "", ""},
             {"no go-aheads from the peer", DO, 3, bytes({255, 251, 3}), "", ""},
             {"no go-aheads to the peer", WILL, 3, bytes({255, 253, 3}), "", ""},
             {"the window size", WILL, 31, bytes({255, 253, 31}), "", size},
             {"the terminal type", WILL, 24, bytes({255, 253, 24}), bytes({255, 250, 24, 1, 255, 240}),
              bytes({255, 250, 24, 0}) + "xterm" + bytes({255, 240})},
             {"the environment", WILL, 39, bytes({255, 253, 39}), bytes({255, 250, 39, 1, 255, 240}),
              bytes({255, 250, 39, 0, 0}) + "TERM" + bytes({1}) + "xterm"},
         }) {
        const std::string asked = {IAC, verb, static_cast<char>(option)};
        auto at = opening.find(asked);
        EXPECT_NE(at, std::string::npos) << what;
        EXPECT_EQ(opening.find(asked, at + 1), std::string::npos) << what << " is asked twice";
        peer_sends(agreement + question);
        read_data();
        // Nothing but the answer: neither a refusal nor the offer made again.
        std::string got = peer_receives();
        EXPECT_EQ(got.substr(0, answer.size()), answer) << what;
        if (answer.empty()) {
            EXPECT_EQ(got, "") << what;
        }
    }
}

TEST_F(TelnetPair, AnswersEachRequestOnceAndNeverAcknowledgesAStateInForce) {
    struct row {
        const char* name;
        std::string from_peer;
        std::string answer;
    };
    for (const auto& [name, from_peer, answer] : std::vector<row>{
             {"agreement to our DO is not answered", bytes({255, 251, 0}), ""},
             {"a second WILL for the same option is not answered", bytes({255, 251, 0}), ""},
             {"an unasked WILL ECHO is agreed to once", bytes({255, 251, 1, 255, 251, 1}),
              bytes({255, 253, 1})},
             {"DO NAWS, which we offered, brings the size alone", bytes({255, 253, 31}),
              bytes({255, 250, 31, 0, 80, 0, 24, 255, 240})},
             {"DO NAWS again changes nothing", bytes({255, 253, 31}), ""},
             {"the peer's own WILL NAWS gets one DO, never a loop", bytes({255, 251, 31, 255, 251, 31}),
              bytes({255, 253, 31})},
             {"an unknown option is refused each time", bytes({255, 253, 35, 255, 251, 35}),
              bytes({255, 252, 35, 255, 254, 35})},
             {"DONT for something we do is acknowledged once", bytes({255, 254, 31, 255, 254, 31}),
              bytes({255, 252, 31})},
             {"WONT for something never in force is not answered", bytes({255, 252, 24}), ""},
         }) {
        peer_sends(from_peer);
        EXPECT_EQ(read_data(), "") << name;
        EXPECT_EQ(peer_receives(), answer) << name;
    }
}

TEST_F(TelnetPair, AnswersTheTerminalQuestionsWhateverWasAgreed) {
    outside.terminal_type = "xterm";
    outside.terminal_lang = "C.UTF-8";
    struct row {
        std::string from_peer;
        std::string answer;
    };
    for (const auto& [from_peer, answer] : std::vector<row>{
             {bytes({255, 250, 24, 1, 255, 240}), bytes({255, 250, 24, 0}) + "xterm" + bytes({255, 240})},
             {bytes({255, 250, 32, 1, 255, 240}),
              bytes({255, 250, 32, 0}) + "38400,38400" + bytes({255, 240})},
             {bytes({255, 250, 39, 1, 255, 240}), bytes({255, 250, 39, 0, 0}) + "TERM" + bytes({1}) +
                                                      "xterm" + bytes({0}) + "LANG" + bytes({1}) + "C.UTF-8" +
                                                      bytes({255, 240})},
             {bytes({255, 250, 24, 255, 240}), ""},
             {bytes({255, 250, 255, 240}), ""},
         }) {
        peer_sends(from_peer);
        read_data();
        EXPECT_EQ(peer_receives(), answer);
    }
}

TEST_F(TelnetPair, AnEndlessSubNegotiationIsDroppedAndDataFlowsAfterIt) {
    peer_sends(bytes({255, 250, 24, 1}));
    std::string filler(200000, 'x');
    for (std::size_t i = 0; i < filler.size(); i += 50000) {
        peer_sends(filler.substr(i, 50000));
        EXPECT_EQ(read_data(), "");
    }
    peer_sends(bytes({255, 240}) + "hello");
    EXPECT_EQ(read_data(), "hello");
    EXPECT_EQ(peer_receives(), bytes({255, 250, 24, 0}) + "xterm" + bytes({255, 240}));
}

TEST_F(TelnetPair, APeerThatAsksWithoutReadingNeverMakesUsWaitAndGetsEveryAnswerInOrder) {
    int small = 4096;
    ::setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string request = bytes({255, 250, 39, 1, 255, 240});
    const std::string answer = bytes({255, 250, 39, 0, 0}) + "TERM" + bytes({1}) + "xterm" + bytes({0}) +
                               "LANG" + bytes({1}) + "C.UTF-8" + bytes({255, 240});
    std::string data, expected_data, expected_answers;
    for (int round = 0; round < 200; ++round) {
        std::string chunk;
        for (int i = 0; i < 100; ++i) chunk += request;
        std::string marker = "d" + std::to_string(round) + ";";
        peer_sends(chunk + marker);
        data += read_data();  // each read answers at once, however full the socket
        expected_data += marker;
        for (int i = 0; i < 100; ++i) expected_answers += answer;
        if (round == 99) {  // what the user types goes out behind the answers already made
            const unsigned char typed[] = "typed";
            EXPECT_EQ(telnet_write(ours.get(), typed, 5), 5);
            expected_answers += "typed";
        }
    }
    EXPECT_EQ(data, expected_data);
    EXPECT_GT(net_shared().output.size(), 100000u);  // far more than the socket holds
    std::string got;
    while (!net_shared().output.empty()) {
        got += peer_receives();
        ASSERT_TRUE(net_flush(ours.get()));
    }
    got += peer_receives();
    EXPECT_TRUE(got == expected_answers)
        << "answers were lost or reordered: " << got.size() << " bytes of " << expected_answers.size();
}

TEST_F(TelnetPair, ReceivesByTheLineRulesInAsciiModeAndUnchangedInBinary) {
    struct row {
        std::string from_peer;
        std::string data;
    };
    for (const auto& [from_peer, data] : std::vector<row>{
             {"a\r\nb", "a\r\nb"},
             {std::string("a\r\0b", 4), "a\rb"},
             {"a\rb", "a\rb"},
             {"a\nb", "a\nb"},
             {"\r\r\n", std::string("\r\0\r\n", 4)},
             {bytes({'x', 255, 255, 'y'}), bytes({'x', 255, 'y'})},
             {bytes({'x', 255, 241, 255, 246, 'y'}), "xy"},
         }) {
        peer_sends(from_peer);
        EXPECT_EQ(read_data(), data);
    }
    peer_sends(bytes({255, 251, 0}) + std::string("a\r\0b", 4) + bytes({255, 255}));
    EXPECT_EQ(read_data(), std::string("a\r\0b", 4) + bytes({255}));
}

TEST_F(TelnetPair, AHeldCarriageReturnWaitsForTheNextRead) {
    peer_sends("ab\r");
    EXPECT_EQ(read_data(), "ab");
    peer_sends("\n");
    EXPECT_EQ(read_data(), "\r\n");
}

TEST_F(TelnetPair, ReturnsNoMoreThanAskedAndKeepsTheRest) {
    peer_sends("0123456789");
    EXPECT_EQ(read_data(3), "0123456789");  // in pieces of three, in order
}

TEST_F(TelnetPair, SendsByTheLineRulesInAsciiModeAndDoublesIacInBinary) {
    struct row {
        program_state state;
        std::string typed;
        std::string sent;
    };
    for (const auto& [state, typed, sent] : std::vector<row>{
             {MV_STATE_CONSOLE, "a\r\nb", "a\r\nb"},
             {MV_STATE_CONSOLE, "\rb", std::string("\r\0b", 3)},
             {MV_STATE_CONSOLE, "ls\r", "ls\r"},
             {MV_STATE_CONSOLE, bytes({'x', 255}), bytes({'x', 255, 255})},
             {MV_STATE_UPLOAD, "line\r", "line"},
             {MV_STATE_UPLOAD, "\n", "\r\n"},
             {MV_STATE_SCRIPT_EXECUTE, "ann\r", "ann\r"},
             {MV_STATE_SCRIPT_EXECUTE, "\n", "\n"},  // CR LF split across two of a script's writes
             {MV_STATE_SCRIPT_EXECUTE, "a\rb\r\n", std::string("a\r\0b\r\n", 6)},
         }) {
        mv_program_state = state;
        EXPECT_EQ(write_data(typed), sent);
    }
    EXPECT_TRUE(telnet_is_ascii() == false);  // not connected through net/: the flag is for live connections
    peer_sends(bytes({255, 253, 0}));
    read_data();
    mv_program_state = MV_STATE_CONSOLE;
    EXPECT_EQ(write_data(bytes({'\r', 255, '\n'})), bytes({'\r', 255, 255, '\n'}));
}

TEST_F(TelnetPair, SendsTheWindowSizeWithItsBytesDoubled) {
    EXPECT_EQ(telnet_naws_message(24, 80), bytes({255, 250, 31, 0, 80, 0, 24, 255, 240}));
    EXPECT_EQ(telnet_naws_message(255, 511), bytes({255, 250, 31, 1, 255, 255, 0, 255, 255, 255, 240}));
}

TEST_F(TelnetPair, ThePeersCloseShowsOnceThenReadsAsTheEnd) {
    peer_sends("bye");
    peer.reset();
    EXPECT_EQ(read_data(), "byeConnection closed.\r\n");
    unsigned char buffer[16];
    EXPECT_EQ(telnet_read(ours.get(), buffer, sizeof buffer), 0);
}

TEST_F(TelnetPair, HostModeOffersEchoAndShowsNoClosingText) {
    mv_program_state = MV_STATE_HOST;
    net_shared() = {};
    reset_telnet_options();
    read_data();
    EXPECT_EQ(peer_receives(),
              bytes({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 254, 1, 255, 251, 1}));
    peer.reset();
    EXPECT_EQ(read_data(), "");
    mv_program_state = MV_STATE_CONSOLE;
}

namespace {
class TelnetDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        outside = {};
        mv_status = {};
        mv_status.method = MV_DIAL_METHOD_TELNET;
        mv_program_state = MV_STATE_CONSOLE;
    }
    void TearDown() override { net_release(); }
    std::string run(const std::string& command) {
        EXPECT_TRUE(write_all(telnet_write, command + "; echo EN''D\r"));
        return read_until(telnet_read, "END");
    }
    telnetd_peer server;
};
}  // namespace

TEST_F(TelnetDaemon, TheShellHasTheTerminalsTypeAndSizeAndFollowsAResize) {
    outside.terminal_type = "vt220";
    outside.window = {24, 80};
    ASSERT_EQ(connect_and_wait("127.0.0.1", std::to_string(server.port)), NET_CONNECT_UP);
    EXPECT_NE(
        read_until(telnet_read, "...\r\n").find("Connected to 127.0.0.1:" + std::to_string(server.port)),
        std::string::npos);
    EXPECT_NE(run("echo T=$TERM S=$(stty size)").find("T=vt220 S=24 80"), std::string::npos);
    outside.window = {50, 120};
    telnet_resize_screen(50, 120);
    EXPECT_NE(run("echo S=$(stty size)").find("S=50 120"), std::string::npos);
}

TEST_F(TelnetDaemon, AllByteValuesCrossUnchangedBothWays) {
    ASSERT_EQ(connect_and_wait("127.0.0.1", std::to_string(server.port)), NET_CONNECT_UP);
    auto all = all_byte_values();
    auto file = server.directory.path / "bytes";
    {
        std::ofstream out(file, std::ios::binary);
        out << all;
    }
    std::string seen =
        run("stty raw -echo; printf '\\102EGIN'; cat " + file.string() + "; printf '\\104ONE'; stty sane");
    auto begin = seen.find("BEGIN"), done = seen.find("DONE", begin);
    ASSERT_NE(done, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(begin + 5, done - begin - 5), all);

    auto got = server.directory.path / "got";
    ASSERT_TRUE(write_all(telnet_write, "stty raw -echo; printf '\\122EADY'; head -c 256 > " + got.string() +
                                            "; stty sane; echo G''OT\r"));
    ASSERT_NE(read_until(telnet_read, "READY").find("READY"), std::string::npos);
    ASSERT_TRUE(write_all(telnet_write, all));
    read_until(telnet_read, "GOT");
    EXPECT_EQ(read_file(got).value_or(""), all);
}

TEST(TelnetBothSides, ThisClientAndThisHostModeSettleTheirOptionsAndFallQuiet) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
    // Host mode runs in a process of its own: the engine keeps one connection's state.
    pid_t host = ::fork();
    if (host == 0) {
        ::close(fds[0]);
        mv_program_state = MV_STATE_HOST;
        net_shared() = {};
        reset_telnet_options();
        unsigned char buffer[512];
        for (int i = 0; i < 4000; ++i) {
            if (telnet_read(fds[1], buffer, sizeof buffer) == 0) break;
            pollfd ready{fds[1], POLLIN, 0};
            ::poll(&ready, 1, 5);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    unique_fd client(fds[0]);
    mv_program_state = MV_STATE_CONSOLE;
    mv_status = {};
    mv_status.method = MV_DIAL_METHOD_TELNET;
    net_shared() = {};
    reset_telnet_options();
    outside = {};
    unsigned char buffer[512];
    // Reads until a quarter of a second passes without a byte from the host; gives the bytes that came.
    std::size_t bytes = 0;
    int quiet = 0, rounds = 0;
    for (; quiet < 50 && rounds < 2000; ++rounds) {
        ssize_t n = ::recv(client.get(), buffer, sizeof buffer, MSG_PEEK);
        quiet = n > 0 ? 0 : quiet + 1;
        if (n > 0) bytes += static_cast<std::size_t>(n);
        telnet_read(client.get(), buffer, sizeof buffer);
        pollfd ready{client.get(), POLLIN, 0};
        ::poll(&ready, 1, 5);
    }
    EXPECT_GT(bytes, 0u);     // the host answered the opening offers
    EXPECT_LT(rounds, 2000);  // and the two sides then fell quiet
    EXPECT_LT(bytes, 200u);
    client.reset();
    int status = 0;
    ::waitpid(host, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
