#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "support/command.h"
#include "support/scratch.h"
#include "support/sound.h"
#include "support/tmux.h"

namespace {
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

// Waits until `done` holds; false after `timeout`.
template <typename Condition>
bool wait_until(Condition done, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Waits until the program has taken over the terminal's screen.
bool wait_for_screen(tmux_session& session) {
    return wait_until([&] { return session.pane_format("#{alternate_on}") == "1"; });
}

command_result run_mivro(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment) {
    std::vector<std::string> command{mivro_binary()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_command(command, environment);
}
}  // namespace

TEST(Startup, ArgumentsThatEndAtOnceGiveTheirStatusAndTouchNothing) {
    struct row {
        std::vector<std::string> arguments;
        int status;
        std::string text;
        std::vector<std::string> environment = {"LC_ALL=C.UTF-8"};
    };
    for (const auto& [arguments, status, text, environment] : std::vector<row>{
             {{"--version"}, 2, "Mivro 1.0beta\n"},
             {{"--help"}, 1, "Usage: mivro [OPTIONS] { [--connect] | [command line] }"},
             {{"somecommand", "-h"}, 1, "Usage: mivro"},
             {{"--bogus"}, 1, "mivro: unrecognized option '--bogus'\nTry 'mivro --help'"},
             {{"--dial"}, 1, "mivro: option '--dial' requires an argument"},
             // A locale that is not there is named, with the one that always is.
             {{"--version"},
              12,
              "setlocale returned NULL: the locale \"xx_XX.no-such-locale\" (from LC_ALL) is not installed "
              "on this system.\nMivro needs a UTF-8 locale. C.UTF-8 is always there: LC_ALL=C.UTF-8 mivro\n",
              {"LC_ALL=xx_XX.no-such-locale"}},
             {{"--version"},
              12,
              "the locale \"xx_XX.UTF-8\" (from LANG) is not installed on this system.\nMivro needs a UTF-8 "
              "locale. C.UTF-8 is always there: LANG=C.UTF-8 mivro\n",
              {"LC_ALL=", "LC_CTYPE=C.UTF-8", "LANG=xx_XX.UTF-8"}},
         }) {
        scratch_directory home;
        auto changes = environment;
        changes.push_back("HOME=" + home.path.string());
        auto result = run_mivro(arguments, changes);
        EXPECT_EQ(result.status, status) << arguments[0];
        EXPECT_NE(result.output.find(text), std::string::npos) << result.output;
        EXPECT_FALSE(std::filesystem::exists(home.path / "mivro")) << arguments[0];
    }
}

TEST(Startup, AFirstStartLaysOutItsFilesForTheOwnerAlone) {
    tmux_session session({mivro_binary()});
    auto home = session.home();
    ASSERT_TRUE(wait_for_screen(session));  // the options and their directories come before the screen
    EXPECT_TRUE(std::filesystem::exists(home / "mivro/prefs/default.key"));
    EXPECT_EQ(session.pane_format("#{pane_title}"), "mivro 1.0beta");
    for (auto directory : {"mivro", "mivro/prefs", "mivro/scripts", "mivro/host"})
        EXPECT_EQ(mode_of(home / directory), 0700u) << directory;
    // The files that can hold a password are the owner's alone.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(home / "mivro/prefs/fonebook.txt"); }));
    for (auto file : {"mivro/prefs/mivrorc.txt", "mivro/prefs/fonebook.txt"})
        EXPECT_EQ(mode_of(home / file), 0600u) << file;

    // SIGTERM runs the normal shutdown, which gives the terminal back as it was.
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.pane_format("#{alternate_on} #{cursor_flag}"), "0 1");
    EXPECT_NE(session.pane_format("#{pane_title}"), "mivro 1.0beta") << "the terminal's own title is back";
}

TEST(Startup, EveryEndingSignalAndALostTerminalShutDown) {
    for (int signal_number : {SIGINT, SIGHUP}) {
        tmux_session session({mivro_binary()});
        ASSERT_TRUE(wait_for_screen(session));
        session.signal(signal_number);
        EXPECT_EQ(session.wait_exit(), 0) << signal_number;
    }
    tmux_session session({mivro_binary()});
    ASSERT_TRUE(wait_for_screen(session));
    auto pid = session.program_pid();
    ASSERT_TRUE(pid);
    session.kill_terminal();
    EXPECT_TRUE(session.wait_gone(*pid));
}

TEST(Startup, UnderTheCLocaleTextIsUtf8AndFramesAreDrawn) {
    tmux_session session({mivro_binary()}, {.environment = {"LC_ALL=C"}});
    EXPECT_TRUE(session.wait_for("╒═════")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("↑↓,PgUp/Dn-Move Scroll Bar")) << session.screen_text();
}

TEST(Startup, AnUnwritableHomeIsReportedAndTheProgramGoesOn) {
    scratch_directory place;
    auto not_a_directory = place.path / "home";
    std::ofstream(not_a_directory) << "precious";
    tmux_session session({mivro_binary()}, {.environment = {"HOME=" + not_a_directory.string()}});
    EXPECT_TRUE(
        session.wait_for("Could not create the directory " + not_a_directory.string() + "/mivro/prefs"))
        << session.screen_text();
    EXPECT_TRUE(session.wait_for("Press any key to continue...")) << session.screen_text();
    EXPECT_NE(session.screen_text().find("Error saving default options to"), std::string::npos);
    session.press("Enter");
    // It starts as usual: the screen opens, and the program ends normally.
    ASSERT_TRUE(wait_for_screen(session));
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), 0);
    std::ifstream file(not_a_directory);
    std::string contents;
    file >> contents;
    EXPECT_EQ(contents, "precious");
}

TEST(Startup, ConnectWithACommandLineIsRefusedWithStatus30) {
    tmux_session session({mivro_binary(), "--connect", "somehost", "ssh"});
    ASSERT_TRUE(session.wait_for("Error: The --connect argument cannot be used when a command"))
        << session.screen_text();
    EXPECT_NE(session.screen_text().find("line is also specified."), std::string::npos);
    session.press("Enter");
    EXPECT_EQ(session.wait_exit(), 30);
}

// The tune is heard whole, note by note at its pitch, before the program ends.
TEST(Startup, PlayExitEndsAfterTheTune) {
    scratch_directory sound;
    auto samples = sound.path / "tune.raw";
    route_sound_to(sound.path, samples);
    tmux_session session({mivro_binary(), "--play", "T120O4CE", "--play-exit"},
                         {.environment = {"ALSA_CONFIG_PATH=" + (sound.path / "asound.conf").string()}});
    EXPECT_EQ(session.wait_exit(), 0);
    std::string raw = contents(samples);
    // Two quarter notes at 120 a minute: each sounds for seven eighths of its half second.
    const std::size_t rate = 44100, note = rate / 2;
    ASSERT_GE(raw.size() / 2, note + note * 7 / 8) << "the program ended before the tune did";
    EXPECT_NEAR(measure_hertz(raw, 0, note * 3 / 4, rate), 1046, 5);  // the fourth octave's C and E
    EXPECT_NEAR(measure_hertz(raw, note, note * 3 / 4, rate), 1318, 5);
}

TEST(Startup, ACommandLineReachesItsProgramWordForWord) {
    // Option parsing stops at the first word of the command: its own options and blanks stay its own.
    tmux_session session(
        {mivro_binary(), "--username", "ann", "printf", "[%s]", "--connect", "a  b", "\"c\""});
    EXPECT_TRUE(session.wait_for("[--connect][a  b][\"c\"]")) << session.screen_text();
}

TEST(Startup, TheEndOfAConnectionEndsTheProgramWhenAskedAndIsLogged) {
    scratch_directory home;
    std::filesystem::create_directories(home.path / "mivro/prefs");
    std::ofstream(home.path / "mivro/prefs/mivrorc.txt")
        << "exit_on_disconnect = true\nlog_enabled = true\nlog_file = session.txt\n";
    tmux_session session({mivro_binary(), "--", "sh", "-c", "echo bye; exit 3"},
                         {.environment = {"HOME=" + home.path.string()}});
    EXPECT_EQ(session.wait_exit(), 0) << session.screen_text();
    std::ifstream file(home.path / "mivro/session.txt");
    std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto at = [&](const std::string& text) { return log.find(text); };
    EXPECT_NE(at("] Connection exited with RC=3\n"), std::string::npos) << log;
    EXPECT_LT(at("Connection exited"), at("] CONNECTION CLOSED. Total time online: 00:00:0"));
    EXPECT_LT(at("CONNECTION CLOSED"), at("] Mivro exiting...\n"));
}

TEST(Startup, DialingANumberBeyondThePhoneBookSaysSoAndStartsAsUsual) {
    tmux_session session({mivro_binary(), "--dial", "99"});
    EXPECT_TRUE(session.wait_for("There is no entry 99 in the phone book")) << session.screen_text();
    session.press("Enter");
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), 0);
}

TEST(Startup, AnUnreadableConfigurationIsReportedBeforeTheScreenCoversIt) {
    scratch_directory home;
    // A configuration file that cannot be read as one (even by root): a directory in its place.
    std::filesystem::create_directories(home.path / "mivro/prefs/mivrorc.txt");
    tmux_session session({mivro_binary()}, {.environment = {"HOME=" + home.path.string()}});
    EXPECT_TRUE(session.wait_for("Is a directory")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("Press any key to continue...")) << session.screen_text();
    session.press("x");
    ASSERT_TRUE(wait_for_screen(session));
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(home.path / "mivro/prefs/mivrorc.txt"));
}

TEST(Startup, TheScreensaverLetsNoKeyThroughUntilThePasswordIsTyped) {
    scratch_directory home;
    std::filesystem::create_directories(home.path / "mivro/prefs");
    std::ofstream(home.path / "mivro/prefs/mivrorc.txt")
        << "start_in_phonebook = false\nscreensaver_timeout = 1\nscreensaver_password = open sesame\n";
    tmux_session session({mivro_binary()}, {.environment = {"HOME=" + home.path.string()}});
    ASSERT_TRUE(session.wait_for("Enter password to unlock:")) << session.screen_text();

    session.press("M-z");  // the command menu's key must not reach TERMINAL mode
    session.type("open");
    session.press("Enter");  // a wrong password
    session.type("open sesame");
    EXPECT_EQ(session.screen_text().find("COMMAND MENU"), std::string::npos) << session.screen_text();
    EXPECT_EQ(session.screen_text().find("open"), std::string::npos);  // typing is not shown
    session.press("Enter");
    EXPECT_TRUE(session.wait_for("TERMINAL mode")) << session.screen_text();
    EXPECT_EQ(session.screen_text().find("COMMAND MENU"), std::string::npos);
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), 0);
}
