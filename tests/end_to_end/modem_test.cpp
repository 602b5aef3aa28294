// The modem in the real program: its configuration dialog, and the redialer taking a scripted Hayes
// modem on a pseudo-terminal through a busy line, the pause, the next tagged entry, the connect and
// the hang-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "support/command.h"
#include "support/hayes_modem.h"
#include "support/scratch.h"
#include "support/tmux.h"

namespace {
// Waits until the file holds `text` (the program writes it between two keys).
bool file_holds(const std::filesystem::path& path, const std::string& text) {
    auto holds = [&](const std::string& now) { return now.find(text) != std::string::npos; };
    return holds(contents_when(path, holds));
}

std::string modem_entry(const std::string& name, const std::string& number) {
    return "[entry]\nname=" + name + "\naddress=" + number +
           "\nmethod=MODEM\nemulation=ANSI\ntagged=true\nkeybindings_filename=\n\n";
}

// The far end of a plain serial line: a pseudo-terminal whose other side the program opens.
struct serial_line {
    serial_line() {
        char name[256];
        int slave = -1;
        EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        ::close(slave);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        device = name;
    }
    ~serial_line() {
        if (master >= 0) ::close(master);
    }

    // Reads until `text` has come; what came is kept in `received`.
    bool wait_for(const std::string& text) {
        for (int i = 0; i < 500 && received.find(text) == std::string::npos; ++i) {
            pollfd p{master, POLLIN, 0};
            char chunk[256];
            if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                ssize_t n = ::read(master, chunk, sizeof chunk);
                if (n > 0) received.append(chunk, static_cast<std::size_t>(n));
            } else if (p.revents & (POLLHUP | POLLERR)) {
                std::this_thread::sleep_for(20ms);  // nobody has the line open yet
            }
        }
        return received.find(text) != std::string::npos;
    }

    int master = -1;
    std::string device, received;
};

// A home whose modem is `device`, locked in a directory of the test's own, with a short pause
// between dial attempts.
struct modem_home {
    explicit modem_home(const std::string& device, const std::string& book = "") {
        std::filesystem::create_directories(prefs());
        std::ofstream(prefs() / "modem.cfg")
            << "# Mivro modem configuration file\n#\n"
            << "name = Test Modem\ndev_name = " << device << "\nlock_dir = " << locks.path.string()
            << "\ninit_string = ATZ^M\nhangup_string = +~+~+~~~~ATH0^M"
               "\ndial_string = ATDT\nlock_dte_baud = true\n";
        std::ofstream(prefs() / "mivrorc.txt") << "dial_between_time = 2\n";
        std::ofstream(prefs() / "fonebook.txt") << "# Mivro Phonebook\n#\n" << book;
    }
    std::filesystem::path prefs() const { return home.path / "mivro" / "prefs"; }
    std::vector<std::string> environment() const { return {"HOME=" + home.path.string()}; }

    scratch_directory home, locks;
};
}  // namespace

TEST(ModemConfigDialog, EditsTheTextsAndSettingsAndAsksBeforeLosingChanges) {
    modem_home home("/dev/null");
    auto file = home.prefs() / "modem.cfg";
    tmux_session session({mivro_binary()}, {.width = 80, .height = 24, .environment = home.environment()});
    ASSERT_TRUE(session.wait_for("Phone Book", 60s)) << session.screen_text();
    session.press("Escape");
    ASSERT_TRUE(session.wait_for("Offline")) << session.screen_text();
    session.press("M-o");
    ASSERT_TRUE(session.wait_for("6. Dial String        ATDT")) << session.screen_text();

    // ESC leaves a row as it was; a digit typed on a row is text, not a command.
    session.type("6");
    ASSERT_TRUE(session.wait_for("> ATDT")) << session.screen_text();
    session.press("End");
    session.type("9W");
    ASSERT_TRUE(session.wait_for("> ATDT9W")) << session.screen_text();
    session.press("Escape");
    ASSERT_TRUE(session.wait_for_gone("ATDT9W")) << session.screen_text();
    session.type("6");
    ASSERT_TRUE(session.wait_for("> ATDT\u2591")) << session.screen_text();
    session.type("9W");  // the text is taken up where it ends
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("6. Dial String        ATDT9W")) << session.screen_text();
    session.type("9");
    ASSERT_TRUE(session.wait_for("Default Modem Port Settings")) << session.screen_text();
    session.type("E");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Speed/Parity/Bits  9600 8N1 RTS/CTS")) << session.screen_text();
    session.press("Escape");
    ASSERT_TRUE(session.wait_for("Changes have been made!  Save them?")) << session.screen_text();
    session.type("y");
    ASSERT_TRUE(file_holds(file, "dial_string = ATDT9W\n")) << contents(file);
    EXPECT_TRUE(file_holds(file, "baud = 9600\n")) << contents(file);

    // A change that is not wanted goes back to what the file says.
    session.press("M-o");
    ASSERT_TRUE(session.wait_for("A. DTE Baud           Locked at 9600")) << session.screen_text();
    session.type("A");
    ASSERT_TRUE(session.wait_for("Varies with connection speed")) << session.screen_text();
    session.press("Escape");
    ASSERT_TRUE(session.wait_for("Save them?")) << session.screen_text();
    session.type("n");
    ASSERT_TRUE(session.wait_for("Offline")) << session.screen_text();
    session.press("M-o");
    ASSERT_TRUE(session.wait_for("Locked at 9600")) << session.screen_text();
    session.press("F10");
    ASSERT_TRUE(session.wait_for("Offline")) << session.screen_text();
    EXPECT_NE(contents(file).find("lock_dte_baud = true\n"), std::string::npos) << contents(file);
}

TEST(ModemDialing, ABusyLinePausesThenTheNextTaggedEntryConnectsAndHangsUp) {
    hayes_modem modem({"BUSY", "CONNECT 9600"}, "Welcome to the Night Owl\r\n");
    modem_home home(modem.device(),
                    modem_entry("Harbour Lights", "555-0101") + modem_entry("Night Owl", "555-0102"));
    tmux_session session({mivro_binary(), "--enable-logging", "session.log"},
                         {.width = 80, .height = 25, .environment = home.environment()});
    ASSERT_TRUE(session.wait_for("Total Tags > 2", 60s)) << session.screen_text();
    session.press("Enter");

    ASSERT_TRUE(modem.wait_for_command("ATDT555-0101")) << session.screen_text();
    ASSERT_TRUE(session.wait_for("Line busy or modem timed out")) << session.screen_text();
    ASSERT_TRUE(session.wait_for("Redial pausing")) << session.screen_text();
    ASSERT_TRUE(modem.wait_for_command("ATDT555-0102")) << session.screen_text();
    ASSERT_TRUE(session.wait_for("Welcome to the Night Owl")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("CONNECT 9600")) << session.screen_text();

    // Each attempt opened the port anew: the init string went once, "AT" began each attempt.
    std::vector<std::string> heard = modem.commands();
    EXPECT_EQ(heard, (std::vector<std::string>{"ATZ", "AT", "ATDT555-0101", "AT", "ATDT555-0102"}));

    session.type("hello");
    EXPECT_TRUE(modem.wait_for_data("hello")) << session.screen_text();
    modem.send("you typed it\r\n");
    EXPECT_TRUE(session.wait_for("you typed it")) << session.screen_text();

    // A pseudo-terminal has no DTR to drop, so the hang-up string goes: "+++", the pause, "ATH0".
    session.press("M-h");
    ASSERT_TRUE(session.wait_for("Hangup Modem?")) << session.screen_text();
    session.type("y");
    ASSERT_TRUE(modem.wait_for_command("ATH0")) << session.screen_text();
    heard = modem.commands();
    EXPECT_EQ(std::vector<std::string>(heard.end() - 2, heard.end()),
              (std::vector<std::string>{"+++", "ATH0"}));
    EXPECT_TRUE(session.wait_for("Offline")) << session.screen_text();
    EXPECT_TRUE(file_holds(home.prefs() / "fonebook.txt", "times_on=1\n"));
    // The hang-up ends the call as every other end does.
    auto log = home.home.path / "mivro" / "session.log";
    EXPECT_TRUE(file_holds(log, "Sending Hang-up Command\n")) << contents(log);
    EXPECT_TRUE(file_holds(log, "CONNECTION CLOSED. Total time online: 00:00:")) << contents(log);
}

TEST(ModemDialing, TheScreenAndTheKeysGoOnWhileTheModemHangsUp) {
    hayes_modem modem({"CONNECT 9600"}, "Welcome to the Night Owl\r\n");
    modem_home home(modem.device(), modem_entry("Night Owl", "555-0102"));
    // Five seconds between the escape and the command, in which the program must not stand still.
    std::ofstream(home.prefs() / "modem.cfg", std::ios::app) << "hangup_string = +~+~+~~~~~~~~~~ATH0^M\n";
    tmux_session session({mivro_binary()}, {.width = 80, .height = 25, .environment = home.environment()});
    ASSERT_TRUE(session.wait_for("Total Tags > 1", 60s)) << session.screen_text();
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Welcome to the Night Owl")) << session.screen_text();

    session.press("M-h");
    ASSERT_TRUE(session.wait_for("Hangup Modem?")) << session.screen_text();
    session.type("y");
    ASSERT_TRUE(modem.wait_for_data("+")) << session.screen_text();
    session.type("abc");  // keys for a call that is ending wait, and must not break the escape
    ASSERT_TRUE(modem.wait_for_command("+++")) << session.screen_text();
    modem.send("Still here\r\n");
    EXPECT_TRUE(session.wait_for("Still here")) << "what arrives is shown during the pause";
    session.press("M-c");
    EXPECT_TRUE(session.wait_for_gone("Welcome to the Night Owl")) << "a key works during the pause";
    auto heard = modem.commands();
    EXPECT_EQ(heard.back(), "+++") << "all of this before the hang-up command";

    ASSERT_TRUE(modem.wait_for_command("ATH0")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("Offline")) << session.screen_text();
    heard = modem.commands();
    EXPECT_EQ(std::vector<std::string>(heard.end() - 2, heard.end()),
              (std::vector<std::string>{"+++", "ATH0"}));
}

TEST(ModemDialing, AnEntrysXonXoffToggleReachesTheOpenLine) {
    hayes_modem modem({"CONNECT 9600"}, "Welcome\r\n");
    modem_home home(modem.device(),
                    "[entry]\nname=Flow\naddress=555-0103\nmethod=MODEM\nemulation=ANSI\n"
                    "tagged=true\nuse_default_toggles=false\ntoggles=2\nkeybindings_filename=\n\n");
    auto flow = [&] { return run_command({"stty", "-a", "-F", modem.device()}).output; };
    ASSERT_NE(flow().find("-ixon"), std::string::npos) << "the line starts without XON/XOFF";
    tmux_session session({mivro_binary()}, {.width = 80, .height = 25, .environment = home.environment()});
    ASSERT_TRUE(session.wait_for("Total Tags > 1", 60s)) << session.screen_text();
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Welcome")) << session.screen_text();
    std::string settings = flow();
    EXPECT_NE(settings.find(" ixon"), std::string::npos) << settings;
    EXPECT_NE(settings.find(" ixoff"), std::string::npos) << settings;
    // The line's new flow control leaves the speed the modem connected at, not the port's 115200.
    EXPECT_TRUE(session.wait_for("  9600 8N1")) << session.screen_text();
}

TEST(SerialLine, AltNineOpensAPlainLineThatCarriesBothWaysAndClosesIt) {
    serial_line line;
    modem_home home(line.device);
    // A plain line has no modem to set up.
    std::ofstream(home.prefs() / "modem.cfg", std::ios::app)
        << "init_string =\nbaud = 9600\nrtscts = false\n";
    tmux_session session({mivro_binary(), "--enable-logging", "session.log"},
                         {.width = 80, .height = 24, .environment = home.environment()});
    ASSERT_TRUE(session.wait_for("Phone Book", 60s)) << session.screen_text();
    session.press("Escape");
    ASSERT_TRUE(session.wait_for("Offline")) << session.screen_text();
    session.press("M-9");
    ASSERT_TRUE(session.wait_for("  9600 8N1")) << session.screen_text();
    auto lock = home.locks.path / ("LCK.." + std::filesystem::path(line.device).filename().string());
    EXPECT_TRUE(std::filesystem::exists(lock));

    session.type("login: ann");
    EXPECT_TRUE(line.wait_for("login: ann")) << line.received;
    const std::string reply = "Welcome, ann \xc3\xa9\r\n";
    ASSERT_EQ(::write(line.master, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    EXPECT_TRUE(session.wait_for("Welcome, ann")) << session.screen_text();

    session.press("M-9");  // offline, the port closes without a question
    EXPECT_TRUE(session.wait_for_gone("  9600 8N1")) << session.screen_text();
    EXPECT_FALSE(std::filesystem::exists(lock));

    // A line that goes away (an adapter pulled out) closes the port and says so.
    session.press("M-9");
    ASSERT_TRUE(session.wait_for("  9600 8N1")) << session.screen_text();
    ::close(line.master);
    line.master = -1;
    ASSERT_TRUE(session.wait_for("is gone; the port is closed.")) << session.screen_text();
    session.press("Enter");
    EXPECT_TRUE(session.wait_for_gone("  9600 8N1")) << session.screen_text();
    EXPECT_FALSE(std::filesystem::exists(lock));
    // A plain line carries no call: neither its closing nor its loss has a time online to log.
    auto log = home.home.path / "mivro" / "session.log";
    EXPECT_TRUE(file_holds(log, "Mivro")) << contents(log);
    EXPECT_FALSE(file_holds(log, "Total time online")) << contents(log);
}

namespace {
// A modem whose DTR and carrier detect the program sees: a pseudo-terminal has no such lines, so the
// program is given a stand-in for the calls that read and set them on that one device.
struct modem_with_lines {
    explicit modem_with_lines(const std::string& greeting)
        : modem({"CONNECT 2400"}, greeting, files.path / "lines"),
          home(modem.device(), modem_entry("Night Owl", "555-0102")) {}

    tmux_options options(std::vector<std::string> more = {}) const {
        std::vector<std::string> environment = home.environment();
        environment.insert(environment.end(),
                           {std::string("LD_PRELOAD=") + MODEM_LINES_PRELOAD,
                            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0",
                            "MIVRO_TEST_LINES_DEVICE=" + modem.device(),
                            "MIVRO_TEST_LINES_FILE=" + (files.path / "lines").string()});
        environment.insert(environment.end(), more.begin(), more.end());
        return {80, 25, environment};
    }

    scratch_directory files;
    hayes_modem modem;
    modem_home home;
};
}  // namespace

TEST(ModemLines, CarrierAndDtrShowAndAModemThatDropsCarrierWithDtrGetsNoHangUpString) {
    modem_with_lines line("Welcome to the Night Owl\r\n");
    tmux_session session({mivro_binary()}, line.options());
    ASSERT_TRUE(session.wait_for("Total Tags > 1", 60s)) << session.screen_text();
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Welcome to the Night Owl")) << session.screen_text();

    session.press("M-7");  // the status line of information
    ASSERT_TRUE(session.wait_for("CD DTR CTS RI")) << session.screen_text();
    // Lines that are on share the status line's own look; the ring indicator is off.
    std::string status = session.screen_with_colours().back();
    EXPECT_NE(status.find("CD DTR CTS "), std::string::npos) << status;
    EXPECT_EQ(status.find("CTS RI"), std::string::npos) << status;

    session.press("M-h");
    ASSERT_TRUE(session.wait_for("Hangup Modem?")) << session.screen_text();
    session.type("y");
    ASSERT_TRUE(line.modem.wait_for_command("DTR off")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("Offline")) << session.screen_text();
    for (const auto& heard : line.modem.commands()) {
        EXPECT_NE(heard, "+++");
        EXPECT_NE(heard, "ATH0");
    }
}

TEST(ModemLines, ACarrierThatDropsEndsTheCallAndTheLogSaysSo) {
    modem_with_lines line("Welcome to the Night Owl\r\n");
    tmux_session session({mivro_binary(), "--enable-logging", "session.log"}, line.options());
    ASSERT_TRUE(session.wait_for("Total Tags > 1", 60s)) << session.screen_text();
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Welcome to the Night Owl")) << session.screen_text();
    ASSERT_TRUE(session.wait_for("Online")) << session.screen_text();

    line.modem.drop_carrier();
    EXPECT_TRUE(session.wait_for("Offline")) << session.screen_text();
    auto log = line.home.home.path / "mivro" / "session.log";
    EXPECT_TRUE(file_holds(log, "OFFLINE: modem DCD line went down, lost carrier\n")) << contents(log);
    EXPECT_TRUE(file_holds(log, "CONNECTION CLOSED. Total time online: 00:00:0")) << contents(log);
}
