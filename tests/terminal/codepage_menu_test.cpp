/*
 * Sends single keys to the code page menu and checks the code page and program state that follow.
 */
#include "terminal/codepage_menu.h"

#include <gtest/gtest.h>

#include "core/states.h"
#include "core/status.h"

TEST(CodepageMenu, LettersChooseOnlyWhatTheEmulationTakes) {
    struct row {
        emulation_type emulation;
        int key;
        codepage_type expected;
        program_state state;
    };
    const row rows[] = {
        {MV_EMUL_ANSI, 'g', MV_CODEPAGE_CP850, MV_STATE_CONSOLE},
        {MV_EMUL_ANSI, 'S', MV_CODEPAGE_KOI8_U, MV_STATE_CONSOLE},
        {MV_EMUL_ANSI, 'C', MV_CODEPAGE_CP437, MV_STATE_CODEPAGE},  // DEC is not for ANSI
        {MV_EMUL_VT100, 'A', MV_CODEPAGE_CP437, MV_STATE_CODEPAGE},
        {MV_EMUL_VT100, 'c', MV_CODEPAGE_DEC, MV_STATE_CONSOLE},
        {MV_EMUL_ANSI, 'T', MV_CODEPAGE_CP437, MV_STATE_CODEPAGE},
        {MV_EMUL_ANSI, 27, MV_CODEPAGE_CP437, MV_STATE_CONSOLE},
        {MV_EMUL_ANSI, '`', MV_CODEPAGE_CP437, MV_STATE_CONSOLE},
    };
    // Each row starts in the open menu with CP437. CP437 with the menu still open therefore means
    // a refused key, while CP437 with the console means leaving without a choice, as with 27
    // (Escape). Letters count in either case, as 'g' and 'S' show.
    for (const auto& r : rows) {
        mv_status.emulation = r.emulation;
        mv_status.codepage = MV_CODEPAGE_CP437;
        mv_program_state = MV_STATE_CODEPAGE;
        codepage_menu_keyboard_handler(r.key, 0);
        EXPECT_EQ(mv_status.codepage, r.expected) << r.key;
        EXPECT_EQ(mv_program_state, r.state) << r.key;
    }
}
