/*
 * Runs a program under a shell in a detached tmux server on a private socket, and turns each
 * request into one tmux command. The shell writes the program's exit status to a file, which
 * wait_exit polls. The program's process is found as a child of the pane's shell through /proc, so
 * that part needs Linux. The waiting functions look every 20 ms until a steady-clock deadline, so
 * a change of the system time does not shorten or stretch them.
 */
#include "support/tmux.h"

#include <cstdlib>

#include <signal.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/command.h"

namespace {
std::string shell_quote(const std::string& word) {
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote in the word closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
}  // namespace

std::string mivro_binary() {
    return MIVRO_BINARY;
}

tmux_session::tmux_session(const std::vector<std::string>& arguments, tmux_options options) {
    socket_ = (work_.path / "tmux.socket").string();
    status_file_ = work_.path / "status";
    std::string command = "cd " + shell_quote(home_.path.string()) +
                          " && env HOME=" + shell_quote(home_.path.string()) +
                          " TERM=xterm-256color LANG=C.UTF-8";
    for (const auto& e : options.environment) command += " " + shell_quote(e);
    for (const auto& a : arguments) command += " " + shell_quote(a);
    // The shell outlives the program: it records the exit status, then sleeps so that the pane
    // stays and the last screen can still be read. Without the sleep the pane would close with the
    // program.
    command += "; echo $? > " + shell_quote(status_file_.string()) + "; sleep 600";
    // The empty configuration keeps a user's own tmux settings out of the test, and -d lets the
    // session start without a terminal to attach to.
    tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(options.width), "-y",
          std::to_string(options.height), "/bin/sh", "-c", command});
}

// The program is ended before the server goes: it gets SIGTERM and the time to shut down, then SIGKILL.
// A program left to the server's SIGHUP could outlive the test, spinning in its exit under the sanitizers.
tmux_session::~tmux_session() {
    // This goes through run_command because tmux() throws on a non-zero status, and an exception
    // leaving a destructor would end the whole test program.
    auto pane = run_command({"tmux", "-S", socket_, "list-panes", "-F", "#{pane_pid}"});
    pid_t shell = static_cast<pid_t>(std::atol(pane.output.c_str()));
    // atol gives 0 when the output does not start with a number, so nothing is signalled if no
    // pane was listed.
    if (shell > 0) {
        std::vector<pid_t> programs;
        std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                               "/children");
        for (pid_t pid; children >> pid;) programs.push_back(pid);
        for (pid_t pid : programs) ::kill(pid, SIGTERM);
        // The status file shows the end of the program. If it was written earlier, the wait
        // returns at once; if it is still absent after five seconds, the process ids read before
        // the SIGTERM get SIGKILL.
        if (!programs.empty() && !wait_exit(5s))
            for (pid_t pid : programs) ::kill(pid, SIGKILL);
    }
    run_command({"tmux", "-S", socket_, "kill-server"});
}

std::vector<std::string> tmux_session::tmux(std::vector<std::string> arguments) {
    // The socket option has to stand before the subcommand; it keeps each session apart from other
    // tmux servers on the machine.
    arguments.insert(arguments.begin(), {"tmux", "-S", socket_});
    auto result = run_command(arguments);
    if (result.status != 0) throw std::runtime_error("tmux failed: " + result.output);
    std::vector<std::string> lines;
    std::istringstream stream(result.output);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

void tmux_session::type(const std::string& text) {
    // Without -l tmux would look the text up as a key name, so the word "Enter" would press the
    // key.
    tmux({"send-keys", "-l", text});
}
void tmux_session::press(const std::string& key) {
    tmux({"send-keys", key});
}
void tmux_session::send_bytes(const std::string& bytes) {
    std::vector<std::string> arguments{"send-keys", "-H"};
    // The unsigned type keeps bytes above 127 positive: 0xFF is formatted as "ff", which with the
    // terminator just fills the three characters of hex. A signed char could be widened to
    // ffffffff.
    for (unsigned char byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        arguments.emplace_back(hex);
    }
    tmux(arguments);
}
void tmux_session::resize(int width, int height) {
    tmux({"resize-window", "-x", std::to_string(width), "-y", std::to_string(height)});
}

std::vector<std::string> tmux_session::screen() {
    auto lines = tmux({"capture-pane", "-p"});
    // In a row of blanks nothing is found and npos comes back; npos + 1 wraps to 0, so the whole
    // row is erased.
    for (auto& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

std::vector<std::string> tmux_session::screen_with_colours() {
    return tmux({"capture-pane", "-p", "-e", "-N"});
}

std::string tmux_session::screen_text() {
    std::string text;
    for (const auto& line : screen()) text += line + "\n";
    return text;
}

bool tmux_session::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The check comes before the clock is read, so the screen is looked at once even with a
    // timeout of zero.
    do {
        if (screen_text().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool tmux_session::wait_for_gone(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (screen_text().find(text) == std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::optional<int> tmux_session::wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        std::ifstream file(status_file_);
        int status;
        // Reading fails while the file is missing, and also while it is empty, since the shell
        // creates it for the redirection before echo writes the number. Both cases go round again.
        if (file >> status) return status;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::optional<int> tmux_session::program_pid() {
    auto shell = tmux({"display-message", "-p", "#{pane_pid}"});
    if (shell.empty()) return std::nullopt;
    // The kernel lists the direct children of the shell here, separated by blanks. The first one
    // is taken, and an empty list or a vanished shell gives no value.
    std::ifstream children("/proc/" + shell[0] + "/task/" + shell[0] + "/children");
    int pid;
    if (children >> pid) return pid;
    return std::nullopt;
}

void tmux_session::signal(int signal_number) {
    if (auto pid = program_pid()) ::kill(*pid, signal_number);
}

bool tmux_session::wait_gone(int pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        // The fields are the process id, the name in parentheses and the state, so two words are
        // skipped. A file that cannot be opened fails the same read, which covers a process
        // already reaped.
        std::string ignored, state;
        // A process that has ended but is not yet reaped counts as gone.
        if (!(stat >> ignored >> ignored >> state) || state == "Z") return true;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::string tmux_session::pane_format(const std::string& format) {
    auto lines = tmux({"display-message", "-p", format});
    return lines.empty() ? std::string() : lines[0];
}

void tmux_session::kill_terminal() {
    tmux({"kill-pane"});
}
