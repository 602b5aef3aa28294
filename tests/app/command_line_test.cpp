#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {
command_line parse(std::vector<std::string> words) {
    words.insert(words.begin(), "mivro");
    std::vector<char*> pointers;
    for (auto& word : words) pointers.push_back(word.data());
    return parse_command_line(pointers, L"ann");
}
}  // namespace

TEST(CommandLine, OptionsBuildTheEntryToConnect) {
    struct row {
        std::vector<std::string> words;
        dial_method method;
        std::optional<std::string> address;
        std::string port;
        std::vector<std::string> command;
        bool conflict;
    } rows[] = {
        {{}, MV_DIAL_METHOD_SSH, std::nullopt, "22", {}, false},
        {{"--connect", "somehost"}, MV_DIAL_METHOD_SSH, "somehost", "22", {}, false},
        {{"--connect", "somehost", "--connect-method", "telnet"},
         MV_DIAL_METHOD_TELNET,
         "somehost",
         "23",
         {},
         false},
        {{"--connect", "h", "--connect-method", "rlogin"}, MV_DIAL_METHOD_RLOGIN, "h", "", {}, false},
        {{"--connect", "h", "--connect-method=socket"}, MV_DIAL_METHOD_SOCKET, "h", "23", {}, false},
        {{"--connect", "h", "--connect-method", "carrier-pigeon"}, MV_DIAL_METHOD_SSH, "h", "", {}, false},
        {{"--connect-method", "shell"}, MV_DIAL_METHOD_LOCAL, "", "", {}, false},
        {{"--conn", "h", "--connect-m", "telnet"}, MV_DIAL_METHOD_TELNET, "h", "23", {}, false},
        // A command line keeps its own words, options and quotes included, and ends option parsing.
        {{"--", "ls", "-l"}, MV_DIAL_METHOD_CMDLINE, " ls -l", "22", {"ls", "-l"}, false},
        {{"ssh", "--connect", "x", "a \"b\""},
         MV_DIAL_METHOD_CMDLINE,
         " ssh --connect x a \"b\"",
         "22",
         {"ssh", "--connect", "x", "a \"b\""},
         false},
        {{"vi", "--", "f"}, MV_DIAL_METHOD_CMDLINE, " vi -- f", "22", {"vi", "--", "f"}, false},
        {{"--connect", "somehost", "ssh"}, MV_DIAL_METHOD_CMDLINE, " ssh", "22", {"ssh"}, true},
        {{"--connect-method", "shell", "top"}, MV_DIAL_METHOD_CMDLINE, " top", "", {"top"}, true},
    };
    for (const auto& r : rows) {
        std::string label;
        for (const auto& word : r.words) label += word + " ";
        auto line = parse(r.words);
        EXPECT_EQ(line.method, r.method) << label;
        EXPECT_EQ(line.address, r.address) << label;
        EXPECT_EQ(line.port, r.port) << label;
        EXPECT_EQ(line.command_words, r.command) << label;
        EXPECT_EQ(line.connect_conflict, r.conflict) << label;
        EXPECT_EQ(line.exit_at_once, r.conflict) << label;
    }
}

TEST(CommandLine, OtherOptionsAreKept) {
    auto line = parse({"--dial", "2", "--username", "bob", "--play", "T120O4CDE", "--play-exit",
                       "--enable-capture", "c.txt", "--enable-logging", "l.txt"});
    EXPECT_EQ(line.dial, 2);
    EXPECT_EQ(line.username, L"bob");
    EXPECT_EQ(line.play, "T120O4CDE");
    EXPECT_TRUE(line.play_exit);
    EXPECT_EQ(line.capture_file, "c.txt");
    EXPECT_EQ(line.log_file, "l.txt");
    EXPECT_FALSE(line.address);
    EXPECT_EQ(parse({"--connect-method", "shell"}).name, L"Local shell");

    EXPECT_EQ(parse({}).username, L"ann");
    EXPECT_EQ(parse({}).dial, -1);
    EXPECT_EQ(parse({"--dial", "abc"}).dial, 0);
    auto named = parse({"--connect", std::string(200, 'h')});
    EXPECT_EQ(named.name, std::wstring(127, L'h'));
    EXPECT_EQ(*named.address, std::string(200, 'h'));

    // An abbreviation reaches the option table: its text is printed and start-up ends after the screen.
    auto version = parse({"--vers"});
    EXPECT_EQ(version.printed, version_string());
    EXPECT_TRUE(version.exit_at_once);
}

TEST(CommandLine, BadOptionsAreNamed) {
    struct row {
        std::vector<std::string> words;
        std::string error;
    } rows[] = {
        {{"--bogus"}, "mivro: unrecognized option '--bogus'\n"},
        {{"--dial"}, "mivro: option '--dial' requires an argument\n"},
        {{"-x", "--bogus"}, "mivro: invalid option -- 'x'\n"},
        {{"--connect", "h", "ls", "--bogus"}, ""},  // the command's own options are its own
    };
    for (const auto& [words, error] : rows) {
        auto line = parse(words);
        if (error.empty())
            EXPECT_EQ(line.error, "") << words[0];
        else
            EXPECT_EQ(line.error, error + "Try 'mivro --help' for more information.\n") << words[0];
    }
}
