/*
 * Starts another Kermit program on a pseudo-terminal and pumps bytes between it and this side's
 * engine until the transfer ends. Settings and results pass through the global mv_status and
 * mv_transfer_stats, so one run at a time is possible. Each pass reads from the peer, damages the
 * bytes if asked, lets the engine consume them and answer, damages the answer and writes it back.
 * The engine's clock is frozen and moved by hand during the loop, then released. Helpers at the
 * end make and compare file contents.
 */
#include "kermit_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "core/states.h"
#include "core/status.h"
#include "platform/clock.h"

namespace {

// Only a guard against a peer that hangs: transfers end by themselves long before.
constexpr auto RUN_LIMIT = std::chrono::seconds(180);

// Returns in the parent alone, with the child's pid, or -1 when the fork failed. The child either
// becomes the peer or leaves through _exit, so that it never runs the test program's own exit
// handlers or flushes its buffers a second time.
pid_t start_peer(const std::vector<std::string>& peer, const std::filesystem::path& directory, int& master) {
    const std::string log = (directory / "peer.log").string();
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid != 0) return pid;
    // Raw mode is set before the peer starts, so that the terminal never echoes packets, changes
    // CR to LF or takes a control byte for a signal.
    termios raw{};
    tcgetattr(0, &raw);
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    if (chdir(directory.c_str()) != 0) _exit(126);
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error goes to the log, because on the terminal its text would mix with the packets.
    if (err >= 0) dup2(err, 2);
    // A peer that looks for its start-up file at home finds the test's directory instead of the
    // user's.
    setenv("HOME", directory.c_str(), 1);
    std::vector<char*> argv;
    // The pointers refer to the strings in peer, which stay alive until execvp replaces the
    // process; the list must end with a null.
    for (const std::string& word : peer) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// One direction of the line. The random state and the rest of a dropped run carry over between
// calls, and draws are made per byte, so the damage does not depend on how the bytes were split
// into reads.
struct damaging_line {
    line_damage damage;
    bool seven_bit = false;
    std::mt19937 random;
    int dropping = 0;
    int events = 0;  // bytes damaged and runs dropped

    void pass(std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint8_t> out;
        out.reserve(bytes.size());
        for (std::uint8_t byte : bytes) {
            if (seven_bit) byte &= 0x7F;
            if (dropping > 0) {
                --dropping;
                continue;
            }
            // Zero means never, and testing it first also keeps the remainder from dividing by
            // zero.
            if (damage.drop_one_in && random() % damage.drop_one_in == 0) {
                // This byte is lost and 0 to 39 more follow it: a draw of 3 loses four bytes,
                // counted as one event.
                dropping = static_cast<int>(random() % 40);
                ++events;
                continue;
            }
            if (damage.corrupt_one_in && random() % damage.corrupt_one_in == 0) {
                // Only bits 0 to 6 are flipped, so the damage still shows on a line that clears
                // bit 7. With bit 1, 0x41 becomes 0x43.
                byte ^= 1u << (random() % 7);
                ++events;
            }
            out.push_back(byte);
        }
        bytes.swap(out);
    }
};

// The descriptor does not block, so a full terminal buffer gives EAGAIN and a wait of up to 50 ms
// before the next try. An interrupted write is repeated; another error, as when the peer is gone,
// drops the rest.
void write_all(int fd, std::vector<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 50);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

}  // namespace

peer_run run_against_peer(const std::vector<std::string>& peer, const std::filesystem::path& directory,
                          bool sending, const std::vector<std::filesystem::path>& files,
                          const std::filesystem::path& download, const line_options& line) {
    const line_damage& damage = line.damage;
    const bool seven_bit = line.seven_bit;
    peer_run run;
    // The engine learns of the seven-bit line from these globals, as it would from an open serial
    // port; they are put back before returning.
    mv_status.serial_open = seven_bit;
    mv_status.serial.data_bits = seven_bit ? MV_DATA_BITS_7 : MV_DATA_BITS_8;
    int master = -1;
    const pid_t pid = start_peer(peer, directory, master);
    // The loops below read until nothing is left, which would hang on a blocking descriptor.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    mv_transfer_stats.protocol = MV_PROTOCOL_KERMIT;
    std::vector<file_info> list;
    // Every upload must exist already, since the file information is used without a test.
    for (const auto& file : files) list.push_back(*read_file_info(file.string()));
    set_upload_file_list(list);
    mv_transfer_path = sending ? "" : download.string();
    mv_program_state = sending ? MV_STATE_UPLOAD_BATCH : MV_STATE_DOWNLOAD;
    std::vector<std::uint8_t> received;
    if (!sending) {
        // As TERMINAL mode's autostart does, a download starts once the sender's first packet has
        // come; those bytes reach the engine's first call.
        const auto first_limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A packet ends with CR, and a CR in the banner does not count because the banner is
        // cleared below. These bytes bypass the damaging line, so the sender's first packet
        // arrives as it was sent.
        while (std::chrono::steady_clock::now() < first_limit &&
               std::find(received.begin(), received.end(), '\r') == received.end()) {
            pollfd p{master, POLLIN, 0};
            poll(&p, 1, 20);
            std::uint8_t buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) received.insert(received.end(), buffer, buffer + n);
            if (received.size() > 0 && std::find(received.begin(), received.end(), 1) == received.end())
                received.clear();  // the peer's banner, before its first packet
        }
    }
    start_file_transfer();

    // Sparing the answers removes the damage but still clears bit 7. The other direction takes the
    // next seed, so that the two do not repeat one pattern.
    damaging_line inbound{line.answers_whole ? line_damage{} : damage, seven_bit, std::mt19937(damage.seed)};
    damaging_line outbound{damage, seven_bit, std::mt19937(damage.seed + 1)};
    std::vector<std::uint8_t> output(4096);
    const auto limit = std::chrono::steady_clock::now() + RUN_LIMIT;
    bool peer_gone = false;
    bool sent_last_pass = false;
    std::FILE* trace =
        std::getenv("MIVRO_KERMIT_TRACE") ? std::fopen(std::getenv("MIVRO_KERMIT_TRACE"), "a") : nullptr;
    // Over a damaged line this side's clock runs twice as fast as the peer's, so that its timeouts
    // cost less waiting; the peer keeps its own. A clean line keeps real time, so that a peer slowed
    // by a busy machine is never taken for a silent one.
    const int speed = line.clock_stopped ? 0 : damage.corrupt_one_in || damage.drop_one_in ? 2 : 1;
    // Frozen at its present value, the clock goes on without a jump and moves only by
    // clock_advance. At speed 2, a pass of 5 ms counts as 10 ms; at speed 0 it stands still.
    clock_freeze(clock_microseconds());
    auto last = std::chrono::steady_clock::now();
    while (transfer_running() && std::chrono::steady_clock::now() < limit) {
        const auto now = std::chrono::steady_clock::now();
        clock_advance(speed * std::chrono::duration_cast<std::chrono::microseconds>(now - last).count());
        last = now;
        // Waits for the peer only when the engine had nothing to send, as the main loop does.
        pollfd p{master, POLLIN, 0};
        poll(&p, 1, sent_last_pass ? 0 : 5);
        std::uint8_t buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            std::vector<std::uint8_t> bytes(buffer, buffer + n);
            inbound.pass(bytes);
            if (trace)
                std::fprintf(trace, "%lld << %.*s\n",
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now().time_since_epoch())
                                                        .count() %
                                                    1000000),
                             static_cast<int>(bytes.size()), bytes.data());
            // New bytes go behind those the engine left over, so that a packet split between reads
            // becomes whole.
            received.insert(received.end(), bytes.begin(), bytes.end());
        } else if (n == 0 || (n < 0 && errno == EIO)) {
            peer_gone = true;
        }
        if (line.each_pass) line.each_pass();
        std::size_t output_n = 0;
        // The engine is called until it adds no output, since one call may stop with more to send.
        for (;;) {
            const std::size_t before = output_n;
            std::size_t remaining = 0;
            protocol_process_data(received, remaining, output, output_n);
            // Only the unread tail stays: with 100 bytes and 30 remaining, the first 70 go. This
            // comes before the test for leaving, so that bytes consumed by the last call are not
            // given to it twice.
            received.erase(received.begin(), received.end() - static_cast<long>(remaining));
            if (output_n == before) break;
        }
        std::vector<std::uint8_t> bytes(output.begin(), output.begin() + static_cast<long>(output_n));
        outbound.pass(bytes);
        if (trace && !bytes.empty())
            std::fprintf(trace, "%lld >> %.*s\n",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now().time_since_epoch())
                                                    .count() %
                                                1000000),
                         static_cast<int>(bytes.size()), bytes.data());
        write_all(master, bytes);
        sent_last_pass = !bytes.empty();
        if (peer_gone && transfer_running()) {
            // Whatever the peer said last has been read; give the engine its timeouts' worth.
            if (std::chrono::steady_clock::now() + std::chrono::seconds(1) > limit) break;
        }
    }
    clock_thaw();
    if (trace) std::fclose(trace);
    // A transfer cut off by the time limit is cancelled first, so that the state and message below
    // are those after the cancellation.
    if (transfer_running()) cancel_file_transfer();
    run.damage_events = inbound.events + outbound.events;
    run.state = mv_transfer_stats.state;
    run.message = mv_transfer_stats.last_message;

    // Let the peer read the last packet and finish.
    int status = 0;
    const auto wait_limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The terminal is emptied while waiting, because a peer blocked on a full buffer would never
    // exit. After 30 seconds it is killed, and the second waitpid collects it.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > wait_limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::uint8_t buffer[4096];
        while (read(master, buffer, sizeof buffer) > 0) {
        }
        usleep(10000);
    }
    close(master);
    // A signal is reported the way shells do: SIGKILL, 9, gives 137.
    run.peer_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peer_output = read_bytes(directory / "peer.log");
    mv_status.serial_open = false;
    mv_status.serial.data_bits = MV_DATA_BITS_8;
    return run;
}

// The same size and seed give the same bytes, so a test can build the expected content again.
// Blocks of 512 bytes whose number divides by 5 hold one repeated value: bytes 2560 to 3071 are
// all 5.
std::string binary_content(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Long runs now and then, so that repeat prefixing is used too.
        bytes[i] = (i / 512) % 5 == 0 ? static_cast<char>(i / 512) : static_cast<char>(random());
    }
    return bytes;
}

std::string text_content(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) text += "line " + std::to_string(i) + " of some text\n";
    return text;
}

// Replaces an existing file. The stream is a temporary, closed at the end of the statement, so the
// content is there for whoever opens the file next.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, so a caller that must tell missing from
// empty has to check for existence itself.
std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
