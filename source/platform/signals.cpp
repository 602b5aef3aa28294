#include "platform/signals.h"

#include <signal.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace {
volatile std::sig_atomic_t shutdown_flag = 0;

extern "C" void on_shutdown_signal(int) {
    shutdown_flag = 1;
}
}  // namespace

void install_shutdown_signals() {
    struct sigaction action {};
    action.sa_handler = on_shutdown_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting poll or read returns with EINTR
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool shutdown_requested() {
    return shutdown_flag != 0;
}

void request_shutdown() {
    shutdown_flag = 1;
}

void clear_shutdown_request() {
    shutdown_flag = 0;
}

// The ending signals are held back while the flag is read, and let in only inside the wait itself,
// so that none can slip in between the two and leave the wait to run its full time.
int poll_unless_shutdown(pollfd* descriptors, std::size_t count, int timeout_ms) {
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, signal_number);
    ::sigprocmask(SIG_BLOCK, &ending, &previous);
    int rc;
    if (shutdown_requested()) {
        errno = EINTR;
        rc = -1;
    } else {
        timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        rc = ::ppoll(descriptors, count, timeout_ms < 0 ? nullptr : &timeout, &previous);
    }
    int saved = errno;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return rc;
}

void reset_signals_for_child() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        ::sigaction(signal_number, &action, nullptr);  // fails harmlessly for KILL, STOP and unused numbers
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}
