// Telnet and SSH sessions through the real program, against the real servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "support/scratch.h"
#include "support/servers.h"
#include "support/tmux.h"

namespace {
// A home whose phone book holds the one entry given, dialed with --dial 1.
struct dialing_home {
    explicit dialing_home(const std::string& entry) {
        std::filesystem::create_directories(home.path / "mivro/prefs");
        std::ofstream(home.path / "mivro/prefs/fonebook.txt") << "[entry]\n" << entry;
    }
    tmux_options options() const { return {100, 30, {"HOME=" + home.path.string()}}; }
    scratch_directory home;
};
}  // namespace

TEST(LinkEndToEnd, ATelnetShellHasTheEmulationsTypeAndTheScreensSizeAndFollowsAResize) {
    telnetd_peer server;
    dialing_home home("name=telnetd\naddress=127.0.0.1\nport=" + std::to_string(server.port) +
                      "\nmethod=TELNET\nemulation=LINUX\n");
    tmux_session session({mivro_binary(), "--dial", "1"}, home.options());
    ASSERT_TRUE(session.wait_for("Connected to 127.0.0.1:" + std::to_string(server.port)))
        << session.screen_text();
    session.type("echo T=$TERM S=$(stty size)");
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("T=linux S=29 100")) << session.screen_text();
    session.resize(120, 40);
    session.type("echo N=$(stty size)");
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("N=39 120")) << session.screen_text();
}

TEST(LinkEndToEnd, AnSshShellStartsAfterTheUnknownKeyIsAcceptedAndTheKeyIsKept) {
    sshd_peer server;
    dialing_home home("name=sshd\naddress=127.0.0.1\nport=" + std::to_string(server.port) +
                      "\nusername=mivro\npassword=" + sshd_peer::password +
                      "\nmethod=SSH\nemulation=XTERM\n");
    tmux_session session({mivro_binary(), "--dial", "1"}, home.options());
    ASSERT_TRUE(session.wait_for("Host Key Not Found")) << session.screen_text();
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Connected to 127.0.0.1:" + std::to_string(server.port)))
        << session.screen_text();
    session.type("echo T=$TERM S=$(stty size)");
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("T=xterm S=29 100")) << session.screen_text();
    session.resize(110, 35);
    session.type("echo N=$(stty size)");
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("N=34 110")) << session.screen_text();
    std::ifstream known(home.home.path / "mivro/prefs/known_hosts");
    std::string text((std::istreambuf_iterator<char>(known)), {});
    EXPECT_NE(text.find("port=" + std::to_string(server.port)), std::string::npos) << text;
}

TEST(LinkEndToEnd, AnSshEntryWithoutAPasswordAsksForItAndKeepsItsOwnEmpty) {
    sshd_peer server;
    dialing_home home("name=sshd\naddress=127.0.0.1\nport=" + std::to_string(server.port) +
                      "\nusername=mivro\nmethod=SSH\nemulation=XTERM\nkeybindings_filename=\n");
    tmux_session session({mivro_binary()}, home.options());
    ASSERT_TRUE(session.wait_for("ENTER-Dial", 60s)) << session.screen_text();

    session.press("Enter");
    ASSERT_TRUE(session.wait_for("SSH Logon Credentials")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("Username mivro")) << session.screen_text();
    session.press("Escape");
    ASSERT_TRUE(session.wait_for("ENTER-Dial")) << session.screen_text();
    EXPECT_EQ(session.screen_text().find("Redialer"), std::string::npos) << "nothing is dialed";

    session.press("Enter");
    ASSERT_TRUE(session.wait_for("SSH Logon Credentials")) << session.screen_text();
    session.press("Enter");  // no password yet: the dialog stays
    session.press("Down");
    session.type(sshd_peer::password);
    EXPECT_EQ(session.screen_text().find("pass phrase"), std::string::npos) << session.screen_text();
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Host Key Not Found")) << session.screen_text();
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Connected to 127.0.0.1:" + std::to_string(server.port)))
        << session.screen_text();

    std::ifstream book(home.home.path / "mivro/prefs/fonebook.txt");
    std::string text((std::istreambuf_iterator<char>(book)), {});
    EXPECT_NE(text.find("password=\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("pass phrase"), std::string::npos) << text;
}

namespace {
// The cell at which a text begins in a row of the screen (the row's UTF-8 counted in characters).
std::size_t column_of(const std::string& row, const std::string& text) {
    std::size_t at = row.find(text);
    if (at == std::string::npos) return at;
    return static_cast<std::size_t>(std::count_if(row.begin(), row.begin() + static_cast<long>(at),
                                                  [](char c) { return (c & 0xC0) != 0x80; }));
}

// The dialer's panel at 80 by 25 keeps its frame: each row from the separator to the bottom border
// is 80 cells and ends on the border, the right column stays at its place, and the key help below the
// frame is whole.
void expect_dialer_panel_framed(tmux_session& session) {
    auto rows = session.screen();
    ASSERT_EQ(rows.size(), 25u);
    for (int row = 14; row <= 23; ++row) {
        EXPECT_EQ(column_of(rows[row] + "\n", "\n"), 80u) << row << ": " << rows[row];
        std::string start = rows[row].substr(0, 3), end = rows[row].substr(rows[row].size() - 3);
        EXPECT_TRUE(start == "\u2502" || start == "\u255e" || start == "\u2558") << row << ": " << rows[row];
        EXPECT_TRUE(end == "\u2502" || end == "\u2561" || end == "\u255b") << row << ": " << rows[row];
    }
    EXPECT_EQ(column_of(rows[17], "Total # : "), 58u) << rows[17];
    EXPECT_EQ(column_of(rows[18], "Attempt : "), 58u) << rows[18];
    EXPECT_EQ(column_of(rows[20], "Start   : "), 58u) << rows[20];
    EXPECT_EQ(column_of(rows[21], "Current : "), 58u) << rows[21];
    EXPECT_NE(rows[24].find(" C-Cycle   K-Kill   X-eXtend Timer   ESC/`-Exit "), std::string::npos)
        << rows[24];
    // The run began with this call, moments ago.
    auto seconds_of_day = [](const std::string& row, const std::string& label) {
        std::size_t at = row.find(label) + label.size();
        return std::stoi(row.substr(at, 2)) * 3600 + std::stoi(row.substr(at + 3, 2)) * 60 +
               std::stoi(row.substr(at + 6, 2));
    };
    int since = seconds_of_day(rows[21], "Current : ") - seconds_of_day(rows[20], "Start   : ");
    EXPECT_LT((since + 86400) % 86400, 60) << rows[20] << "\n" << rows[21];
}
}  // namespace

TEST(LinkEndToEnd, TheDialersPanelKeepsItsFrameWithALongNameAndEachLongFailure) {
    sshd_peer server;
    const std::string port = std::to_string(server.port);
    const std::string name(70, 'N');
    struct row {
        const char* what;
        std::function<void(const std::filesystem::path& prefs)> prepare;
        const char* question;  // answered with Enter
        std::string message;
    };
    const row rows[] = {
        {"a refused password", [](const auto&) {}, "Host Key Not Found",
         "Error: The server refused the user name or password"},
        {"a changed host key",
         [&](const auto& prefs) {
             std::ofstream(prefs / "known_hosts")
                 << "# Mivro Known Hosts File\n#\n[entry]\nhost=127.0.0.1\nport=" << port
                 << "\nfingerprint=" << std::string(20 * 4, '0').replace(0, 4, "\\x01") << "\n";
         },
         "Host Key Has Changed!", "Error: The host key for 127.0.0.1:" + port + " does not m"},
        {"an unreadable known hosts file",
         [](const auto& prefs) { std::filesystem::create_directory(prefs / "known_hosts"); }, nullptr,
         "Error: Cannot read the known hosts file "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        dialing_home home("name=" + name + "\naddress=127.0.0.1\nport=" + port +
                          "\nusername=mivro\npassword=wrong\nmethod=SSH\nemulation=XTERM\n"
                          "script_filename=" +
                          std::string(60, 's') + ".pl\nkeybindings_filename=\n");
        r.prepare(home.home.path / "mivro/prefs");
        tmux_session session({mivro_binary(), "--dial", "1"}, {80, 25, {"HOME=" + home.home.path.string()}});
        if (r.question) {
            ASSERT_TRUE(session.wait_for(r.question)) << session.screen_text();
            session.press("Enter");
        }
        ASSERT_TRUE(session.wait_for(r.message.substr(0, 45), 20s)) << session.screen_text();
        expect_dialer_panel_framed(session);
    }
}

TEST(LinkEndToEnd, TheDialerScreenShowsControlAndWideCharactersOfANameWithinItsFrame) {
    // A tab, a carriage return and a backspace drawn as they stand would move the cursor off the
    // field: they show as ^I, ^M and ^H. A wide character takes two cells of its column.
    std::string wide_name;
    for (int i = 0; i < 12; ++i) wide_name += "\u96fb\u8a71\u5e33\u306e\u540d\u524d";
    dialing_home home("name=Tab\there\rreturn\bback\naddress=127.0.0.1\nport=" + std::to_string(free_port()) +
                      "\nmethod=SOCKET\nkeybindings_filename=\n\n[entry]\nname=" + wide_name +
                      "\naddress=wide.example.org\nmethod=SOCKET\nkeybindings_filename=\n");
    tmux_session session({mivro_binary(), "--dial", "1"}, {80, 25, {"HOME=" + home.home.path.string()}});
    ASSERT_TRUE(session.wait_for("Connection refused")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("Name   : Tab^Ihere^Mreturn^Hback")) << session.screen_text();
    expect_dialer_panel_framed(session);
    auto rows = session.screen();
    EXPECT_TRUE(rows[4].starts_with("\u25021     Tab^Ihere^Mreturn^Hback")) << rows[4];
    // The wide name keeps 15 characters, 30 cells, so row 5 holds 15 characters fewer than its cells.
    for (int row : {4, 5}) {
        EXPECT_EQ(column_of(rows[row] + "\n", "\n"), row == 5 ? 80u - 15u : 80u) << rows[row];
        EXPECT_TRUE(rows[row].starts_with("\u2502") && rows[row].ends_with("\u2502")) << rows[row];
    }
    EXPECT_EQ(column_of(rows[5], "wide.example.org"), 38u - 15u) << rows[5];
}
