// Scripts and QuickLearn in the real program: a login recorded once replays by itself, and a running
// script is paused, typed past, resumed and stopped from the keyboard.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "shell_session.h"
#include "support/scratch.h"
#include "support/servers.h"
#include "support/tmux.h"

namespace {
constexpr const char* password = "open $esame@\"\\ \xC3\xA9t\xC3\xA9";

// A host on loopback that asks for a login and a password, echoing the name but not the password,
// then answers each command line. It keeps what each caller sent.
class login_host {
  public:
    login_host() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~login_host() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    // One line a caller: "user/password: command; command".
    std::vector<std::string> callers() {
        std::lock_guard lock(mutex_);
        return callers_;
    }
    bool wait_for_callers(std::size_t count, const std::string& last_command) {
        for (int tries = 0; tries < 1000; ++tries) {
            auto seen = callers();
            if (seen.size() >= count && seen[count - 1].ends_with(last_command)) return true;
            ::poll(nullptr, 0, 10);
        }
        return false;
    }
    int port = 0;

  private:
    // A line as typed, without its end; nullopt when the caller has gone or the host is stopping.
    std::optional<std::string> read_line(int fd, bool echo) {
        std::string line;
        while (!stop_) {
            pollfd want{fd, POLLIN, 0};
            if (::poll(&want, 1, 50) <= 0) continue;
            char ch;
            if (::read(fd, &ch, 1) != 1) return std::nullopt;
            if (ch == '\n') continue;
            if (ch == '\r') {
                if (echo) send(fd, "\r\n");
                return line;
            }
            line += ch;
            if (echo) send(fd, std::string(1, ch));
        }
        return std::nullopt;
    }
    static void send(int fd, const std::string& text) { (void)!::write(fd, text.data(), text.size()); }

    void record(std::size_t caller, const std::string& text) {
        std::lock_guard lock(mutex_);
        if (callers_.size() <= caller) callers_.resize(caller + 1);
        callers_[caller] += text;
    }

    // The terminal's own answer to where its cursor is, up to its final R.
    bool read_cursor_report(int fd) {
        for (char ch = 0; ch != 'R' && !stop_;) {
            pollfd want{fd, POLLIN, 0};
            if (::poll(&want, 1, 50) > 0 && ::read(fd, &ch, 1) != 1) return false;
        }
        return !stop_;
    }

    // The host asks where the cursor is first, as many do to learn the terminal: the program answers
    // that itself, and a replayed login must not answer it again.
    void serve_caller(int fd, std::size_t caller) {
        send(fd, "\033[6n");
        if (!read_cursor_report(fd)) return;
        send(fd, "Welcome to the test host\r\nlogin: ");
        auto user = read_line(fd, true);
        if (!user) return;
        send(fd, "Password: ");
        auto secret = read_line(fd, false);
        if (!secret) return;
        record(caller, *user + "/" + *secret + ":");
        if (*user != "alice" || *secret != password) {
            send(fd, "\r\nLogin incorrect\r\n");
            return;
        }
        send(fd, "\r\nHello alice, you are logged in.\r\n$ ");
        while (auto command = read_line(fd, true)) {
            record(caller, " " + *command + ";");
            send(fd, "you said " + *command + "\r\n$ ");
        }
    }

    void serve() {
        std::size_t caller = 0;
        while (!stop_) {
            pollfd want{listener_, POLLIN, 0};
            if (::poll(&want, 1, 50) <= 0) continue;
            int call = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (call < 0) continue;
            serve_caller(call, caller++);
            ::close(call);
        }
    }

    int listener_ = -1;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::vector<std::string> callers_;
    std::thread thread_;
};

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A phone book of one entry that calls the login host by `method` and runs `script` once it is up.
void write_host_entry(const std::filesystem::path& home, const login_host& host, const std::string& method,
                      const std::string& script) {
    write_file(home / "mivro/prefs/fonebook.txt",
               "# Mivro Phonebook\n#\n[entry]\nname=Test host\naddress=127.0.0.1\nport=" +
                   std::to_string(host.port) + "\nmethod=" + method +
                   "\nemulation=X_UTF8\nscript_filename=" + script + "\n\n");
}

// Writes to a named pipe once something reads it (at most ten seconds).
bool write_to_reader(const std::filesystem::path& fifo, const std::string& text) {
    for (int tries = 0; tries < 1000; ++tries) {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::close(fd);
            return written;
        }
        ::poll(nullptr, 0, 10);
    }
    return false;
}
}  // namespace

TEST(ScriptEndToEnd, ALoginRecordedWithQuickLearnReplaysUnattended) {
    login_host host;
    scratch_directory home;
    write_host_entry(home.path, host, "SOCKET", "login.pl");
    tmux_session session({mivro_binary()}, {80, 25, {"HOME=" + home.path.string()}});

    // Q marks the entry to learn its script, which does not exist yet: this call is learnt.
    ASSERT_TRUE(session.wait_for("Test host")) << session.screen_text();
    session.type("q");
    ASSERT_TRUE(session.wait_for("1   Q Test host")) << session.screen_text();
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("QuickLearn In Progress")) << session.screen_text();
    ASSERT_TRUE(session.wait_for("login:")) << session.screen_text();
    session.type("alice");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Password:")) << session.screen_text();
    session.type(password);
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("logged in.")) << session.screen_text();
    session.type("h\xC3\xA9llo w\xC3\xB6rld");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("you said h\xC3\xA9llo w\xC3\xB6rld")) << session.screen_text();
    session.press("M-q");
    ASSERT_TRUE(session.wait_for("[ALT-Z]-Menu")) << session.screen_text();
    auto script = home.path / "mivro/scripts/login.pl";
    struct stat info {};
    ASSERT_EQ(::stat(script.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    session.press("M-h");
    ASSERT_TRUE(session.wait_for("Close Connection?")) << session.screen_text();
    session.type("y");
    ASSERT_TRUE(session.wait_for("Closing Connection")) << session.screen_text();
    // The call has ended by the time it is told, and the status line says so under the notice.
    std::string status = session.screen().back();
    EXPECT_NE(status.find("Offline"), std::string::npos) << status;
    ASSERT_TRUE(session.wait_for_gone("Closing Connection")) << session.screen_text();

    // Dialed again, the entry runs its script, which logs in by itself.
    session.press("M-d");
    ASSERT_TRUE(session.wait_for("1     Test host")) << session.screen_text();
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Script User Output")) << session.screen_text();
    ASSERT_TRUE(session.wait_for("Status: Finished OK")) << session.screen_text() << contents(script);
    ASSERT_TRUE(host.wait_for_callers(2, " h\xC3\xA9llo w\xC3\xB6rld;")) << contents(script);
    auto callers = host.callers();
    std::string expected = std::string("alice/") + password + ": h\xC3\xA9llo w\xC3\xB6rld;";
    EXPECT_EQ(callers, (std::vector<std::string>{expected, expected}));
    session.press("Escape");
    ASSERT_TRUE(session.wait_for("[ALT-Z]-Menu")) << session.screen_text();
}

TEST(ScriptEndToEnd, AScriptIsPausedTypedPastResumedAndStopped) {
    scratch_directory home, files;
    auto fifo = files.path / "go";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    write_file(home.path / "mivro/scripts/steps.pl",
               "$| = 1;\n"
               "sub waitfor { my ($want, $seen) = (shift, ''); "
               "while (read(STDIN, my $c, 1)) { $seen .= $c; return if index($seen, $want) >= 0; } }\n"
               "print \"echo step-\\$((20+1))\\r\"; waitfor('step-21');\n"
               "print STDERR \"first step done\\n\"; waitfor('resume-now');\n"
               "print \"echo step-\\$((30+2))\\r\"; waitfor('never shown');\n");
    write_file(home.path / "mivro/scripts/three.pl", "print STDERR \"ending with 3\\n\"; exit 3;\n");
    tmux_session session = shell_in(home.path);
    ASSERT_TRUE(session.wait_for("ok>")) << session.screen_text();
    // The screen's top rows are where the work goes on: the panel leaves them in sight.
    session.type("clear");
    session.press("Enter");

    session.press("M-f");
    ASSERT_TRUE(session.wait_for("Execute Script")) << session.screen_text();
    session.type("steps.pl");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("first step done")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("\nstep-21\n")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("Status: Running")) << session.screen_text();

    // Paused, the keys go to the shell: it waits on the pipe, and the script sees none of it.
    session.press("M-p");
    ASSERT_TRUE(session.wait_for("Script PAUSED")) << session.screen_text();
    session.type("read x < " + fifo.string() + "; echo resume-$x");
    session.press("Enter");
    session.press("M-p");
    ASSERT_TRUE(session.wait_for("Script Executing")) << session.screen_text();
    ASSERT_TRUE(write_to_reader(fifo, "now\n"));
    ASSERT_TRUE(session.wait_for("step-32")) << session.screen_text();

    session.press("Escape");
    ASSERT_TRUE(session.wait_for("[ALT-Z]-Menu")) << session.screen_text();
    auto pid = session.program_pid();
    ASSERT_TRUE(pid);
    std::ifstream children("/proc/" + std::to_string(*pid) + "/task/" + std::to_string(*pid) + "/children");
    for (int child; children >> child;)
        EXPECT_NE(contents("/proc/" + std::to_string(child) + "/comm"), "perl\n") << "a stopped script ends";

    // A script's own exit status is shown, and one that cannot start says why. Now the work goes on
    // at the bottom of the screen, which the panel keeps in sight too.
    session.type("seq -f 'line %g' 40");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("line 40")) << session.screen_text();
    session.press("M-f");
    ASSERT_TRUE(session.wait_for("Execute Script")) << session.screen_text();
    session.type("three.pl");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Status: Error code 3")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("ending with 3")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("line 40\nok>")) << session.screen_text();
    session.press("Escape");
    ASSERT_TRUE(session.wait_for("[ALT-Z]-Menu")) << session.screen_text();
    session.press("M-f");
    ASSERT_TRUE(session.wait_for("Execute Script")) << session.screen_text();
    session.type("missing.pl");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("No such file or directory")) << session.screen_text();
}

TEST(ScriptEndToEnd, AScriptLogsInToATelnetHostThatNegotiatesNothingByItsCarriageReturns) {
    // A host that answers no option leaves the line in ASCII mode, where the writer's CR rules apply.
    login_host host;
    scratch_directory home;
    write_host_entry(home.path, host, "TELNET", "in.pl");
    std::string secret_hex;
    for (unsigned char byte : std::string(password)) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        secret_hex += two;
    }
    write_file(home.path / "mivro/scripts/in.pl",
               "$| = 1; binmode STDOUT;\n"
               "sub waitfor { my ($want, $seen) = (shift, ''); "
               "while (read(STDIN, my $c, 1)) { $seen .= $c; return if index($seen, $want) >= 0; } }\n"
               "waitfor('login: '); print \"alice\\r\";\n"
               "waitfor('Password: '); print pack('H*', '" +
                   secret_hex +
                   "'), \"\\r\";\n"
                   "waitfor('logged in.'); print \"whoami\\r\"; waitfor('you said whoami');\n");
    tmux_session session({mivro_binary(), "--dial", "1"}, {80, 25, {"HOME=" + home.path.string()}});
    ASSERT_TRUE(session.wait_for("Script User Output")) << session.screen_text();
    ASSERT_TRUE(session.wait_for("Status: Finished OK")) << session.screen_text();
    EXPECT_EQ(host.callers(), (std::vector<std::string>{std::string("alice/") + password + ": whoami;"}));
}
