// The Set Codepage screen in the real program.
#include <gtest/gtest.h>

#include "support/tmux.h"

TEST(CodepageMenuProgram, OffersOnlyTheEmulationsPagesAndSetsTheOneChosen) {
    // A command line runs under the LINUX emulation, which takes every page but DEC.
    tmux_session session({mivro_binary(), "--", "sh", "-c", "exec sleep 60"});
    ASSERT_TRUE(session.wait_for("Online")) << session.screen_text();  // keys before it may be dropped
    session.press("M-\\;");  // a lone ";" would end the tmux command
    ASSERT_TRUE(session.wait_for("Set Codepage")) << session.screen_text();
    session.type("c");
    session.type("q");
    ASSERT_TRUE(session.wait_for("TERMINAL mode")) << session.screen_text();
    session.press("M-\\;");
    EXPECT_TRUE(session.wait_for("Codepage is CP1252")) << session.screen_text();
    session.press("Escape");
}
