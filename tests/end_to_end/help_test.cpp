// The help browser in the real program, opened from the phone book.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "support/tmux.h"

TEST(Help, F1InThePhoneBookOpensItsTopicWhoseLinksLeadOnAndBack) {
    tmux_session session({mivro_binary()});
    ASSERT_TRUE(session.wait_for("ENTER-Dial")) << session.screen_text();
    session.press("F1");
    ASSERT_TRUE(session.wait_for("Help - Phone Book ")) << session.screen_text();
    EXPECT_TRUE(session.wait_for("Enter-Next Topic")) << session.screen_text();
    EXPECT_TRUE(session.wait_for(" PgDn ")) << session.screen_text();

    session.press("Enter");  // the first link of the topic is selected
    ASSERT_TRUE(session.wait_for("Help - Phone Book - Revise Entry")) << session.screen_text();
    session.press("F1");
    ASSERT_TRUE(session.wait_for("Help - Index")) << session.screen_text();
    session.press("Down");  // from Codepages to the configuration file
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Help - Mivro Configuration File")) << session.screen_text();
    session.type("b");
    ASSERT_TRUE(session.wait_for("Help - Index")) << session.screen_text();
    session.type("B");
    ASSERT_TRUE(session.wait_for("Help - Phone Book - Revise Entry")) << session.screen_text();

    session.press("Escape");
    EXPECT_TRUE(session.wait_for("ENTER-Dial")) << session.screen_text();
    EXPECT_TRUE(session.wait_for(" Phone Book ")) << session.screen_text();

    // A signal that ends the program ends it from inside the browser too.
    session.press("F1");
    ASSERT_TRUE(session.wait_for("Help - Phone Book ")) << session.screen_text();
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), 0);
}

TEST(Help, F1InEachTerminalModeMenuOpensItsTopicAndEscapeReturnsToTheMenu) {
    struct row {
        std::string key, menu, topic;
    };
    for (const auto& [key, menu, topic] : std::vector<row>{
             {"M-z", "COMMAND MENU", "Help - TERMINAL Mode Command Menu"},
             {"M-g", "Set Emulation", "Help - Terminal Emulations"},
             {"M-y", "Serial Port Settings", "Help - Serial Port Settings"},
             {"PPage", "Select a Protocol", "Help - File Transfer Protocols"},
             {"M-a", "Table Selection", "Help - Translate Tables"},
         }) {
        tmux_session session({mivro_binary()});
        ASSERT_TRUE(session.wait_for("ENTER-Dial")) << session.screen_text();
        session.press("Escape");
        ASSERT_TRUE(session.wait_for("TERMINAL mode")) << session.screen_text();
        session.press(key);
        ASSERT_TRUE(session.wait_for(menu)) << key << "\n" << session.screen_text();
        session.press("F1");
        ASSERT_TRUE(session.wait_for(topic)) << key << "\n" << session.screen_text();
        session.press("Escape");
        EXPECT_TRUE(session.wait_for(menu)) << key << "\n" << session.screen_text();
    }
}
