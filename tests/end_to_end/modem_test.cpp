// The modem in the real program: its configuration dialog, and the redialer taking a scripted Hayes
// modem on a pseudo-terminal through a busy line, the pause, the next tagged entry, the connect and
// the hang-up.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/hayes_modem.h"
#include "support/scratch.h"
#include "support/tmux.h"

namespace {
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits until the file holds `text` (the program writes it between two keys).
bool file_holds(const std::filesystem::path& path, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        if (read_text(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool gone_from_screen(tmux_session& session, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        if (session.screen_text().find(text) == std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::string modem_entry(const std::string& name, const std::string& number) {
    return "[entry]\nname=" + name + "\naddress=" + number +
           "\nmethod=MODEM\nemulation=ANSI\ntagged=true\nkeybindings_filename=\n\n";
}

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
    ASSERT_TRUE(gone_from_screen(session, "ATDT9W")) << session.screen_text();
    session.type("6");
    ASSERT_TRUE(session.wait_for("> ATDT\u2591")) << session.screen_text();
    session.press("End");
    session.type("9W");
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
    ASSERT_TRUE(file_holds(file, "dial_string = ATDT9W\n")) << read_text(file);
    EXPECT_TRUE(file_holds(file, "baud = 9600\n")) << read_text(file);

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
    EXPECT_NE(read_text(file).find("lock_dte_baud = true\n"), std::string::npos) << read_text(file);
}

TEST(ModemDialing, ABusyLinePausesThenTheNextTaggedEntryConnectsAndHangsUp) {
    hayes_modem modem({"BUSY", "CONNECT 9600"}, "Welcome to the Night Owl\r\n");
    modem_home home(modem.device(),
                    modem_entry("Harbour Lights", "555-0101") + modem_entry("Night Owl", "555-0102"));
    tmux_session session({mivro_binary()}, {.width = 80, .height = 25, .environment = home.environment()});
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
}
