// Telnet and SSH sessions through the real program, against the real servers.
#include <gtest/gtest.h>

#include <fstream>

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
