// Mivro calling Mivro: the real program in host mode, and a second one that dials it (socket, telnet or
// SSH), logs in and moves a file each way with every protocol of the host's menus.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "shell_session.h"
#include "support/scratch.h"
#include "support/servers.h"
#include "support/tmux.h"

namespace {
constexpr const char* password = "open sesame";

bool file_becomes(const std::filesystem::path& path, const std::string& expected) {
    return contents_when(path, [&](const std::string& now) { return now == expected; }) == expected;
}

// The host: its files in a directory of their own, listening on `port` as the host type numbered
// `type_key` in the host menu ("3" socket, "4" telnet).
struct host_program {
    scratch_directory home, files;
    std::unique_ptr<tmux_session> session;

    host_program(int port, const std::string& type_key) {
        auto prefs = home.path / "mivro" / "prefs";
        std::filesystem::create_directories(prefs);
        std::ofstream(prefs / "mivrorc.txt")
            << "host_password = " << password << "\nhost_mode_dir = " << files.path.string() << "\n";
        session = std::make_unique<tmux_session>(std::vector<std::string>{mivro_binary()},
                                                 tmux_options{80, 25, {"HOME=" + home.path.string()}});
        EXPECT_TRUE(session->wait_for("Phone Book")) << session->screen_text();
        session->press("Escape");
        EXPECT_TRUE(session->wait_for("TERMINAL mode")) << session->screen_text();
        session->press("M-5");
        EXPECT_TRUE(session->wait_for("Choose Host Mode Type")) << session->screen_text();
        session->type(type_key);
        EXPECT_TRUE(session->wait_for("Choose TCP Listen Port")) << session->screen_text();
        session->type("2");
        session->type(std::to_string(port));
        session->press("Enter");
        EXPECT_TRUE(session->wait_for("Host Mode now listening at [0.0.0.0]:" + std::to_string(port)))
            << session->screen_text();
    }
};

// The caller: a phone book of one entry that reaches the host by `method`.
struct caller_program {
    scratch_directory home;
    std::unique_ptr<tmux_session> session;

    caller_program(int port, const std::string& method) {
        auto prefs = home.path / "mivro" / "prefs";
        std::filesystem::create_directories(prefs);
        // The SSH layer takes any name and password; host mode's login is the one that counts.
        std::ofstream(prefs / "fonebook.txt")
            << "# Mivro Phonebook\n#\n[entry]\nname=The host\naddress=127.0.0.1\nport=" << port
            << "\nusername=caller\npassword=anything\nmethod=" << method << "\nemulation=ANSI\n\n";
        session = std::make_unique<tmux_session>(std::vector<std::string>{mivro_binary(), "--dial", "1"},
                                                 tmux_options{80, 25, {"HOME=" + home.path.string()}});
    }
    std::filesystem::path file(const std::string& name) const { return home.path / "mivro" / name; }
    void menu_choice(const std::string& keys) {
        session->type(keys);
        ASSERT_TRUE(session->wait_for("Your choice?")) << session->screen_text();
    }
};

void log_in(tmux_session& caller) {
    ASSERT_TRUE(caller.wait_for("login:")) << caller.screen_text();
    caller.type("guest");
    caller.press("Enter");
    ASSERT_TRUE(caller.wait_for("Password:")) << caller.screen_text();
    caller.type(password);
    caller.press("Enter");
    ASSERT_TRUE(caller.wait_for("Mivro Host Main Menu")) << caller.screen_text();
}

struct protocol_row {
    const char* name;
    std::string key;  // in the host's menus and in the caller's protocol menus alike
    bool batch;       // the caller sends from the batch list, not from one path
    bool autostart;   // the caller's download starts by itself
};

constexpr const char* host_receiving = "Download in Progress";
constexpr const char* host_sending = "Upload in Progress";
constexpr const char* host_idle = "Host Mode - Remote Logon";

// Sends a file from the caller's home to the host under the protocol's rules.
void upload(caller_program& caller, host_program& host, const protocol_row& row, const std::string& name) {
    tmux_session& c = *caller.session;
    c.type("u");
    ASSERT_TRUE(c.wait_for("Upload File")) << c.screen_text();
    c.type(row.key);
    ASSERT_TRUE(c.wait_for("Enter filename to upload:")) << c.screen_text();
    c.type(name);
    c.press("Enter");
    ASSERT_TRUE(host.session->wait_for(host_receiving)) << row.name << "\n" << host.session->screen_text();
    c.press("PPage");
    ASSERT_TRUE(c.wait_for("Upload Protocols")) << c.screen_text();
    c.type(row.key);
    if (row.batch) {
        ASSERT_TRUE(c.wait_for("Batch Upload File Entry")) << c.screen_text();
        c.press("F4");
        c.type(caller.file(name).string());
        c.press("F10");
    } else {
        ASSERT_TRUE(c.wait_for("Edit File/Pathname")) << c.screen_text();
        c.type("/" + name);  // after the offered directory
        c.press("Enter");
    }
    ASSERT_TRUE(host.session->wait_for(host_idle, 60s)) << row.name << "\n" << host.session->screen_text();
    // The host is back at once; the caller's own window stays a moment, and takes a key typed into it.
    ASSERT_TRUE(c.wait_for_gone(host_sending)) << c.screen_text();
    caller.menu_choice("q");
}

// Fetches a file of the host directory into the caller's home.
void download(caller_program& caller, host_program& host, const protocol_row& row, const std::string& name) {
    tmux_session& c = *caller.session;
    c.type("d");
    ASSERT_TRUE(c.wait_for("Download File")) << c.screen_text();
    c.type(row.key);
    ASSERT_TRUE(c.wait_for("Enter filename to download:")) << c.screen_text();
    c.type(name);
    c.press("Enter");
    ASSERT_TRUE(host.session->wait_for(host_sending)) << row.name << "\n" << host.session->screen_text();
    if (!row.autostart) {
        c.press("NPage");
        ASSERT_TRUE(c.wait_for("Download Protocols")) << c.screen_text();
        c.type(row.key);
    }
    if (row.batch) {
        ASSERT_TRUE(c.wait_for("Download Directory")) << c.screen_text();
        c.press("Enter");
    } else {
        ASSERT_TRUE(c.wait_for("Edit File/Pathname")) << c.screen_text();
        c.type("/" + name);
        c.press("Enter");
    }
    ASSERT_TRUE(host.session->wait_for(host_idle, 60s)) << row.name << "\n" << host.session->screen_text();
    ASSERT_TRUE(c.wait_for_gone(host_receiving)) << c.screen_text();
    caller.menu_choice("q");
}

const protocol_row protocols[] = {
    {"Xmodem", "x", false, false},
    {"Ymodem", "y", true, false},
    {"Zmodem", "z", true, true},
    {"Kermit", "k", true, true},
};

void moves_files_both_ways(const std::string& host_type_key, const std::string& method) {
    int port = free_port();
    host_program host(port, host_type_key);
    if (method == "SSH") {
        // The server key is made at start-up, in the background; a caller before it is there is turned away.
        auto key = host.home.path / "mivro" / "prefs" / "ssh_server_key.pem";
        for (int i = 0; i < 3000 && !std::filesystem::exists(key); ++i) std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(std::filesystem::exists(key));
    }
    caller_program caller(port, method);
    if (method == "SSH") {
        ASSERT_TRUE(caller.session->wait_for("Add to known hosts?")) << caller.session->screen_text();
        caller.session->type("y");
    }
    log_in(*caller.session);
    std::uint32_t seed = 1;
    for (const auto& row : protocols) {
        SCOPED_TRACE(row.name);
        // More than 256 Xmodem blocks, every byte value, and no padding byte at the end to confuse.
        std::string up = random_bytes(40'000 + seed, seed), down = random_bytes(50'000 + seed, seed + 100);
        up.back() = down.back() = '.';
        ++seed;
        std::string up_name = std::string("up-") + row.name + ".bin";
        std::string down_name = std::string("down-") + row.name + ".bin";
        std::ofstream(caller.file(up_name), std::ios::binary) << up;
        std::ofstream(host.files.path / down_name, std::ios::binary) << down;

        upload(caller, host, row, up_name);
        EXPECT_TRUE(file_becomes(host.files.path / up_name, up)) << "the upload arrived whole";
        download(caller, host, row, down_name);
        EXPECT_TRUE(file_becomes(caller.file(down_name), down)) << "the download arrived whole";
        if (::testing::Test::HasFatalFailure()) return;
    }
    caller.session->type("g");
    EXPECT_TRUE(host.session->wait_for("Waiting for next call...")) << host.session->screen_text();
}
}  // namespace

TEST(HostEndToEnd, MivroCallingMivroOverASocketMovesAFileEachWayWithEveryProtocol) {
    if (!in_private_network()) return;
    moves_files_both_ways("3", "SOCKET");
}

TEST(HostEndToEnd, MivroCallingMivroOverTelnetMovesAFileEachWayWithEveryProtocol) {
    if (!in_private_network()) return;
    moves_files_both_ways("4", "TELNET");
}

TEST(HostEndToEnd, ACallerWhoDropsInTheMiddleOfATransferLeavesTheHostForTheNextCall) {
    if (!in_private_network()) return;
    int port = free_port();
    host_program host(port, "3");
    std::string big = random_bytes(64 * 1024 * 1024, 5);
    std::ofstream(host.files.path / "big.bin", std::ios::binary) << big;
    for (bool host_sends : {true, false}) {
        SCOPED_TRACE(host_sends ? "the host sends" : "the host receives");
        caller_program caller(port, "SOCKET");
        tmux_session& c = *caller.session;
        log_in(c);
        if (host_sends) {
            c.type("dz");
            ASSERT_TRUE(c.wait_for("Enter filename to download:")) << c.screen_text();
            c.type("big.bin");
            c.press("Enter");
            ASSERT_TRUE(c.wait_for("Download Directory")) << c.screen_text();
            c.press("Enter");
        } else {
            std::ofstream(caller.file("big-up.bin"), std::ios::binary) << big;
            c.type("uz");
            ASSERT_TRUE(c.wait_for("Enter filename to upload:")) << c.screen_text();
            c.type("big-up.bin");
            c.press("Enter");
            c.press("PPage");
            ASSERT_TRUE(c.wait_for("Upload Protocols")) << c.screen_text();
            c.type("z");
            ASSERT_TRUE(c.wait_for("Batch Upload File Entry")) << c.screen_text();
            c.press("F4");
            c.type(caller.file("big-up.bin").string());
            c.press("F10");
        }
        ASSERT_TRUE(host.session->wait_for("Status Msgs ZDATA")) << host.session->screen_text();
        c.kill_terminal();
        // The status line of a host that waits for a call, which no stale line of the screen can fake.
        EXPECT_TRUE(host.session->wait_for("Host Mode   L-Local Logon", 30s)) << host.session->screen_text();
    }
    caller_program next(port, "SOCKET");
    log_in(*next.session);
}

TEST(HostEndToEnd, MivroCallingMivroOverSshMovesAFileEachWayWithEveryProtocol) {
    if (!in_private_network()) return;
    moves_files_both_ways("5", "SSH");
}
