// Real servers for tests, on loopback, each in a throwaway directory: OpenSSH's sshd and the telnet
// daemon (unpacked under MIVRO_PEERS_DIR), and a network of a test's own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.h"

// A server process, ended (by its id) when the record goes.
class peer_process {
  public:
    peer_process() = default;
    peer_process(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::filesystem::path& log, const std::filesystem::path& input = "/dev/null");
    // True once the process has ended.
    bool ended();
    // Sends the process a signal (SIGSTOP, SIGCONT, SIGKILL: a test may hold or end a peer at will).
    void signal(int number) const;
    peer_process(peer_process&& other) noexcept;
    peer_process& operator=(peer_process&& other) noexcept;
    ~peer_process();

  private:
    pid_t pid_ = -1;
};

// OpenSSH's client calling host mode's SSH server on 127.0.0.1:port as "caller", answering any
// password question with "anything" through an askpass script in `home` (its HOME). It types `input`
// and writes what it is shown to `shown`.
peer_process ssh_caller(const std::filesystem::path& home, int port, const std::filesystem::path& shown,
                        const std::filesystem::path& input);

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_port();
// Waits until something accepts on 127.0.0.1:port; false after `timeout`.
bool wait_for_port(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Waits until the server `name` that `process` runs accepts on 127.0.0.1:port. When it ends first, or
// does not answer within `timeout`, throws "<name> did not start" with what it wrote to `log` (the
// log goes with the server's scratch directory, so the reason must travel in the message).
void wait_for_server(const std::string& name, peer_process& process, int port,
                     const std::filesystem::path& log,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

struct sshd_options {
    bool password = true;
    bool keyboard_interactive = false;
    bool accept_lang = true;
};

// OpenSSH's server as the one user "mivro" with the password below, whose home is the scratch directory.
struct sshd_peer {
    explicit sshd_peer(sshd_options options = {});
    // Gives the server a new host key (restarting it on the same port).
    void change_host_key();

    static constexpr const char* user = "mivro";
    static constexpr const char* password =
        "a long pass phrase, well past sixty-three bytes of text, to be sure of it";
    scratch_directory directory;
    int port = 0;

  private:
    void start();
    sshd_options options_;
    peer_process process_;
    int key_generation_ = 0;
};

// The telnet daemon with a shell, one per connection, in the scratch directory.
struct telnetd_peer {
    telnetd_peer();
    scratch_directory directory;
    int port = 0;

  private:
    peer_process process_;
};

// Runs the current test again in a child process with a network of its own (loopback only, where it
// may bind any port) and, when `hosts` is not empty, that text as its /etc/hosts. True in that child,
// which goes on with the test's body; false in the test itself, once the child has passed or failed.
bool in_private_network(const std::string& hosts = "");
