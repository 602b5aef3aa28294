#include <gtest/gtest.h>

#include "support/command.h"
#include "support/tmux.h"

TEST(Startup, HelpAndVersionEndAtOnceWithTheirStatus) {
    struct row {
        std::vector<std::string> arguments;
        int status;
        std::string text;
    };
    for (const auto& [arguments, status, text] : std::vector<row>{
             {{"--version"}, 2, "Mivro"},
             {{"--help"}, 1, "Usage: mivro"},
             {{"somecommand", "-h"}, 1, "Usage: mivro"},
         }) {
        std::vector<std::string> command{mivro_binary()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto result = run_command(command);
        EXPECT_EQ(result.status, status) << arguments[0];
        EXPECT_NE(result.output.find(text), std::string::npos) << result.output;
    }
}

TEST(Startup, OpensItsScreenInATerminal) {
    tmux_session session({mivro_binary()});
    EXPECT_TRUE(session.wait_for("Mivro")) << session.screen_text();
}
