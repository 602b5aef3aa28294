/*
 * Sends real signals to the test process and checks that a shutdown request is recorded, that
 * waits end early and that children get default signals back. The request is state shared by the
 * whole process and outlives the signal, so tests that raise one clear it beforehand and again
 * afterwards.
 */
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

TEST(Signals, EndingSignalsInterruptAWaitAndAskForShutdown) {
    install_shutdown_signals();
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        clear_shutdown_request();
        // The signal is held back until the wait has begun, so it surely lands inside it: the wait must
        // then end at once, not be restarted.
        sigset_t held, previous;
        sigemptyset(&held);
        sigaddset(&held, signal_number);
        ::sigprocmask(SIG_BLOCK, &held, &previous);
        ::kill(::getpid(), signal_number);
        timespec ten_seconds{10, 0};
        // ppoll puts the old mask in force and starts waiting in one step, so the pending signal
        // is delivered inside the call.
        int rc = ::ppoll(nullptr, 0, &ten_seconds, &previous);
        // Saved before sigprocmask can change it.
        int error = errno;
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        EXPECT_EQ(rc, -1) << signal_number;
        EXPECT_EQ(error, EINTR) << signal_number;
        EXPECT_TRUE(shutdown_requested()) << signal_number;
    }
    clear_shutdown_request();
}

TEST(Signals, WritesToAClosedPipeFailInsteadOfKilling) {
    install_shutdown_signals();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

TEST(Signals, ChildrenStartWithDefaultSignals) {
    install_shutdown_signals();
    pid_t child = ::fork();
    // The child leaves by _exit, so it neither runs the test program's exit handlers nor flushes
    // its buffers a second time.
    if (child == 0) {
        reset_signals_for_child();
        struct sigaction pipe_action {};
        ::sigaction(SIGPIPE, nullptr, &pipe_action);
        ::_exit(pipe_action.sa_handler == SIG_DFL ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Signals, AWaitAfterAShutdownRequestEndsAtOnce) {
    install_shutdown_signals();
    clear_shutdown_request();
    ::raise(SIGTERM);  // before the wait: it must not wait its ten seconds
    EXPECT_EQ(poll_unless_shutdown(nullptr, 0, 10000), -1);
    EXPECT_EQ(errno, EINTR);
    clear_shutdown_request();
    // With the request cleared, the same call runs out its 1 ms and returns 0.
    EXPECT_EQ(poll_unless_shutdown(nullptr, 0, 1), 0);
}
