// The SSH client against OpenSSH's server: host keys, logins, the shell's terminal and the bytes that
// cross, and the ways a session ends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "core/options.h"
#include "core/status.h"
#include "link/known_hosts.h"
#include "link/link_test_support.h"
#include "link/net.h"
#include "link/peers.h"
#include "link/ssh.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/files.h"

namespace {
std::string server_log(const sshd_peer& server) {
    return read_file(server.directory.path / "sshd.log").value_or("");
}

// Every test starts with a fresh record, the right login and a known_hosts path in its own scratch
// directory where no file exists yet, so the first dial asks about the key. TearDown also runs
// after a failed ASSERT, so neither a connection nor a frozen clock reaches the next test.
class SshClient : public ::testing::Test {
  protected:
    void SetUp() override {
        outside = {};
        mv_status = {};
        mv_status.method = MV_DIAL_METHOD_SSH;
        mv_status.remote_username = L"mivro";
        // Widens the password one char at a time, which keeps the text the same only while it is
        // ASCII.
        mv_status.remote_password =
            std::wstring(sshd_peer::password, sshd_peer::password + std::strlen(sshd_peer::password));
        known_hosts = scratch.path / "known_hosts";
        set_option_value(MV_OPTION_KNOWNHOSTS_FILE, known_hosts.string());
    }
    void TearDown() override {
        net_release();
        clock_thaw();
    }

    net_connect_result connect(const sshd_peer& server) {
        return connect_and_wait("127.0.0.1", std::to_string(server.port));
    }
    // Runs a command in the remote shell and gives what it printed up to the marker.
    std::string run(const std::string& command) {
        // The remote terminal echoes the typed line. The quotes inside EN''D keep that echo from
        // holding the marker, while the shell joins the halves and prints END; so the read stops
        // at the command's output and not at its echo.
        EXPECT_TRUE(write_all(ssh_write, command + "; echo EN''D\r"));
        return read_until(ssh_read, "END");
    }
    // The server's process for this session: the parent of the remote shell.
    pid_t session_process() {
        std::smatch found;
        std::string said = run("echo P=$PPID");
        // The echoed command has "P=$PPID", which the pattern passes over because a digit must
        // follow the equals sign. -1 means that no number came.
        if (!std::regex_search(said, found, std::regex("P=([0-9]+)"))) return -1;
        return std::stoi(found[1]);
    }

    scratch_directory scratch;
    std::filesystem::path known_hosts;
};

std::string last_message() {
    return outside.messages.empty() ? "" : outside.messages.back();
}

// Why a connection that should have come up did not, as this side and the server saw it.
std::string why(const sshd_peer& server) {
    return last_message() + "\nsshd said:\n" + server_log(server);
}

// The sockets this process holds.
int open_sockets() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With an error code, an entry that cannot be read gives an empty path and is not counted;
        // the other form would throw.
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:")) ++count;
    }
    return count;
}

bool process_ends(pid_t pid) {
    // Waits up to 10 seconds. An ended process keeps its /proc entry until its parent has
    // collected it, so this also waits for that.
    for (int i = 0; i < 500 && std::filesystem::exists("/proc/" + std::to_string(pid)); ++i)
        ::poll(nullptr, 0, 20);
    return !std::filesystem::exists("/proc/" + std::to_string(pid));
}
}  // namespace

TEST_F(SshClient, AsksAboutAnUnknownKeyBeforeAnyLoginAndRemembersItOnYes) {
    sshd_peer server;
    // 'Z' turns the key down and the dial fails. Tests that answer 'N' to an unknown key go on to
    // log in.
    outside.answer = 'Z';
    ASSERT_EQ(connect(server), NET_CONNECT_FAILED);
    ASSERT_EQ(outside.prompts, std::vector<std::string>{"Host Key Not Found"});
    EXPECT_EQ(outside.prompt_lines[0],
              "Host key for 127.0.0.1:" + std::to_string(server.port) + " not found: ");
    EXPECT_EQ(outside.prompt_lines[1].size(), 59u) << outside.prompt_lines[1];
    EXPECT_FALSE(std::filesystem::exists(known_hosts));
    // The question must come before the login: a refused key means that no password attempt
    // reaches the server's log.
    EXPECT_EQ(server_log(server).find("password"), std::string::npos) << server_log(server);
    EXPECT_EQ(outside.failures, 1);

    outside = {};
    outside.answer = '\r';
    ASSERT_EQ(connect(server), NET_CONNECT_UP) << why(server);
    EXPECT_EQ(outside.successes, 1);
    std::string error;
    auto entries = load_knownhosts(error);
    ASSERT_TRUE(entries && entries->size() == 1);
    // The stored entry, the live session and the text shown in the prompt must all name the same
    // key.
    EXPECT_EQ(format_fingerprint((*entries)[0].fingerprint), outside.prompt_lines[1]);
    EXPECT_EQ(ssh_server_fingerprint(), outside.prompt_lines[1]);
    net_release();

    outside = {};
    ASSERT_EQ(connect(server), NET_CONNECT_UP) << why(server);
    EXPECT_TRUE(outside.prompts.empty());
}

TEST_F(SshClient, RefusesAChangedKeyAndRemovesTheOldOneOnlyWhenTold) {
    sshd_peer server;
    outside.answer = 'Y';
    ASSERT_EQ(connect(server), NET_CONNECT_UP) << why(server);
    net_release();
    server.change_host_key();
    std::string stored = read_file(known_hosts).value();
    // The first session has already logged its password login, so the searches below start behind
    // that part of the log.
    std::size_t logged = server_log(server).size();

    // The order matters: 'N' leaves the stored key in place, so that the 'Y' round meets the
    // changed key again. After 'Y' the old entry is gone, and the same dial would find an unknown
    // key instead.
    for (int answer : {'N', 'Y'}) {
        outside = {};
        outside.answer = answer;
        EXPECT_EQ(connect(server), NET_CONNECT_FAILED);
        EXPECT_EQ(outside.prompts, std::vector<std::string>{"Host Key Has Changed!"});
        EXPECT_NE(last_message().find("does not match"), std::string::npos) << last_message();
        EXPECT_EQ(server_log(server).find("password", logged), std::string::npos);
        EXPECT_EQ(read_file(known_hosts).value() == stored, answer == 'N');
    }
    std::string error;
    // Even 'Y' only removes the old key: the dial has failed, and the new key is not stored in its
    // place.
    EXPECT_TRUE(load_knownhosts(error)->empty());
}

TEST_F(SshClient, LogsInWithThePasswordByEitherMethodAndFailsOnAWrongOne) {
    struct row {
        const char* name;
        sshd_options options;
        bool right_password;
        net_connect_result expected;
    };
    for (const auto& [name, options, right_password, expected] : std::vector<row>{
             {"password", {true, false, true}, true, NET_CONNECT_UP},
             {"wrong password", {true, true, true}, false, NET_CONNECT_FAILED},
         }) {
        sshd_peer server(options);
        outside = {};
        outside.answer = 'N';
        // Nothing in the loop puts the right password back, so a row with a wrong one has to come
        // after the rows that need the right one.
        if (!right_password) mv_status.remote_password = L"not the password";
        EXPECT_EQ(connect(server), expected) << name << ": " << last_message();
        if (expected == NET_CONNECT_FAILED) {
            EXPECT_NE(last_message().find("refused"), std::string::npos) << last_message();
        }
        net_release();
    }
}

TEST_F(SshClient, TheShellHasTheTerminalsTypeLanguageAndSizeAndFollowsAResize) {
    sshd_peer server;
    outside.answer = 'N';
    outside.terminal_type = "vt102";
    outside.terminal_lang = "C.UTF-8";
    outside.window = {24, 80};
    ASSERT_EQ(connect(server), NET_CONNECT_UP) << why(server);
    EXPECT_NE(read_until(ssh_read, "...\r\n")
                  .find("Connected to 127.0.0.1:" + std::to_string(server.port) + "...\r\n"),
              std::string::npos);
    // The echo of the command shows the unexpanded variables, so only the shell's own output can
    // match.
    EXPECT_NE(run("echo T=$TERM L=$LANG S=$(stty size)").find("T=vt102 L=C.UTF-8 S=24 80"),
              std::string::npos);

    // The record and the call are given the same size, so whichever of them the resize code reads,
    // the shell should report 40 by 132.
    outside.window = {40, 132};
    ssh_resize_screen(40, 132);
    EXPECT_NE(run("echo S=$(stty size)").find("S=40 132"), std::string::npos);
}

TEST_F(SshClient, AServerThatRefusesTheLanguageIsStillUsable) {
    sshd_peer server({.accept_lang = false});
    outside.answer = 'N';
    ASSERT_EQ(connect(server), NET_CONNECT_UP) << why(server);
    EXPECT_NE(run("echo READY").find("READY"), std::string::npos);
}

TEST_F(SshClient, AllByteValuesCrossUnchangedBothWays) {
    sshd_peer server;
    outside.answer = 'N';
    ASSERT_EQ(connect(server), NET_CONNECT_UP) << why(server);
    auto bytes = all_byte_values();
    {
        // The inner scope closes the file, and so writes it out, before the remote shell reads it.
        std::ofstream out(server.directory.path / "bytes", std::ios::binary);
        out << bytes;
    }
    // The remote terminal is put into raw mode, so that its own line rules change nothing either.
    std::string seen = run("stty raw -echo; printf '\\102EGIN'; cat bytes; printf '\\104ONE'; stty sane");
    // \102 and \104 are the octal codes of B and D, so the echoed command holds neither marker;
    // only printf's output does. The data lies between the end of BEGIN, five characters on, and
    // the start of DONE.
    auto begin = seen.find("BEGIN"), done = seen.find("DONE", begin);
    ASSERT_NE(done, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(begin + 5, done - begin - 5), bytes);

    ASSERT_TRUE(write_all(ssh_write,
                          "stty raw -echo; printf '\\122EADY'; head -c 256 > got; stty sane; echo G''OT\r"));
    // READY shows that raw mode is on. Bytes sent sooner would meet the terminal's line rules,
    // where 0x03, for example, interrupts the command. head then takes exactly 256 bytes, and GOT
    // tells that the file is complete before it is compared.
    ASSERT_NE(read_until(ssh_read, "READY").find("READY"), std::string::npos);
    ASSERT_TRUE(write_all(ssh_write, bytes));
    read_until(ssh_read, "GOT");
    EXPECT_EQ(read_file(server.directory.path / "got").value_or(""), bytes);
}

TEST_F(SshClient, TheEndOfTheSessionShowsOnceAndThenReadsAsTheEnd) {
    sshd_peer server;
    outside.answer = 'N';
    ASSERT_EQ(connect(server), NET_CONNECT_UP) << why(server);
    ASSERT_TRUE(write_all(ssh_write, "exit\r"));
    std::string seen = read_until(ssh_read, "Connection closed.\r\n");
    EXPECT_NE(seen.find("Connection closed.\r\n"), std::string::npos) << seen;
    unsigned char buffer[64];
    // The closing notice was delivered as ordinary data; only the read after it reports the end.
    EXPECT_EQ(ssh_read(net_socket(), buffer, sizeof buffer), 0);
    EXPECT_FALSE(net_is_connected());
}

// However a session ends, or an attempt fails, no socket of it is left behind, and a server whose
// session was up sees it end.
TEST_F(SshClient, EveryEndOfASessionAndEveryFailedAttemptClosesItsSockets) {
    sshd_peer server;
    // Counted once the server has been started, so sockets held from its start are part of the
    // figure that each row must return to.
    const int before = open_sockets();
    struct row {
        const char* how;
        int answer;
        bool right_password;
        void (*end)(SshClient& test);  // null: the attempt fails
    };
    // The first row's end does nothing, because the net_release in the loop is itself the hang-up.
    // In the second the far side ends the session, and the client reads up to its end before
    // releasing it.
    const row rows[] = {
        {"hung up here", 'N', true, [](SshClient&) {}},
        {"the shell exits", 'N', true,
         [](SshClient&) {
             // A failed ASSERT leaves only this lambda; the loop still goes on to release the
             // connection and count the sockets.
             ASSERT_TRUE(write_all(ssh_write, "exit\r"));
             read_until(ssh_read, "Connection closed.\r\n");
             unsigned char buffer[64];
             EXPECT_EQ(ssh_read(net_socket(), buffer, sizeof buffer), 0);
         }},
        {"a refused password", 'N', false, nullptr},
        {"an unknown key turned down", 'Z', true, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.how);
        outside = {};
        outside.answer = r.answer;
        mv_status.remote_password =
            r.right_password
                ? std::wstring(sshd_peer::password, sshd_peer::password + std::strlen(sshd_peer::password))
                : L"not the password";
        net_connect_result result = connect(server);
        if (!r.end) {
            EXPECT_EQ(result, NET_CONNECT_FAILED) << last_message();
            // Checked without a net_release: a failed attempt has to close its sockets by itself.
            EXPECT_EQ(open_sockets(), before);
            continue;
        }
        ASSERT_EQ(result, NET_CONNECT_UP) << last_message();
        // Asked for while the shell still runs, since after the end there is nobody left to
        // answer.
        pid_t session = session_process();
        ASSERT_GT(session, 0);
        r.end(*this);
        net_release();
        EXPECT_EQ(open_sockets(), before);
        EXPECT_TRUE(process_ends(session)) << "the server's session lives on";
    }
}

TEST_F(SshClient, ASilentServerIsGivenUpAfterTheDialTime) {
    // A listener that never accepts: the kernel completes the connection, and nobody ever speaks.
    unique_fd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(silent.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(silent.get(), 5);
    // The port was left at 0, so the kernel chose a free one at bind; getsockname reads it back
    // for the dial.
    socklen_t length = sizeof address;
    ::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&address), &length);
    const int before = open_sockets();

    // Frozen before the dial starts, so that its 60 seconds count from a known moment and the real
    // time spent in the polls below does not use them up.
    clock_freeze(clock_microseconds());
    ASSERT_GE(net_connect_start("127.0.0.1", std::to_string(ntohs(address.sin_port)), 60), 0);
    // Gives the dial up to a second of real time to get as far as waiting for the silent server.
    for (int i = 0; i < 50 && net_connect_finish() == NET_CONNECT_PENDING; ++i) {
        pollfd ready{net_socket(), net_connect_events(), 0};
        ::poll(&ready, 1, 20);
    }
    ASSERT_TRUE(net_connect_pending());
    clock_advance(59'000'000);
    EXPECT_EQ(net_connect_finish(), NET_CONNECT_PENDING);
    // 59 seconds still leave it pending; the 60th, reached exactly, ends it.
    clock_advance(1'000'000);
    EXPECT_EQ(net_connect_finish(), NET_CONNECT_FAILED);
    EXPECT_EQ(last_message(), "Error: ETIMEDOUT: Connection timed out.");
    EXPECT_FALSE(net_connect_pending());
    // The failure itself has closed and forgotten the socket; no net_release comes before these
    // checks.
    EXPECT_EQ(net_socket(), -1);
    EXPECT_EQ(open_sockets(), before);
}

TEST_F(SshClient, AServerThatVanishesEndsTheSession) {
    sshd_peer server;
    const int before = open_sockets();
    outside.answer = 'N';
    ASSERT_EQ(connect(server), NET_CONNECT_UP) << why(server);
    // The shell's parent is the server's process for this session: with it gone, so is the peer.
    ASSERT_TRUE(write_all(ssh_write, "kill -9 $PPID\r"));
    unsigned char buffer[4096];
    // Starts above zero so that errno is not looked at before the first read has set it.
    ssize_t n = 1;
    for (int i = 0; i < 400 && (n > 0 || errno == EAGAIN); ++i) {
        n = ssh_read(net_socket(), buffer, sizeof buffer);
        if (n < 0 && errno == EAGAIN) {
            pollfd ready{net_socket(), POLLIN, 0};
            ::poll(&ready, 1, 25);
        }
    }
    // A killed server may show as an orderly end or as an I/O error; both count as the end of the
    // session. Running out of rounds with EAGAIN does not.
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << n << " " << errno;
    net_release();
    EXPECT_EQ(open_sockets(), before);
}

namespace {
// A process of the test's own server, stopped until the end of the scope, or until a write has waited
// on it for far too long: a stopped peer then reads again, and the test fails instead of hanging.
struct stopped_peer {
    // The thread starts in the constructor's body, when the mutex, the condition and the flags it
    // uses already exist. It sleeps until resume() sets finished or 30 seconds pass, and sends
    // SIGCONT in both cases; only the timeout sets released.
    explicit stopped_peer(pid_t pid) : pid(pid) {
        watchdog = std::thread([this] {
            std::unique_lock lock(mutex);
            if (!done.wait_for(lock, std::chrono::seconds(30), [this] { return finished; })) released = true;
            ::kill(this->pid, SIGCONT);
        });
    }
    ~stopped_peer() { resume(); }
    // May be called more than once, as the destructor calls it too: the later call finds nothing
    // to join. The flag is set under the lock so that the watchdog cannot miss it between its test
    // and its wait. Once join returns, SIGCONT has been sent.
    void resume() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_one();
        if (watchdog.joinable()) watchdog.join();
    }
    pid_t pid;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // Atomic because the test reads it without the lock while the watchdog may be setting it.
    std::atomic<bool> released = false;
    std::thread watchdog;
};

bool process_stopped(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
    // The state letter follows the process name, which stands in parentheses and may itself hold
    // spaces or a ')'; hence the search from the back. In "42 (sshd) T 1" the last ')' is at 8 and
    // the state at 10.
    std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}
}  // namespace

// Keys go out one small packet each. A server that stops reading fills the socket long before its
// window: from then on a write takes nothing and returns at once, and the session goes on once the
// server reads again.
TEST_F(SshClient, AServerThatStopsReadingNeverHoldsAWriteAndIsGivenNoMore) {
    sshd_peer server;
    outside.answer = 'N';
    ASSERT_EQ(connect(server), NET_CONNECT_UP) << why(server);
    pid_t session = session_process();
    ASSERT_GT(session, 0);
    ASSERT_TRUE(write_all(ssh_write, "kill -STOP $PPID\r"));
    // The shell runs the kill some time after the write returns, so the test waits up to 5 seconds
    // for the stop to show. Writing sooner would fill a connection that is still being read.
    for (int i = 0; i < 500 && !process_stopped(session); ++i) ::poll(nullptr, 0, 10);
    ASSERT_TRUE(process_stopped(session));

    // An upper limit for a writer that never refuses: the loop then ends with taken equal to most,
    // and the check below fails.
    const std::size_t most = 8'000'000;
    std::size_t taken = 0;
    {
        stopped_peer peer(session);
        // If a write blocks, the watchdog wakes the server after 30 seconds, the write can return,
        // and the stop function then ends the loop.
        taken = write_keys_until_refused(ssh_write, most, [&] { return peer.released.load(); });
        EXPECT_FALSE(peer.released) << "a write waited for the peer, after " << taken << " bytes";
    }
    EXPECT_LT(taken, most) << "the connection never said later";

    // \025 is Ctrl-U, which erases the x keys waiting on the shell's input line; otherwise they
    // would become part of the command. write_all keeps trying while the resumed server works
    // through the backlog.
    ASSERT_TRUE(write_all(ssh_write, "\025echo AG''AIN\r"));
    EXPECT_NE(read_until(ssh_read, "AGAIN", std::chrono::seconds(30)).find("AGAIN"), std::string::npos);
}

TEST_F(SshClient, AKnownHostsFileThatCannotBeReadStopsTheDialBeforeAnyQuestion) {
    sshd_peer server;
    // A directory in the file's place cannot be read as a file even by root, whom permission bits
    // would not stop.
    std::filesystem::create_directory(known_hosts);
    outside.answer = 'Y';
    EXPECT_EQ(connect(server), NET_CONNECT_FAILED);
    EXPECT_TRUE(outside.prompts.empty());
    EXPECT_NE(last_message().find("Cannot read the known hosts file"), std::string::npos) << last_message();
    EXPECT_TRUE(std::filesystem::is_directory(known_hosts));
    EXPECT_EQ(server_log(server).find("password"), std::string::npos);
}

namespace {
// A server that offers keyboard-interactive login alone and asks two questions, run on a thread of
// the test with the SSH library's blocking calls. It keeps the answers it was given.
struct questioning_server {
    // The server is listening before its thread starts, so a test can dial as soon as the object
    // exists.
    questioning_server() {
        ssh_key key = nullptr;
        EXPECT_EQ(ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key), SSH_OK);
        bind = ssh_bind_new();
        port = free_port();
        ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
        ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDPORT, &port);
        ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key);
        EXPECT_EQ(ssh_bind_listen(bind), SSH_OK);
        thread = std::thread([this] { serve(); });
    }
    ~questioning_server() {
        // A test that failed before it called leaves the server waiting for a caller: one comes and goes.
        if (thread.joinable() && !called) wait_for_port(port);
        if (thread.joinable()) thread.join();
        ssh_bind_free(bind);
    }
    // The answers, once the caller has gone.
    std::vector<std::string> answers_given() {
        // Joining first makes it sound to read answers without a lock, as the thread that fills
        // them has ended. It works only once for each server; the destructor then finds the thread
        // no longer joinable.
        thread.join();
        return answers;
    }

    void serve() {
        ssh_session session = ssh_new();
        bool accepted = ssh_bind_accept(bind, session) == SSH_OK;
        // Set as soon as the accept returns, so that the destructor knows whether the thread still
        // needs a caller to get free.
        called = true;
        if (accepted && ssh_handle_key_exchange(session) == SSH_OK) {
            // Each message is freed before the condition is tested again. So once a shell request
            // has set shell, that message is released too and no further one is fetched.
            for (ssh_message message; !shell && (message = ssh_message_get(session));
                 ssh_message_free(message))
                answer(session, message);
        }
        ssh_disconnect(session);
        ssh_free(session);
    }

    void answer(ssh_session session, ssh_message message) {
        int type = ssh_message_type(message), subtype = ssh_message_subtype(message);
        if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_INTERACTIVE) {
            // The login takes two messages: the first, not yet a response, is met with the two
            // questions, and the second brings the answers.
            if (!ssh_message_auth_kbdint_is_response(message)) {
                const char* prompts[] = {"Password: ", "Password again: "};
                char echo[] = {0, 0};
                ssh_message_auth_interactive_request(message, "login", "", 2, prompts, echo);
                return;
            }
            for (int i = 0; i < ssh_userauth_kbdint_getnanswers(session); ++i)
                answers.emplace_back(ssh_userauth_kbdint_getanswer(session, static_cast<unsigned>(i)));
            // Both answers must be the password. Otherwise control falls through to the refusal at
            // the end; the answers are kept, so a second attempt would make four and be refused as
            // well.
            if (answers.size() == 2 && answers[0] == sshd_peer::password &&
                answers[1] == sshd_peer::password) {
                ssh_message_auth_reply_success(message, 0);
                return;
            }
        }
        if (type == SSH_REQUEST_CHANNEL_OPEN) {
            channel = ssh_message_channel_request_open_reply_accept(message);
            return;
        }
        if (type == SSH_REQUEST_CHANNEL) {
            // Other channel requests, such as the one for a terminal, are granted too but leave
            // shell false, so the loop goes on until the shell is asked for.
            shell = subtype == SSH_CHANNEL_REQUEST_SHELL;
            ssh_message_channel_request_reply_success(message);
            return;
        }
        // A login attempt by another method is refused here with interactive login named as the
        // only choice, which leads the client to the questions.
        ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_INTERACTIVE);
        ssh_message_reply_default(message);
    }

    ssh_bind bind = nullptr;
    ssh_channel channel = nullptr;
    int port = 0;
    bool shell = false;
    std::atomic<bool> called = false;
    std::vector<std::string> answers;
    std::thread thread;
};
}  // namespace

TEST_F(SshClient, KeyboardInteractiveQuestionsAreAnsweredWithThePassword) {
    questioning_server server;
    outside.answer = 'N';
    EXPECT_EQ(connect_and_wait("127.0.0.1", std::to_string(server.port)), NET_CONNECT_UP) << last_message();
    // Releases the client's side before answers_given waits for the server's thread to finish.
    net_release();
    EXPECT_EQ(server.answers_given(), (std::vector<std::string>{sshd_peer::password, sshd_peer::password}));
}

TEST(TestServers, AServerThatCannotStartSaysWhyAtOnce) {
    scratch_directory directory;
    auto log = directory.path / "server.log";
    // A plain shell plays a server that writes its reason to the log and exits, so no sshd is
    // needed.
    peer_process server({"sh", "-c", "echo 'unshare: mount: permission denied' >&2; exit 1"}, {}, log);
    try {
        // The five-minute limit is far longer than the test should take: the wait has to end
        // because the process ended, and the message must carry the log's text.
        wait_for_server("sshd", server, free_port(), log, std::chrono::minutes(5));
        ADD_FAILURE() << "a server that ended was taken as started";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "sshd did not start (it ended): unshare: mount: permission denied\n");
    }
}
