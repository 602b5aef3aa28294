/*
 * Starts real programs as child processes, waits until they accept connections on loopback, and
 * ends them with the object that holds them. A server's constructor picks a port, spawns the
 * program with its output going to a log in the scratch directory, and returns once a connection
 * succeeds, or throws with the log's text. Separately, a test can be run again in a child that has
 * its own network and mount namespaces; the parent then reports the child's result as its own.
 */
#include "support/servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/command.h"

namespace {
// An owned descriptor; support/ stands apart from the program's own sources.
struct owned_fd {
    explicit owned_fd(int fd = -1) : fd_(fd) {}
    owned_fd(const owned_fd&) = delete;
    owned_fd& operator=(const owned_fd&) = delete;
    ~owned_fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};
}  // namespace

namespace {
std::filesystem::path peers_dir() {
    return MIVRO_PEERS_DIR;
}

std::string nss_wrapper_library() {
    for (const char* candidate :
         {"/usr/lib/x86_64-linux-gnu/libnss_wrapper.so", "/usr/lib/aarch64-linux-gnu/libnss_wrapper.so",
          "/usr/lib/libnss_wrapper.so"})
        if (std::filesystem::exists(candidate)) return candidate;
    throw std::runtime_error("libnss_wrapper is not installed");
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string password_hash(const std::string& password) {
    // The password travels as an argument, not inside the script, so its characters need no
    // escaping. The single quotes are Perl's and keep the dollar signs of the salt literal; the
    // `$6$` prefix selects SHA-512.
    auto result = run_command({"perl", "-e", "print crypt($ARGV[0], '$6$mivrotest$')", password});
    if (result.status != 0) throw std::runtime_error("cannot hash the test password: " + result.output);
    return result.output;
}

using clock_type = std::chrono::steady_clock;
}  // namespace

peer_process::peer_process(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, const std::filesystem::path& log,
                           const std::filesystem::path& input) {
    // A variable given here replaces the test's own: with two, a program would read the first.
    const std::vector<std::string> env_strings = changed_environment(environment);
    std::vector<char*> argv = c_strings(arguments), envp = c_strings(env_strings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child: descriptor 2 is copied from 1 only after 1 is
    // the log, so both streams land there. O_APPEND lets a restarted server add to the log of the
    // one before.
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group whose id is its own pid. The destructor
    // relies on this when it signals `-pid_`; without it the child would stay in the test's own
    // group.
    posix_spawnattr_setpgroup(&attributes, 0);
    int rc = ::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start " + arguments[0]);
}

bool peer_process::ended() {
    if (pid_ <= 0) return true;
    int status;
    // A successful waitpid also reaps the process, after which the system may reuse its number.
    // The id is therefore forgotten at once, and the destructor has nothing left to signal.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
}

peer_process::peer_process(peer_process&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

peer_process& peer_process::operator=(peer_process&& other) noexcept {
    if (this != &other) {
        // The process held so far is ended and reaped before the other's id is taken over, so
        // assigning an empty peer_process stops a server.
        this->~peer_process();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

// The server and what it started (its process group, which it leads) end together. A program that
// takes SIGTERM only between its writes, and is stuck in one, is killed after a grace of ten seconds:
// the test then fails on what it checked instead of hanging here.
peer_process::~peer_process() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    int status;
    // 1000 rounds of 10 ms make the ten seconds. If a round reaps the process, the waitpid after
    // the loop returns -1 rather than 0, as there is no such child any more, and SIGKILL is
    // skipped.
    for (int i = 0; i < 1000 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

peer_process ssh_caller(const std::filesystem::path& home, int port, const std::filesystem::path& shown,
                        const std::filesystem::path& input) {
    auto askpass = home / "askpass";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before ssh can run it.
    std::ofstream(askpass) << "#!/bin/sh\necho anything\n";
    std::filesystem::permissions(askpass, std::filesystem::perms::owner_all);
    // `-F /dev/null` and the null known-hosts files keep the machine's own ssh settings and
    // remembered keys out of the test. `-tt` asks for a terminal although standard input is a
    // file, and SSH_ASKPASS_REQUIRE=force has the password come from the script even where a
    // terminal is at hand.
    return peer_process(
        {"ssh", "-F", "/dev/null", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
         "-o", "GlobalKnownHostsFile=/dev/null", "-o", "PubkeyAuthentication=no", "-o",
         "PreferredAuthentications=password", "-tt", "-p", std::to_string(port), "caller@127.0.0.1"},
        {"HOME=" + home.string(), "SSH_ASKPASS=" + askpass.string(), "SSH_ASKPASS_REQUIRE=force",
         "DISPLAY=none"},
        shown, input);
}

int free_port() {
    owned_fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0, which makes bind pick a free one; getsockname then tells which, in network
    // byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

bool wait_for_port(int port, std::chrono::milliseconds timeout) {
    auto until = clock_type::now() + timeout;
    while (clock_type::now() < until) {
        // Each attempt uses a fresh socket, closed at the end of the round. A server sees the
        // successful probe as a caller that connects and leaves without a word.
        owned_fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void wait_for_server(const std::string& name, peer_process& process, int port,
                     const std::filesystem::path& log, std::chrono::milliseconds timeout) {
    auto until = clock_type::now() + timeout;
    bool ended = false;
    // Probing in slices of 100 ms between checks of the process means that a server which dies at
    // startup is reported almost at once, not after the whole timeout.
    while (!(ended = process.ended()) && clock_type::now() < until)
        if (wait_for_port(port, std::chrono::milliseconds(100))) return;
    std::string said = contents(log);
    if (said.empty()) said = "(nothing in its log)";
    throw std::runtime_error(name + " did not start" + (ended ? " (it ended)" : "") + ": " + said);
}

sshd_peer::sshd_peer(sshd_options options) : options_(options) {
    auto dir = directory.path;
    std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    // The user gets the uid and gid the test runs under, so the files in the scratch directory
    // belong to the account that logs in.
    write_text(dir / "passwd", std::string(user) + ":x:" + uid + ":" + gid + ":Mivro test:" + dir.string() +
                                   ":/bin/sh\nsshd:x:65534:65534:sshd:/nonexistent:/usr/sbin/nologin\n");
    write_text(dir / "group", "mivro:x:" + gid + ":\nnogroup:x:65534:\n");
    write_text(dir / "shadow", std::string(user) + ":" + password_hash(password) + ":19000:0:99999:7:::\n");
    // The port is chosen once, here and not in start(), so a restart with a new host key keeps the
    // address clients already know.
    port = free_port();
    start();
}

void sshd_peer::start() {
    // The old server must be gone before the new one starts, since both listen on the same port.
    process_ = {};
    auto dir = directory.path;
    // The generation is part of the name: host_key0 at first, host_key1 after one change. A key
    // file that exists is used again, so ssh-keygen is not run on a name already taken.
    auto key = dir / ("host_key" + std::to_string(key_generation_));
    if (!std::filesystem::exists(key)) {
        auto made = run_command({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key.string()});
        if (made.status != 0) throw std::runtime_error("ssh-keygen failed: " + made.output);
    }
    write_text(dir / "sshd_config",
               "ListenAddress 127.0.0.1:" + std::to_string(port) + "\nHostKey " + key.string() +
                   "\nUsePAM no\nPermitRootLogin yes\nStrictModes no\nPidFile none\n"
                   "PasswordAuthentication " +
                   (options_.password ? "yes" : "no") + "\nKbdInteractiveAuthentication " +
                   (options_.keyboard_interactive ? "yes" : "no") + "\n" +
                   (options_.accept_lang ? "AcceptEnv LANG\n" : "") +
                   "PubkeyAuthentication no\nAuthorizedKeysFile none\n");
    std::string sshd = (peers_dir() / "usr/sbin/sshd").string();
    std::string config = (dir / "sshd_config").string();
    std::vector<std::string> arguments;
    // In the root case `sh -c` takes the first word after the script as `$0` (sshd) and the next
    // as `$1` (its configuration). unshare and sh both replace themselves by exec, so the pid that
    // peer_process holds ends up being sshd's.
    if (::geteuid() == 0) {
        // As root the server wants its privilege-separation directory; it gets an empty one of its
        // own, in a mount namespace that no other process sees.
        arguments = {"unshare",
                     "-m",
                     "sh",
                     "-c",
                     "mount -t tmpfs tmpfs /run && mkdir -p /run/sshd && exec \"$0\" -D -e -f \"$1\"",
                     sshd,
                     config};
    } else {
        // `-D` keeps sshd in the foreground, so the spawned pid remains the server's; `-e` sends
        // its messages to standard error and thus into the log.
        arguments = {sshd, "-D", "-e", "-f", config};
    }
    process_ = peer_process(
        arguments,
        {"LD_PRELOAD=" + nss_wrapper_library(), "NSS_WRAPPER_PASSWD=" + (dir / "passwd").string(),
         "NSS_WRAPPER_GROUP=" + (dir / "group").string(), "NSS_WRAPPER_SHADOW=" + (dir / "shadow").string()},
        dir / "sshd.log");
    wait_for_server("sshd", process_, port, dir / "sshd.log");
}

void sshd_peer::change_host_key() {
    // Raising the number first makes start() find no key file under the new name and generate one.
    ++key_generation_;
    start();
}

telnetd_peer::telnetd_peer() {
    port = free_port();
    std::string telnetd = (peers_dir() / "usr/sbin/telnetd").string();
    // socat's `fork` serves each connection in a process of its own, and `nofork` lets telnetd
    // take that process over with the socket itself. The probe of wait_for_server is such a
    // connection too.
    process_ = peer_process({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                             "EXEC:" + telnetd + " -h -E /bin/sh,nofork"},
                            {}, directory.path / "telnetd.log");
    wait_for_server("telnetd", process_, port, directory.path / "telnetd.log");
}

namespace {
bool write_proc(const char* path, const std::string& text) {
    owned_fd fd(::open(path, O_WRONLY | O_CLOEXEC));
    // An id map has to arrive in a single write, so a short write counts as failure and is not
    // continued.
    return fd && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string enter_private_network(const std::string& hosts) {
    // Both ids are read before unshare: in a new user namespace without maps they would show as
    // the overflow id. For uid 1000 the map below is "0 1000 1", which makes the user root inside.
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    int flags = CLONE_NEWNS | CLONE_NEWNET;
    if (uid != 0) flags |= CLONE_NEWUSER;
    if (::unshare(flags) != 0) return std::string("unshare: ") + std::strerror(errno);
    // The order matters: without privilege, the kernel accepts gid_map only after setgroups has
    // been denied.
    if (uid != 0 && !(write_proc("/proc/self/setgroups", "deny") &&
                      write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                      write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")))
        return "cannot map the user";
    // A new network namespace starts with its loopback down. This socket is made after unshare, so
    // its requests reach the new `lo` and not the machine's.
    owned_fd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (::ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) return "no loopback";
    request.ifr_flags |= IFF_UP;
    if (::ioctl(control.get(), SIOCSIFFLAGS, &request) != 0) return "cannot bring up loopback";
    if (!hosts.empty()) {
        char name[] = "/tmp/mivro-hosts-XXXXXX";
        owned_fd file(::mkstemp(name));
        if (!file || ::write(file.get(), hosts.data(), hosts.size()) != static_cast<ssize_t>(hosts.size()))
            return "cannot write the hosts file";
        // Mounts are made private first so that the one over /etc/hosts does not spread to the
        // namespace the test came from. The bind mount keeps the file alive after its temporary
        // name is unlinked.
        bool mounted = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                       ::mount(name, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
        ::unlink(name);
        if (!mounted) return std::string("cannot mount the hosts file: ") + std::strerror(errno);
    }
    return "";
}
}  // namespace

bool in_private_network(const std::string& hosts) {
    // The child sets this variable before it executes the test program again; without it the
    // second run would fork in its turn, and so on.
    if (std::getenv("MIVRO_IN_PRIVATE_NETWORK")) return true;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    scratch_directory scratch;
    auto log = scratch.path / "output";
    // The forked child has a single thread, which unshare requires for a new user namespace. It
    // leaves by exec or _exit, so the parent's scratch directory is not removed by the child's
    // copy of the object. Status 2 means the network could not be set up, 127 that exec failed.
    pid_t child = ::fork();
    if (child == 0) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::string failure = enter_private_network(hosts);
        if (!failure.empty()) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            ::_exit(2);
        }
        ::setenv("MIVRO_IN_PRIVATE_NETWORK", "1", 1);
        ::execl("/proc/self/exe", "link_tests", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child's output is attached to the failure here, because the log disappears with
    // `scratch` on return.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << contents(log);
    return false;
}
