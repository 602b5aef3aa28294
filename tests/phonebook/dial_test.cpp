/*
 * Checks how a phone book entry becomes a running child program: first the argument words built
 * for each dial method, then one real dial that starts and one that cannot. The user, host and
 * port reach connect_command_line through mv_status and not through the entry, while dial_entry
 * takes its entry from mv_current_dial_entry and reports through mv_status, mv_program_state and
 * the recorded notices. All of these are globals, so the fixture sets the options, the status and
 * the notices before each test.
 */
#include "phonebook/dial.h"

#include <gtest/gtest.h>

#include "core/options.h"
#include "core/states.h"
#include "link/child.h"
#include "outside.h"
#include "phonebook/phonebook_file.h"
#include "support/scratch.h"
#include "ui/screen.h"

namespace {
struct Dial : testing::Test {
    void SetUp() override {
        mv_phonebook.filename = book.path / "fonebook.txt";  // dialing saves the book
        mv_status = {};
        notices.clear();
        for (auto option :
             {MV_OPTION_SSH, MV_OPTION_SSH_USER, MV_OPTION_TELNET, MV_OPTION_RLOGIN, MV_OPTION_RLOGIN_USER})
            set_option_value(option, get_option_default(option));
        // Two words in one option value: the first row below expects them split into "/bin/sh" and
        // "-i".
        set_option_value(MV_OPTION_SHELL, "/bin/sh -i");
        // The rows for ssh, telnet and rlogin expect the words of outside programs, which these
        // flags select.
        mv_status.external_ssh = mv_status.external_telnet = mv_status.external_rlogin = true;
    }
    scratch_directory book;
};

phonebook_entry entry_of(dial_method method, std::string address = "") {
    phonebook_entry entry;
    entry.method = method;
    entry.address = std::move(address);
    return entry;
}
}  // namespace

TEST_F(Dial, EveryValueOfAnEntryReachesItsProgramAsOneWordAndNeverAsAnOption) {
    struct row {
        const char* what;
        phonebook_entry entry;
        std::wstring user;
        std::string host, port;
        // No value means that the entry must be refused with a reason; an empty list of words
        // would not say the same.
        std::optional<std::vector<std::string>> words;
    };
    // The address is set only to show that command_words win over it: the expected words hold no
    // trace of it, and "a b; c" stays one word.
    phonebook_entry own_words = entry_of(MV_DIAL_METHOD_CMDLINE, "ignored");
    own_words.command_words = {"printf", "%s", "a b; c"};
    std::vector<row> rows{
        {"the local shell is the shell option's words", entry_of(MV_DIAL_METHOD_LOCAL), L"", "", "",
         std::vector<std::string>{"/bin/sh", "-i"}},
        {"a command line entry runs its address through /bin/sh",
         entry_of(MV_DIAL_METHOD_CMDLINE, "top -d 1 | cat"), L"", "", "",
         std::vector<std::string>{"/bin/sh", "-c", "top -d 1 | cat"}},
        {"the program's own command line runs word for word", own_words, L"", "", "",
         own_words.command_words},
        {"ssh with a user name", entry_of(MV_DIAL_METHOD_SSH), L"bob", "host.example.com", "2222",
         std::vector<std::string>{"ssh", "-e", "none", "-l", "bob", "-p", "2222", "host.example.com"}},
        {"ssh without one", entry_of(MV_DIAL_METHOD_SSH), L"", "host.example.com", "22",
         std::vector<std::string>{"ssh", "-e", "none", "host.example.com", "-p", "22"}},
        {"shell syntax in a host stays in its word", entry_of(MV_DIAL_METHOD_TELNET), L"",
         "h; rm -rf ~ $(id)", "23",
         std::vector<std::string>{"telnet", "-E", "-8", "h; rm -rf ~ $(id)", "23"}},
        {"rlogin with a user name", entry_of(MV_DIAL_METHOD_RLOGIN), L"ann lee", "h", "513",
         std::vector<std::string>{"rlogin", "-l", "ann lee", "h"}},
        {"a user name cannot become an option", entry_of(MV_DIAL_METHOD_SSH), L"-oProxyCommand=evil", "h",
         "22", std::nullopt},
        {"nor a host", entry_of(MV_DIAL_METHOD_SSH), L"", "-oProxyCommand=evil", "22", std::nullopt},
        {"nor a port", entry_of(MV_DIAL_METHOD_TELNET), L"", "h", "-l", std::nullopt},
        {"a socket runs no program", entry_of(MV_DIAL_METHOD_SOCKET, "h"), L"", "h", "23", std::nullopt},
    };
    for (const auto& r : rows) {
        // All three values are written for each row, so no row sees the host or user of the one
        // before.
        mv_status.remote_username = r.user;
        mv_status.remote_address = r.host;
        mv_status.remote_port = r.port;
        std::string why;
        EXPECT_EQ(connect_command_line(r.entry, why), r.words) << r.what;
        if (!r.words) {
            EXPECT_FALSE(why.empty()) << r.what;
        }
    }
}

TEST_F(Dial, AChildConnectionGoesOnlineAndOneThatCannotStartSaysWhy) {
    // A height of 25 less one status line gives LINES=24. ANSI reports 80 columns even on this 132
    // column screen, VT100 the full width.
    HEIGHT = 25;
    WIDTH = 132;
    STATUS_HEIGHT = 1;
    auto environment = child_environment(MV_EMUL_ANSI);
    EXPECT_NE(std::find(environment.begin(), environment.end(),
                        std::pair<std::string, std::string>{"COLUMNS", "80"}),
              environment.end());
    environment = child_environment(MV_EMUL_VT100);
    EXPECT_NE(std::find(environment.begin(), environment.end(),
                        std::pair<std::string, std::string>{"COLUMNS", "132"}),
              environment.end());
    EXPECT_NE(
        std::find(environment.begin(), environment.end(), std::pair<std::string, std::string>{"LINES", "24"}),
        environment.end());

    // The address runs through /bin/sh -c, and exec lets sleep take the shell's place, so the
    // child lives long enough to be seen connected.
    phonebook_entry entry = entry_of(MV_DIAL_METHOD_CMDLINE, "exec sleep 30");
    entry.name = L"sleeper";
    mv_current_dial_entry = &entry;
    mv_program_state = MV_STATE_PHONEBOOK;
    ASSERT_TRUE(dial_entry());
    EXPECT_TRUE(child_connected());
    EXPECT_TRUE(mv_status.online);
    EXPECT_EQ(mv_program_state, MV_STATE_CONSOLE);
    EXPECT_EQ(mv_status.remote_phonebook_name, L"sleeper");
    // Without this the first child would still count as connected in the second half.
    child_hang_up();

    mv_status.online = false;
    mv_program_state = MV_STATE_PHONEBOOK;
    phonebook_entry missing = entry_of(MV_DIAL_METHOD_CMDLINE);
    // Given as words, the program is started with no shell between, so the notice carries the
    // system's own error text.
    missing.command_words = {"no-such-program-anywhere"};
    mv_current_dial_entry = &missing;
    dial_entry();
    EXPECT_FALSE(child_connected());
    EXPECT_FALSE(mv_status.online);
    EXPECT_EQ(mv_program_state, MV_STATE_PHONEBOOK);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("cannot run 'no-such-program-anywhere': No such file or directory"),
              std::string::npos)
        << notices[0];
    // Both entries are locals of this test, so the global pointer must not outlive them.
    mv_current_dial_entry = nullptr;
}
