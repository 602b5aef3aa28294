/*
 * Exercises the shared helpers that stamp log lines, place file names in their directories, edit
 * text and build command words. Several of them read global state (mv_status, mv_prefs_dir, the
 * option values), so a test sets what it needs before the call. Option values and mv_prefs_dir are
 * not put back afterwards; files go into a scratch directory.
 */
#include "core/common.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/options.h"
#include "core/session_log.h"
#include "core/status.h"
#include "platform/files.h"
#include "support/scratch.h"

TEST(SessionLog, LinesAreTimeStampedAndWrittenOnlyWhileLogging) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 29;
    local.tm_hour = 13;
    local.tm_min = 5;
    local.tm_sec = 9;
    // With -1, mktime itself works out whether summer time applies, so the stamp reads 13:05:09 in
    // any ordinary time zone.
    local.tm_isdst = -1;
    EXPECT_EQ(session_log_line(std::mktime(&local), "Mivro exiting...\n"),
              "[2026-12-29 13:05:09] Mivro exiting...\n");
    std::string cut = session_log_line(0, "%s\n", std::string(1000, 'x').c_str());
    // The limit covers the whole line: 22 characters of stamp, 488 of the x's and the newline. The
    // stamp for time 0 varies with the zone, so only size and ending are compared.
    EXPECT_EQ(cut.size(), 511u);
    EXPECT_TRUE(cut.ends_with("xx\n"));  // cut, yet still a line of its own

    scratch_directory dir;
    auto path = dir.path / "log";
    mv_status.logging_file = std::fopen(path.c_str(), "a");
    // The file is already open here, so it is the flag that keeps the first line out.
    mv_status.logging = false;
    session_log("hidden %d\n", 1);
    mv_status.logging = true;
    session_log("shown %d\n", 2);
    std::string text = *read_file(path);  // flushed at once
    std::fclose(mv_status.logging_file);
    // Clears the pointer to the closed file, so that no later test logs through it.
    mv_status = {};
    // 22 for the stamp and 8 for "shown 2" with its newline; a hidden line would make it longer.
    EXPECT_EQ(text.size(), 22u + 8u);
    EXPECT_TRUE(text.ends_with("] shown 2\n")) << text;
}

TEST(Common, FilesOpenInTheirDirectory) {
    scratch_directory dir;
    set_option_value(MV_OPTION_WORKING_DIR, dir.path.string());
    std::filesystem::path path;
    auto file = open_workingdir_file("capture.txt", path);
    EXPECT_TRUE(file);
    EXPECT_EQ(path, dir.path / "capture.txt");
    EXPECT_TRUE(file_exists(path));

    auto absolute = (dir.path / "elsewhere.txt").string();
    EXPECT_TRUE(open_workingdir_file(absolute, path));
    EXPECT_EQ(path, absolute);
    // The file to view or edit is named the same way: a picked full path is not put inside again.
    EXPECT_EQ(get_workingdir_filename(absolute), absolute);
    EXPECT_EQ(get_workingdir_filename("session_log.txt"), dir.path / "session_log.txt");
    // An empty name also clears the path left by the call before, whereas a failed open keeps the
    // path it tried, for use in a message.
    EXPECT_FALSE(open_workingdir_file("", path));
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(open_workingdir_file("no-such-dir/x", path));
    EXPECT_EQ(path, dir.path / "no-such-dir/x");
    EXPECT_FALSE(file_exists(path));
}

TEST(Common, AnEntrysFileNameIsTakenAsItIsOrInsideItsDirectory) {
    set_option_value(MV_OPTION_SCRIPTS_DIR, "/home/ann/mivro/scripts");
    EXPECT_EQ(get_scriptdir_filename("login.pl"), "/home/ann/mivro/scripts/login.pl");
    EXPECT_EQ(get_scriptdir_filename("/srv/shared/login.pl"), "/srv/shared/login.pl");
    struct row {
        const char* name;
        bool stays;
    };
    // Depth is what counts: "bbs/../login.pl" goes down one, back up and stays, while
    // "bbs/../../victim.txt" ends one level above the start. Names from / are accepted whatever
    // they contain, as they are not put inside the directory.
    const row rows[] = {
        {"login.pl", true},
        {"bbs/login.pl", true},
        {"bbs/../login.pl", true},
        {"/srv/shared/login.pl", true},
        {"/srv/../etc/x", true},
        {"", true},
        {"..", false},
        {"../victim.txt", false},
        {"../../../victim.txt", false},
        {"bbs/../../victim.txt", false},
        {"./../victim.txt", false},
    };
    for (const auto& r : rows) EXPECT_EQ(stays_in_directory(r.name), r.stays) << r.name;
}

TEST(Common, TextHelpers) {
    EXPECT_EQ(substitute_string("$HOME/mivro", "$HOME", "/home/ann"), "/home/ann/mivro");
    EXPECT_EQ(substitute_string("$HOME$HOME", "$HOME", "h"), "hh");
    // Matching runs from the left and does not overlap: the first two letters become b and the
    // third is left over.
    EXPECT_EQ(substitute_string("aaa", "aa", "b"), "ba");
    EXPECT_EQ(substitute_string("plain", "$HOME", "x"), "plain");
    EXPECT_EQ(substitute_wcs(L"\u00e9-$C", L"$C", L"\u4e2d"), L"\u00e9-\u4e2d");

    std::string text = "abcdefghijkl";
    shorten_string(text, 10);
    EXPECT_EQ(text, "abcdefg...");
    shorten_string(text, 10);
    EXPECT_EQ(text, "abcdefg...");
    // Characters are counted, not bytes, and none is cut in two.
    std::string accented;
    for (int i = 0; i < 40; ++i) accented += "\u00e9";
    std::string kept = accented;
    // 65 lies between the 40 characters and their 80 bytes in UTF-8, so counting bytes would cut
    // the text.
    shorten_string(kept, 65);
    EXPECT_EQ(kept, accented);
    shorten_string(accented, 10);
    EXPECT_EQ(accented, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9...");

    EXPECT_EQ(trim_blanks(" \t key = value\r\n"), "key = value");
    EXPECT_EQ(trim_blanks(" \t\r\n"), "");

    // A long path reaches the notice whole, with the reason after it.
    const std::string path = "/" + std::string(2000, 'p');
    // Set last, because another library call in between could change errno before it is read.
    errno = ENOENT;
    EXPECT_EQ(error_with_name("Error opening \"%s\": %s", path),
              "Error opening \"" + path + "\": " + std::strerror(ENOENT));
}

TEST(Common, ACommandRunsThroughTheRunnerAsWholeWords) {
    std::vector<std::string> editor = {"vi", "my notes; rm -rf ~", "it's"};
    using words = std::vector<std::string>;
    EXPECT_EQ(substitute_command_words("$COMMAND", editor), editor);
    EXPECT_EQ(substitute_command_words("", editor), editor);
    // A $COMMAND that is a word by itself expands to separate words without quoting. Inside a
    // longer word, as in the tmux row, the command becomes one shell string: each word is put in
    // single quotes, and a quote within it closes, escapes and reopens them.
    EXPECT_EQ(substitute_command_words("xterm -e $COMMAND", editor),
              (words{"xterm", "-e", "vi", "my notes; rm -rf ~", "it's"}));
    EXPECT_EQ(substitute_command_words("tmux new-window --command=$COMMAND", {"vi", "it's"}),
              (words{"tmux", "new-window", "--command='vi' 'it'\\''s'"}));
    // Without $COMMAND in the runner, nothing of the editor's command is added.
    EXPECT_EQ(substitute_command_words("screen", editor), words{"screen"});
}

TEST(Common, OpenedFilesAreNotInheritedByPrograms) {
    scratch_directory dir;
    set_option_value(MV_OPTION_WORKING_DIR, dir.path.string());
    mv_prefs_dir = dir.path;
    std::filesystem::path path;
    auto working = open_workingdir_file("log.txt", path);
    auto prefs = open_prefs_file("x.cfg", path, "w");
    // Must stop here on failure, since fileno below cannot take a null file.
    ASSERT_TRUE(working && prefs);
    EXPECT_TRUE(::fcntl(::fileno(working.get()), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(::fileno(prefs.get()), F_GETFD) & FD_CLOEXEC);
}
