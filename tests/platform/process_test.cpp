/*
 * Starts real shell commands on a pseudo-terminal or on three pipes and checks what they print,
 * which signals reach them and the status they end with. Several tests wait for a word such as
 * "ready" before acting, so that the child is known to have got that far. The reading helpers poll
 * in short steps against a deadline and return whatever has arrived. A death by signal is expected
 * as 128 plus the signal number.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include "support/scratch.h"

namespace {
// Reads the terminal until `text` has arrived, the child's side closes, or ten seconds pass.
std::string read_until(pty_child& child, const std::string& text) {
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd want{child.master.get(), POLLIN, 0};
        // A wait of at most 100 ms brings the loop back to its deadline check while the child is
        // silent.
        if (::poll(&want, 1, 100) <= 0) continue;
        char chunk[512];
        ssize_t n = ::read(child.master.get(), chunk, sizeof chunk);
        // On Linux the master reports an error rather than end of file once the child's side is
        // closed, so both end the loop.
        if (n <= 0) break;
        seen.append(chunk, static_cast<std::size_t>(n));
    }
    return seen;
}

// The child's exit status, waiting up to ten seconds for it.
std::optional<int> wait_exit(pty_child& child) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto status = pty_child_poll(child)) return status;
        // With a count of 0, poll looks at no descriptor and is just a 10 ms pause.
        pollfd nothing{-1, 0, 0};
        ::poll(&nothing, 0, 10);
    }
    return std::nullopt;
}

pty_child start(std::vector<std::string> arguments,
                std::vector<std::pair<std::string, std::string>> env = {}) {
    std::string why;
    auto child = spawn_on_pty({std::move(arguments), std::move(env), 24, 80}, why);
    EXPECT_TRUE(child) << why;
    // EXPECT_TRUE does not stop the test, so a failed start still needs an object to return.
    return child ? std::move(*child) : pty_child{};
}
}  // namespace

TEST(PtyChild, CtrlCReachesTheForegroundProcessEvenWhenWeIgnoreIt) {
    // An ignored signal stays ignored across exec, so the child would be deaf to Ctrl-C if the
    // spawn passed our setting on.
    auto old = std::signal(SIGINT, SIG_IGN);
    auto child = start({"sh", "-c", "echo ready; exec sleep 30"});
    std::signal(SIGINT, old);
    ASSERT_NE(read_until(child, "ready").find("ready"), std::string::npos);
    ASSERT_EQ(::write(child.master.get(), "\003", 1), 1);
    EXPECT_EQ(wait_exit(child), 128 + SIGINT);
}

TEST(PtyChild, AResizeReachesTheChild) {
    // The read holds the shell until the carriage return is sent, so the second stty runs after
    // the resize.
    auto child = start({"sh", "-c", "stty size; read line; stty size"});
    EXPECT_NE(read_until(child, "24 80").find("24 80"), std::string::npos);
    ASSERT_TRUE(pty_set_size(child.master.get(), 30, 132));
    ASSERT_EQ(::write(child.master.get(), "\r", 1), 1);
    EXPECT_NE(read_until(child, "30 132").find("30 132"), std::string::npos);
    EXPECT_EQ(wait_exit(child), 0);
}

TEST(PtyChild, GetsItsOwnEnvironmentAndNoneOfOurDescriptors) {
    ::setenv("TERM", "parent-term", 1);
    int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    ASSERT_GE(leaked, 3);
    auto child = start({"sh", "-c", "echo \"<$TERM $LANG>\"; ls /proc/$$/fd | tr '\\n' ' '; echo '|'"},
                       {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}});
    auto seen = read_until(child, "|");
    ::close(leaked);
    EXPECT_NE(seen.find("<xterm C.UTF-8>"), std::string::npos) << seen;
    EXPECT_EQ(std::string(std::getenv("TERM")), "parent-term");
    auto listing = seen.substr(seen.find('>') + 1);
    // The spaces around the number keep descriptor 3 from matching inside 13.
    EXPECT_EQ(listing.find(" " + std::to_string(leaked) + " "), std::string::npos) << listing;
    EXPECT_NE(listing.find("0 1 2"), std::string::npos) << listing;
}

TEST(PtyChild, ItsLastWordsArriveBeforeTheEnd) {
    auto child = start({"sh", "-c", "printf 'last words'"});
    // This text never comes, so reading goes on until the child's side closes and takes in what it
    // wrote before that.
    EXPECT_NE(read_until(child, "the terminal closes").find("last words"), std::string::npos);
    EXPECT_EQ(wait_exit(child), 0);
}

TEST(PtyChild, AProgramThatCannotStartSaysWhy) {
    scratch_directory dir;
    auto not_executable = dir.path / "plain.txt";
    ASSERT_EQ(std::system(("echo hi > " + not_executable.string()).c_str()), 0);
    struct row {
        std::string program;
        std::string why;
    };
    for (const auto& [program, why] : std::vector<row>{
             {"no-such-program-anywhere", "cannot run 'no-such-program-anywhere': No such file or directory"},
             {"/no/such/dir/prog", "No such file or directory"},
             {not_executable.string(), "Permission denied"},
         }) {
        std::string reason;
        EXPECT_FALSE(spawn_on_pty({{program}, {}, 24, 80}, reason));
        EXPECT_NE(reason.find(why), std::string::npos) << program << ": " << reason;
    }
}

TEST(PtyChild, HangingUpEndsEvenAChildThatIgnoresIt) {
    auto shell = start({"sh", "-c", "echo ready; exec sleep 30"});
    read_until(shell, "ready");
    EXPECT_EQ(pty_child_hang_up(shell), 128 + SIGHUP);
    auto stubborn = start({"sh", "-c", "trap '' HUP; echo ready; while :; do sleep 1; done"});
    // The trap is set before the echo, so the hang-up cannot arrive while SIGHUP still has its
    // default effect.
    read_until(stubborn, "ready");
    EXPECT_EQ(pty_child_hang_up(stubborn), 128 + SIGKILL);
    EXPECT_EQ(stubborn.pid, -1);
}

namespace {
// Reads until end of file, which comes when the last writer has closed the pipe, or until ten
// seconds pass.
std::string read_all(int fd) {
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd want{fd, POLLIN, 0};
        if (::poll(&want, 1, 100) <= 0) continue;
        char chunk[512];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        seen.append(chunk, static_cast<std::size_t>(n));
    }
    return seen;
}
}  // namespace

TEST(PipedChild, TalksThroughItsThreePipesAndGetsNoOtherDescriptorOfOurs) {
    int stray = ::open("/dev/null", O_RDONLY);  // not close-on-exec: the child must not get it
    std::string why;
    auto child = spawn_piped({"sh", "-c", "read line; echo \"got $line\"; echo oops >&2; ls /proc/$$/fd"},
                             {{"MIVRO_TEST", "set"}}, why);
    ::close(stray);
    ASSERT_TRUE(child) << why;
    ASSERT_EQ(::write(child->input.get(), "hello\n", 6), 6);
    // The output pipe is read to its end before the error pipe is touched; the few bytes of "oops"
    // fit in a pipe's buffer, so the child does not block on them meanwhile.
    EXPECT_EQ(read_all(child->output.get()), "got hello\n0\n1\n2\n");
    EXPECT_EQ(read_all(child->error.get()), "oops\n");
    std::optional<int> status;
    // The pipes can close a little before the exit status is there, so it is asked for up to 1000
    // times, 10 ms apart.
    for (int tries = 0; tries < 1000 && !status; ++tries)
        if (!(status = piped_child_poll(*child))) ::poll(nullptr, 0, 10);
    EXPECT_EQ(status, 0);
}

TEST(PipedChild, KillingEndsWhatTheChildStartedToo) {
    std::string why;
    auto child = spawn_piped({"sh", "-c", "sleep 60 & echo $!; wait"}, {}, why);
    ASSERT_TRUE(child) << why;
    std::string pid_text;
    // The number may arrive in pieces; only the newline shows that it is complete.
    for (int tries = 0; tries < 1000 && pid_text.find('\n') == std::string::npos; ++tries) {
        pollfd want{child->output.get(), POLLIN, 0};
        ::poll(&want, 1, 20);
        char chunk[32];
        ssize_t n = ::read(child->output.get(), chunk, sizeof chunk);
        if (n > 0) pid_text.append(chunk, static_cast<std::size_t>(n));
    }
    pid_t sleeper = std::atoi(pid_text.c_str());
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(piped_child_kill(*child), 128 + SIGTERM);
    bool gone = false;
    for (int tries = 0; tries < 1000 && !gone; ++tries) {
        // Signal 0 only tests whether the pid exists. A killed process still counts as existing
        // until it is reaped, hence the retries.
        gone = ::kill(sleeper, 0) != 0;
        if (!gone) ::poll(nullptr, 0, 10);
    }
    EXPECT_TRUE(gone) << "the script's own children end with it";
}
