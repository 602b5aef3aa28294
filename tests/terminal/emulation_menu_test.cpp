/*
 * Sends keys to the emulation menu and checks the emulation, the code page and the program state,
 * then the reset that comes with a change.
 */
#include "terminal/emulation_menu.h"

#include <gtest/gtest.h>

#include "core/states.h"
#include "core/status.h"
#include "emulation/screen.h"

TEST(EmulationMenu, ALetterChoosesTheEmulationAndItsCodePage) {
    struct row {
        emulation_type from;
        int key;
        emulation_type expected;
        codepage_type codepage;
        program_state state;
    };
    const row rows[] = {
        {MV_EMUL_ANSI, 'x', MV_EMUL_XTERM, MV_CODEPAGE_CP437, MV_STATE_CONSOLE},
        {MV_EMUL_ANSI, '8', MV_EMUL_XTERM_UTF8, MV_CODEPAGE_DEC, MV_STATE_CONSOLE},
        {MV_EMUL_VT102, 'T', MV_EMUL_LINUX_UTF8, MV_CODEPAGE_DEC, MV_STATE_CONSOLE},
        {MV_EMUL_VT102, 'a', MV_EMUL_TTY, MV_CODEPAGE_ISO8859_1, MV_STATE_CONSOLE},
        {MV_EMUL_VT102, 27, MV_EMUL_VT102, MV_CODEPAGE_CP850, MV_STATE_CONSOLE},
        {MV_EMUL_VT102, 'Z', MV_EMUL_VT102, MV_CODEPAGE_CP850, MV_STATE_EMULATION_MENU},
    };
    // Each row starts with CP850, which none of the chosen emulations brings along, so CP850
    // afterwards shows that nothing was changed. Escape then returns to the console, while the
    // unknown Z leaves the menu open. Letters work in either case.
    for (const auto& r : rows) {
        mv_status.emulation = r.from;
        mv_status.codepage = MV_CODEPAGE_CP850;
        mv_program_state = MV_STATE_EMULATION_MENU;
        emulation_menu_keyboard_handler(r.key, 0);
        EXPECT_EQ(mv_status.emulation, r.expected) << r.key;
        EXPECT_EQ(mv_status.codepage, r.codepage) << r.key;
        EXPECT_EQ(mv_program_state, r.state) << r.key;
    }
}

TEST(EmulationMenu, ChangingTheEmulationResetsIt) {
    mv_status.emulation = MV_EMUL_VT102;
    // Origin mode and a right margin of 131 are set beforehand so that the reset has something to
    // undo; -1 is the margin's value after it.
    mv_status.origin_mode = true;
    mv_emulation_right_margin = 131;
    mv_program_state = MV_STATE_EMULATION_MENU;
    emulation_menu_keyboard_handler('X', 0);
    EXPECT_FALSE(mv_status.origin_mode);
    EXPECT_EQ(mv_emulation_right_margin, -1);
    EXPECT_FALSE(mv_status.hard_backspace);  // the xterm's Backspace sends DEL
}
