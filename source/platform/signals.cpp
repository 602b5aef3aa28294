#include "platform/signals.h"

#include <signal.h>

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
