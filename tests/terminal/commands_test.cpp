/*
 * Sends keys to the console's keyboard handler and checks what goes out to the connection and what
 * changes in the program. Every test runs against a real child process, while bytes_sent records
 * the writes, so the order and the division of the writes are compared too. The state lives in
 * globals that the fixture resets, and the tests set the parts they depend on again before each
 * key sequence.
 */
#include "terminal/commands.h"

#include <gtest/gtest.h>

#include "core/keys.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "link/child.h"
#include "outside.h"
#include "ui/screen.h"

namespace {
using writes = std::vector<std::string>;

// One key press with the doorway mode it starts from and everything expected afterwards. Each
// element of sent is one write: Alt-Z goes out as an escape and then a z, not as one string of two
// characters.
struct command_row {
    const char* what;
    doorway_mode doorway;
    int key;
    int flags;
    writes sent;
    program_state state_after = MV_STATE_CONSOLE;
    // It follows a member with a default, so a row has to write state_after as well to reach this
    // one.
    doorway_mode doorway_after;
};

struct Commands : testing::Test {
    void SetUp() override {
        mv_status = {};
        mv_status.online = true;
        mv_status.emulation = MV_EMUL_XTERM_UTF8;
        HEIGHT = 25;
        WIDTH = 80;
        // The rows for MIXED depend on which keys the default option keeps for the program. The
        // option is set before setup_doorway_commands runs, so a value left by another test has no
        // part in it.
        set_option_value(MV_OPTION_DOORWAY_MIXED_MODE_COMMANDS,
                         get_option_default(MV_OPTION_DOORWAY_MIXED_MODE_COMMANDS));
        setup_doorway_commands();
        std::string why;
        // The child reads its input and prints nothing, so the connection stays open without
        // output of its own until TearDown hangs up.
        ASSERT_TRUE(child_connect({"sh", "-c", "cat >/dev/null"}, {}, 24, 80, why)) << why;
    }
    void TearDown() override { child_hang_up(); }
};
}  // namespace

TEST_F(Commands, DoorwayModesGiveTheRemoteSideTheKeysTheyName) {
    // Alt-= is the one key here that FULL does not pass on, since it is the way out. Together the
    // rows walk its whole cycle: OFF to MIXED, MIXED to FULL, FULL to OFF.
    const std::vector<command_row> rows{
        {"doorway FULL sends Alt-Z",
         MV_DOORWAY_FULL,
         'z',
         MV_KEY_FLAG_ALT,
         {"\033", "z"},
         MV_STATE_CONSOLE,
         MV_DOORWAY_FULL},
        {"doorway FULL sends Ctrl-C", MV_DOORWAY_FULL, 3, 0, {"\003"}, MV_STATE_CONSOLE, MV_DOORWAY_FULL},
        {"doorway FULL sends PgUp",
         MV_DOORWAY_FULL,
         MV_KEY_PPAGE,
         0,
         {"\033", "[", "5", "~"},
         MV_STATE_CONSOLE,
         MV_DOORWAY_FULL},
        {"Alt-= leaves doorway FULL for OFF",
         MV_DOORWAY_FULL,
         '=',
         MV_KEY_FLAG_ALT,
         {},
         MV_STATE_CONSOLE,
         MV_DOORWAY_OFF},
        {"MIXED keeps Alt-D for the phone book",
         MV_DOORWAY_MIXED,
         'd',
         MV_KEY_FLAG_ALT,
         {},
         MV_STATE_PHONEBOOK,
         MV_DOORWAY_MIXED},
        {"MIXED keeps Alt-Z",
         MV_DOORWAY_MIXED,
         'Z',
         MV_KEY_FLAG_ALT,
         {},
         MV_STATE_CONSOLE_MENU,
         MV_DOORWAY_MIXED},
        {"MIXED sends Alt-X",
         MV_DOORWAY_MIXED,
         'x',
         MV_KEY_FLAG_ALT,
         {"\033", "x"},
         MV_STATE_CONSOLE,
         MV_DOORWAY_MIXED},
        {"MIXED sends plain PgDn",
         MV_DOORWAY_MIXED,
         MV_KEY_NPAGE,
         0,
         {"\033", "[", "6", "~"},
         MV_STATE_CONSOLE,
         MV_DOORWAY_MIXED},
        {"Alt-= goes from MIXED to FULL",
         MV_DOORWAY_MIXED,
         '=',
         MV_KEY_FLAG_ALT,
         {},
         MV_STATE_CONSOLE,
         MV_DOORWAY_FULL},
        {"Alt-= goes from OFF to MIXED",
         MV_DOORWAY_OFF,
         '=',
         MV_KEY_FLAG_ALT,
         {},
         MV_STATE_CONSOLE,
         MV_DOORWAY_MIXED},
        {"Alt-I opens the information screen",
         MV_DOORWAY_OFF,
         'i',
         MV_KEY_FLAG_ALT,
         {},
         MV_STATE_INFO,
         MV_DOORWAY_OFF},
        {"Alt-/ opens the scrollback",
         MV_DOORWAY_OFF,
         '/',
         MV_KEY_FLAG_ALT,
         {},
         MV_STATE_SCROLLBACK,
         MV_DOORWAY_OFF},
        {"an Alt key without a command is sent",
         MV_DOORWAY_OFF,
         '.',
         MV_KEY_FLAG_ALT,
         {"\033", "."},
         MV_STATE_CONSOLE,
         MV_DOORWAY_OFF},
        {"Ctrl-C while online goes to the remote side",
         MV_DOORWAY_OFF,
         3,
         0,
         {"\003"},
         MV_STATE_CONSOLE,
         MV_DOORWAY_OFF},
        {"a plain letter is typed", MV_DOORWAY_OFF, 'd', 0, {"d"}, MV_STATE_CONSOLE, MV_DOORWAY_OFF},
    };
    for (const auto& row : rows) {
        // The state, the doorway mode and the record of writes are set again for each row, because
        // rows such as the phone book one leave the console. The connection and the emulation stay
        // as SetUp made them.
        mv_program_state = MV_STATE_CONSOLE;
        mv_status.doorway = row.doorway;
        bytes_sent.clear();
        console_keyboard_handler(row.key, row.flags);
        EXPECT_EQ(bytes_sent, row.sent) << row.what;
        EXPECT_EQ(mv_program_state, row.state_after) << row.what;
        EXPECT_EQ(mv_status.doorway, row.doorway_after) << row.what;
    }
}

TEST_F(Commands, SplitScreenRefusesTheMenusThatWouldChangeItsEmulation) {
    mv_program_state = MV_STATE_CONSOLE;
    console_keyboard_handler('s', MV_KEY_FLAG_ALT);
    ASSERT_TRUE(mv_status.split_screen);
    // In split screen this key must leave the program in the console instead of opening a menu.
    console_keyboard_handler(';', MV_KEY_FLAG_ALT);
    EXPECT_EQ(mv_program_state, MV_STATE_CONSOLE);
    bytes_sent.clear();
    // Typed letters wait in the split screen's own line, so nothing may have been sent before
    // Enter.
    console_keyboard_handler('l', 0);
    console_keyboard_handler('s', 0);
    EXPECT_TRUE(bytes_sent.empty());
    console_keyboard_handler('\r', 0);
    // Enter sends the waiting line one character at a time and adds no carriage return of its own.
    EXPECT_EQ(bytes_sent, (writes{"l", "s"}));
    // The same key switches split screen on and off, and it must act as a command here although
    // plain letters are being queued.
    console_keyboard_handler('s', MV_KEY_FLAG_ALT);
    EXPECT_FALSE(mv_status.split_screen);
}

TEST_F(Commands, AltFiveIsTheRemoteSidesWhileAConnectionOrTheSerialPortIsOpen) {
    for (bool serial : {false, true}) {
        mv_program_state = MV_STATE_CONSOLE;
        // One of the two is open in each pass and the other is closed, so each has to be enough by
        // itself to send the key on.
        mv_status.online = !serial;
        mv_status.serial_open = serial;
        bytes_sent.clear();
        console_keyboard_handler('5', MV_KEY_FLAG_ALT);
        EXPECT_EQ(bytes_sent, (writes{"\033", "5"})) << (serial ? "serial port" : "connection");
        EXPECT_EQ(mv_program_state, MV_STATE_CONSOLE);
    }
    // The flag is cleared before TearDown hangs up, because no serial port was really opened.
    mv_status.serial_open = false;
}
