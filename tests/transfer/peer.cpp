#include "peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "outside.h"

namespace {
constexpr std::size_t buffer_size = 4096;

struct damaged_line {
    line_damage damage;
    std::mt19937 random;
    std::uint64_t passed = 0;
    std::vector<std::uint64_t> lost;  // offsets of the bytes that never arrive

    explicit damaged_line(line_damage d) : damage(d), random(d.seed) {}

    void pass(const std::uint8_t* bytes, std::size_t n, std::vector<std::uint8_t>& out) {
        std::uniform_real_distribution<double> chance(0, 1);
        for (std::size_t i = 0; i < n; ++i, ++passed) {
            std::uint8_t byte = bytes[i];
            if (std::find(lost.begin(), lost.end(), passed) != lost.end()) continue;
            if (passed >= damage.spare_first) {
                if (chance(random) < damage.drop) continue;
                if (chance(random) < damage.flip) byte ^= static_cast<std::uint8_t>(1 + random() % 255);
            }
            out.push_back(byte);
        }
    }
};

pid_t spawn(const std::vector<std::string>& arguments, const std::filesystem::path& directory, int line,
            int error_fd) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::dup2(line, 0);
    ::dup2(line, 1);
    ::dup2(error_fd, 2);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

std::string read_all(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    ::lseek(fd, 0, SEEK_SET);
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

// What a run of the line has to do besides carrying bytes, and what it saw.
struct line_run {
    bool terminal = false;
    std::uint64_t cancel_after = 0;  // bytes to the peer before the user cancels; 0 never
    int asked_after_cancel = 0;
    std::vector<std::uint64_t> lost = {};  // offsets of the peer's bytes that the engine never gets
};

bool is_block_request(std::uint8_t byte) {
    return byte == 0x15 || byte == 'C' || byte == 'G';
}

// The main loop's passes over one end of the line until the transfer is over and `peer_done` says the
// other side is too, or the minute is up.
template <typename done_function>
void pump_line(int line, line_damage damage, done_function peer_done, line_run& run) {
    const bool terminal = run.terminal;
    std::uint64_t sent = 0;
    bool cancelled = false;
    outside.written_now.clear();  // what an earlier test wrote is no byte of this line
    ::fcntl(line, F_SETFL, O_NONBLOCK);
    damaged_line to_engine(damage), to_peer(damage);
    to_peer.random.seed(damage.seed + 1);
    to_engine.lost = run.lost;
    std::vector<std::uint8_t> input, unsent;
    std::uint8_t out_buffer[buffer_size];
    std::size_t out_n = 0;
    bool shut = false, hung_up = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        bool running = transfer_running();
        // One pass: pump with what came until a call appends nothing, then write.
        for (;;) {
            std::size_t before = out_n, remaining = input.size();
            protocol_process_data(input, remaining, {out_buffer, buffer_size}, out_n);
            input.erase(input.begin(), input.end() - static_cast<std::ptrdiff_t>(remaining));
            if (out_n == before || out_n == buffer_size) break;
        }
        if (!transfer_running()) input.clear();  // TERMINAL mode's, once the transfer is over
        if (run.cancel_after && !cancelled && sent >= run.cancel_after && transfer_running()) {
            cancel_file_transfer();
            cancelled = true;
        }
        bool produced = out_n > 0 || !outside.written_now.empty();
        to_peer.pass(out_buffer, out_n, unsent);
        to_peer.pass(outside.written_now.data(), outside.written_now.size(), unsent);
        outside.written_now.clear();
        out_n = 0;
        while (!unsent.empty()) {
            // The peer may be gone with bytes still unsent: that is no reason to end the test program.
            ssize_t n = terminal ? ::write(line, unsent.data(), unsent.size())
                                 : ::send(line, unsent.data(), unsent.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::uint64_t>(n);
            unsent.erase(unsent.begin(), unsent.begin() + n);
        }
        bool gone = peer_done();
        if (gone && !running && unsent.empty()) break;
        if (!running && unsent.empty() && !shut && !terminal) {
            ::shutdown(line, SHUT_WR);
            shut = true;
        }
        // An engine that sent something may have more: wake as soon as the line takes bytes again.
        pollfd poll_line{line, static_cast<short>(POLLIN | (produced || !unsent.empty() ? POLLOUT : 0)), 0};
        if (input.size() < buffer_size) ::poll(&poll_line, hung_up ? 0 : 1, 20);
        if (input.size() < buffer_size && (poll_line.revents & (POLLIN | POLLHUP))) {
            std::uint8_t chunk[buffer_size];
            ssize_t n = ::read(line, chunk, buffer_size - input.size());
            if (n > 0) to_engine.pass(chunk, static_cast<std::size_t>(n), input);
            if (n > 0 && cancelled)
                run.asked_after_cancel += static_cast<int>(std::count_if(chunk, chunk + n, is_block_request));
            if (n == 0 && (gone || !running)) break;  // nothing more can come
            // A terminal whose programs have all ended reads as an error; the engine still runs on
            // its clock, as it does when a shell stays behind and says nothing.
            if (n < 0 && terminal && gone) hung_up = true;
        }
    }
    if (transfer_running()) stop_file_transfer(MV_TRANSFER_STATE_ABORT);
    // The main loop's next pass, with the output written: a pending tune plays now.
    std::size_t remaining = 0, after = 0;
    protocol_process_data({}, remaining, {out_buffer, buffer_size}, after);
}

void start(transfer_protocol protocol, program_state state) {
    mv_program_state = state;
    mv_transfer_stats.protocol = protocol;
    start_file_transfer();
}

peer_result finish(pid_t pid, bool& gone, int& status, int line, int error_fd) {
    if (!gone) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(line);
    peer_result result;
    result.state = mv_transfer_stats.state;
    result.peer_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peer_output = error_fd >= 0 ? read_all(error_fd) : "";
    result.message = mv_transfer_stats.last_message;
    if (error_fd >= 0) ::close(error_fd);
    return result;
}

// The peer's line is a socket, or a pseudo-terminal as in a local shell (where a program that ends may
// throw away what it wrote and nobody has read yet).
peer_result run_peer(transfer_protocol protocol, program_state state, const std::vector<std::string>& peer,
                     const std::filesystem::path& directory, line_damage damage, line_run run) {
    const bool terminal = run.terminal;
    int pair[2];
    if (terminal) {
        if (::openpty(&pair[0], &pair[1], nullptr, nullptr, nullptr) != 0) return {};
        ::fcntl(pair[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(pair[1], F_SETFD, FD_CLOEXEC);
    } else {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    }
    char error_name[] = "/tmp/mivro-peer-XXXXXX";
    int error_fd = ::mkstemp(error_name);
    ::unlink(error_name);
    pid_t pid = spawn(peer, directory, pair[1], error_fd);
    ::close(pair[1]);
    start(protocol, state);
    bool gone = false;
    int status = -1;
    pump_line(
        pair[0], damage, [&] { return gone || (gone = ::waitpid(pid, &status, WNOHANG) == pid); }, run);
    peer_result result = finish(pid, gone, status, pair[0], error_fd);
    result.asked_after_cancel = run.asked_after_cancel;
    return result;
}
}  // namespace

peer_result run_with_peer(transfer_protocol protocol, program_state state,
                          const std::vector<std::string>& peer, const std::filesystem::path& directory,
                          line_damage damage, const std::vector<std::uint64_t>& lost) {
    line_run run;
    run.lost = lost;
    return run_peer(protocol, state, peer, directory, damage, run);
}

peer_result run_with_peer_on_terminal(transfer_protocol protocol, program_state state,
                                      const std::vector<std::string>& peer,
                                      const std::filesystem::path& directory, std::uint64_t cancel_after) {
    return run_peer(protocol, state, peer, directory, {}, {.terminal = true, .cancel_after = cancel_after});
}

peer_result run_between_engines(transfer_protocol protocol, program_state sender_state,
                                const std::filesystem::path& download, line_damage damage) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pair[0]);
        mv_transfer_path = download.string();
        start(protocol, MV_STATE_DOWNLOAD);
        line_run run;
        pump_line(
            pair[1], damage, [] { return true; }, run);
        ::_exit(mv_transfer_stats.state == MV_TRANSFER_STATE_END ? 0 : 1);
    }
    ::close(pair[1]);
    start(protocol, sender_state);
    bool gone = false;
    int status = -1;
    line_run run;
    pump_line(
        pair[0], damage, [&] { return gone || (gone = ::waitpid(pid, &status, WNOHANG) == pid); }, run);
    return finish(pid, gone, status, pair[0], -1);
}

std::string file_contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

std::string test_bytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i < 4096 ? i % 256 : random() % 256);
    return bytes;
}
