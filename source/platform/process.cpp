#include "platform/process.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
std::string reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The program's path: a name with a '/' as it is, else the first executable of that name on PATH.
// Found before the fork, so that the child only has to exec.
std::optional<std::string> find_program(const std::string& name) {
    if (name.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string search = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    int found_errno = ENOENT;
    for (std::size_t start = 0; start <= search.size();) {
        std::size_t end = search.find(':', start);
        if (end == std::string::npos) end = search.size();
        std::string dir = search.substr(start, end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            found_errno = EACCES;
        }
        start = end + 1;
    }
    errno = found_errno;
    return std::nullopt;
}

using environment_list = std::vector<std::pair<std::string, std::string>>;

// Our environment with the child's own variables put in place of any of the same name.
std::vector<std::string> child_environment(const environment_list& environment) {
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : environment)
            if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
                replaced = true;
        if (!replaced) result.emplace_back(text);
    }
    for (const auto& [name, value] : environment) result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

void reset_signals_and_descriptors(int keep) {
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int highest = static_cast<int>(::sysconf(_SC_OPEN_MAX));
    if (highest < 0 || highest > 65536) highest = 65536;
    for (int fd = 3; fd < highest; ++fd)
        if (fd != keep) ::close(fd);
}

// In the child: reports errno to the parent through the close-on-exec pipe `report`, and ends.
[[noreturn]] void report_failure(int report) {
    int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

// In the child, between fork and exec: only async-signal-safe calls. A failure is reported to the
// parent as its errno through the close-on-exec pipe, and the child ends.
[[noreturn]] void become_child(const char* slave_name, int report, const char* program, char** argv,
                               char** envp) {
    if (::setsid() < 0) report_failure(report);
    int slave = ::open(slave_name, O_RDWR);
    if (slave < 0) report_failure(report);
    if (::ioctl(slave, TIOCSCTTY, 0) < 0) report_failure(report);
    for (int fd = 0; fd < 3; ++fd)
        if (::dup2(slave, fd) < 0) report_failure(report);
    // Nothing of ours but the terminal and the report pipe (which closes on exec) reaches the program.
    reset_signals_and_descriptors(report);
    ::execve(program, argv, envp);
    report_failure(report);
}

void wait_a_little() {
    timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
}

void set_non_blocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// In the child: the three pipes become its standard descriptors, as in become_child.
[[noreturn]] void become_piped_child(const int (&ends)[3], int report, const char* program, char** argv,
                                     char** envp) {
    if (::setsid() < 0) report_failure(report);
    for (int fd = 0; fd < 3; ++fd)
        if (::dup2(ends[fd], fd) < 0) report_failure(report);
    reset_signals_and_descriptors(report);
    ::execve(program, argv, envp);
    report_failure(report);
}

int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The exit status of a child that has ended, which is then reaped (`pid` becomes -1); nullopt while it
// runs.
std::optional<int> reap_if_ended(pid_t& pid) {
    if (pid <= 0) return std::nullopt;
    int status;
    if (::waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
    pid = -1;
    return exit_status(status);
}

// Waits for a child to end, through any signal, and gives its exit status; `pid` becomes -1.
int reap(pid_t& pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return exit_status(status);
}

// Waits for the child's report: true when the program runs, false (errno set) when it could not be
// started, the child then reaped.
bool child_started(pid_t pid, unique_fd& report_read) {
    int error = 0;
    ssize_t got;
    do got = ::read(report_read.get(), &error, sizeof error);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof error)) return true;
    reap(pid);
    errno = error;
    return false;
}

// Sends `signal` to a child's process group, woken should it be stopped, and ends the group for good
// if it has not ended after a moment; gives the exit status, -1 when there is no child.
int end_process_group(pid_t& pid, int signal) {
    if (pid <= 0) return -1;
    ::kill(-pid, signal);
    ::kill(-pid, SIGCONT);
    // A shell ends at once on the hang-up; give a slow program a moment before ending it for good.
    for (int tries = 0; tries < 40; ++tries) {
        if (auto status = reap_if_ended(pid)) return *status;
        wait_a_little();
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    return reap(pid);
}

// The path of the program that `arguments` name, found before anything is made for it; nullopt and
// `why` when there is none.
std::optional<std::string> program_to_run(const std::vector<std::string>& arguments, std::string& why) {
    if (arguments.empty()) {
        why = "no program to run";
        return std::nullopt;
    }
    auto program = find_program(arguments.front());
    if (!program) why = reason("cannot run '" + arguments.front() + "'");
    return program;
}

// Forks a child that `become` turns into the program `name` (it is given the report pipe's write end,
// which closes on exec), and waits for the child's report: its pid, or -1 and `why` when it could not be
// forked or the program could not be started.
template <typename Become>
pid_t start_child(const std::string& name, std::string& why, Become become) {
    int report_pipe[2];
    if (::pipe2(report_pipe, O_CLOEXEC) != 0) {
        why = reason("cannot make a pipe");
        return -1;
    }
    unique_fd report_read(report_pipe[0]), report_write(report_pipe[1]);
    pid_t pid = ::fork();
    if (pid < 0) {
        why = reason("cannot start '" + name + "'");
        return -1;
    }
    if (pid == 0) become(report_write.get());
    report_write.reset();
    if (!child_started(pid, report_read)) {
        why = reason("cannot run '" + name + "'");
        return -1;
    }
    return pid;
}
}  // namespace

std::optional<pty_child> spawn_on_pty(const pty_child_options& options, std::string& why) {
    auto program = program_to_run(options.arguments, why);
    if (!program) return std::nullopt;
    pty_child child;
    child.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char slave_name[128];
    if (!child.master || ::grantpt(child.master.get()) != 0 || ::unlockpt(child.master.get()) != 0 ||
        ::ptsname_r(child.master.get(), slave_name, sizeof slave_name) != 0) {
        why = reason("cannot open a pseudo-terminal");
        return std::nullopt;
    }
    pty_set_size(child.master.get(), options.rows, options.columns);

    std::vector<std::string> argument_texts = options.arguments;
    std::vector<std::string> environment_texts = child_environment(options.environment);
    auto argv = pointers(argument_texts);
    auto envp = pointers(environment_texts);
    child.pid = start_child(options.arguments.front(), why, [&](int report) {
        become_child(slave_name, report, program->c_str(), argv.data(), envp.data());
    });
    if (child.pid < 0) return std::nullopt;
    set_non_blocking(child.master.get());
    return child;
}

bool pty_set_size(int master, int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    return ::ioctl(master, TIOCSWINSZ, &size) == 0;
}

std::optional<int> pty_child_poll(pty_child& child) {
    return reap_if_ended(child.pid);
}

int pty_child_hang_up(pty_child& child) {
    child.master.reset();
    return end_process_group(child.pid, SIGHUP);
}

std::optional<int> run_and_wait(const std::vector<std::string>& arguments, std::string& why) {
    auto program = program_to_run(arguments, why);
    if (!program) return std::nullopt;
    std::vector<std::string> argument_texts = arguments;
    auto argv = pointers(argument_texts);
    // Ctrl-C and Ctrl-\ on the shared terminal belong to the program while it runs, as with system().
    struct sigaction ignore {
    }, saved_int{}, saved_quit{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &saved_int);
    ::sigaction(SIGQUIT, &ignore, &saved_quit);
    struct restore_signals {
        struct sigaction &interrupt, &quit;
        ~restore_signals() {
            ::sigaction(SIGINT, &interrupt, nullptr);
            ::sigaction(SIGQUIT, &quit, nullptr);
        }
    } restore{saved_int, saved_quit};
    pid_t pid = start_child(arguments.front(), why, [&](int report) {
        reset_signals_and_descriptors(report);
        ::execv(program->c_str(), argv.data());
        report_failure(report);
    });
    if (pid < 0) return std::nullopt;
    return reap(pid);
}

std::optional<piped_child> spawn_piped(const std::vector<std::string>& arguments,
                                       const std::vector<std::pair<std::string, std::string>>& environment,
                                       std::string& why) {
    auto program = program_to_run(arguments, why);
    if (!program) return std::nullopt;
    // [0] the child's standard input, [1] its output, [2] its error: each {read end, write end}.
    int pipes[3][2];
    std::vector<unique_fd> owned;
    for (auto& ends : pipes) {
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            why = reason("cannot make a pipe");
            return std::nullopt;
        }
        owned.emplace_back(ends[0]);
        owned.emplace_back(ends[1]);
    }
    std::vector<std::string> argument_texts = arguments;
    std::vector<std::string> environment_texts = child_environment(environment);
    auto argv = pointers(argument_texts);
    auto envp = pointers(environment_texts);
    const int child_ends[3] = {pipes[0][0], pipes[1][1], pipes[2][1]};
    pid_t pid = start_child(arguments.front(), why, [&](int report) {
        become_piped_child(child_ends, report, program->c_str(), argv.data(), envp.data());
    });
    if (pid < 0) return std::nullopt;
    piped_child child;
    child.pid = pid;
    child.input = std::move(owned[1]);
    child.output = std::move(owned[2]);
    child.error = std::move(owned[4]);
    for (const unique_fd* end : {&child.input, &child.output, &child.error}) set_non_blocking(end->get());
    return child;  // the child's ends close as `owned` goes
}

std::optional<int> piped_child_poll(piped_child& child) {
    return reap_if_ended(child.pid);
}

int piped_child_kill(piped_child& child) {
    child.input.reset();
    child.output.reset();
    child.error.reset();
    return end_process_group(child.pid, SIGTERM);
}
