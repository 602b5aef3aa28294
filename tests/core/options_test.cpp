/*
 * Loads the options from a throwaway home and checks the files laid out, the values read and the
 * status fields derived from them. The fixture points HOME at a scratch directory, and load_with
 * writes a user's file between two loads. What the code reports arrives in core_seen through the
 * test's own definitions of the upward calls. Option values and mv_status are global and outlive a
 * fixture, so each check follows a load, or a direct set, within its own test. The last two tests
 * cover unreadable files and option numbers outside the table.
 */
#include "core/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/common.h"
#include "core/status.h"
#include "outside.h"
#include "platform/files.h"
#include "platform/user.h"
#include "support/scratch.h"

namespace {
// A throwaway home that the options are loaded from.
struct options_home {
    // Has to stand before home, whose initializer uses its path.
    scratch_directory dir;
    std::filesystem::path home = dir.path / "home";

    // With create false the path stays free, so a test can put something else there.
    explicit options_home(bool create = true) {
        if (create) std::filesystem::create_directory(home);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("LANG", "C", 1);
        // The home directory is remembered once looked up; without this, a second fixture would go
        // on using the first one's.
        forget_home_directory();
        core_seen = {};
    }
    // The scratch directory goes away right after this body, so its path must not stay remembered.
    ~options_home() { forget_home_directory(); }

    std::filesystem::path rc() const { return home / "mivro/prefs/mivrorc.txt"; }
    // Loads once to lay the home out, then again with `lines` as the user's file.
    void load_with(const std::string& lines) {
        // An ofstream does not create directories, so the first load has to make prefs before the
        // file can be written.
        load_options();
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the second load. It replaces the earlier contents, which lets one test call load_with
        // repeatedly.
        std::ofstream(rc()) << lines;
        // Drops what the laying out reported, leaving only the second load's messages.
        core_seen = {};
        load_options();
    }
};

mode_t mode_of(const std::filesystem::path& path) {
    // Zeroed, so a failed stat yields mode 0, which matches none of the expected modes.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}
}  // namespace

TEST(Options, FirstStartLaysOutTheHomeAndWritesEveryOptionAtItsDefault) {
    options_home fixture;
    load_options();
    const auto& home = fixture.home;
    for (auto sub : {"mivro", "mivro/prefs", "mivro/scripts", "mivro/host"}) {
        EXPECT_TRUE(directory_exists(home / sub)) << sub;
        EXPECT_EQ(mode_of(home / sub), 0700u) << sub;
    }
    // The working directory came with the prefs directory; the scripts directory is made unannounced.
    EXPECT_EQ(core_seen.notices, "Created directory " + (home / "mivro/prefs").string() + ".\n" +
                                     "Created directory " + (home / "mivro/host").string() + ".\n");
    EXPECT_EQ(core_seen.prefs_created, 1);
    EXPECT_EQ(mode_of(fixture.rc()), 0600u);  // it holds passwords
    EXPECT_EQ(get_options_filename(), fixture.rc());

    // Every key line is a comment, so the defaults stay in force when it is read back.
    auto lines = *read_lines(fixture.rc());
    // The heading is filled with dashes to 75 columns; its text with the blank after it takes 22,
    // leaving 53.
    EXPECT_EQ(lines.front(), "### HOST MODE OPTIONS " + std::string(75 - 22, '-'));
    for (const auto& line : lines) EXPECT_TRUE(line.empty() || line.starts_with("###")) << line;
    for (auto type : {MV_OPTION_HOST_USERNAME, MV_OPTION_KERMIT_LONG_PACKETS, MV_OPTION_ENQ_RESPONSE})
        EXPECT_EQ(get_option(type), get_option_default(type));

    // "$HOME" is replaced though no line set these.
    EXPECT_EQ(get_option(MV_OPTION_WORKING_DIR), (home / "mivro").string());
    EXPECT_EQ(get_option(MV_OPTION_KNOWNHOSTS_FILE), (home / "mivro/prefs/known_hosts").string());
    EXPECT_EQ(get_prefs_filename("fonebook.txt"), home / "mivro/prefs/fonebook.txt");

    // A second start finds everything in place, so it must announce nothing and not report a new
    // prefs directory.
    core_seen = {};
    load_options();
    EXPECT_EQ(core_seen.notices, "");
    EXPECT_EQ(core_seen.prefs_created, 0);
}

TEST(Options, AUtf8LangIsWrittenAsTheUsersOwnValue) {
    options_home fixture;
    ::setenv("LANG", "de_DE.UTF-8", 1);
    // LANG is changed after the fixture set it to C and before this first load, which is when the
    // default file is written.
    load_options();
    auto text = *read_file(fixture.rc());
    // The leading newline in the search proves that the line starts with the key and is not a
    // "###" comment.
    EXPECT_NE(text.find("\nutf8_lang = de_DE.UTF-8\n"), std::string::npos);
    EXPECT_NE(text.find("\n### iso8859_lang = C\n"), std::string::npos);
    EXPECT_EQ(get_option(MV_OPTION_UTF8_LANG), "de_DE.UTF-8");
}

TEST(Options, LinesMatchTheirKeyFromTheFirstColumn) {
    // The default is "true", so a row expecting that shows its line was ignored. The key must
    // begin in column one and end where the name ends; blanks and equal signs after it are
    // skipped, and blanks or a carriage return after the value are dropped. The value keeps its
    // case.
    struct row {
        const char* line;
        const char* sounds;
    } rows[] = {
        {"sounds = false", "false"},     {"sounds=false", "false"},     {"sounds false", "false"},
        {"sounds ==  false  ", "false"}, {"  sounds = false", "true"},  {"soundsy = false", "true"},
        {"# sounds = false", "true"},    {"sounds = FALSE\r", "FALSE"},
    };
    for (const auto& [line, sounds] : rows) {
        // A new home for each row, so the file of the row before cannot supply the value.
        options_home fixture;
        fixture.load_with(std::string(line) + "\n");
        EXPECT_EQ(get_option(MV_OPTION_SOUNDS), sounds) << line;
        // Wrapped in string_view because comparing two char pointers would compare addresses.
        EXPECT_EQ(mv_status.sound, std::string_view(sounds) == "true") << line;
    }
}

TEST(Options, ValuesAreReadWholeAndLaterLinesWin) {
    options_home fixture;
    std::string deep;
    // Sixty parts of 50 characters make a 3000-character path, enough to show a short line buffer.
    // The letter changes from part to part, so a lost or repeated piece is noticed.
    for (int i = 0; i < 60; ++i) deep += "/" + std::string(49, 'a' + i % 26);
    fixture.load_with("working_dir = $HOME" + deep + "\nssh_user = ssh -l $USERNAME\nssh = a\nssh = b\n" +
                      "music_on_download_complete = none\nshell = /bin/zsh\n");
    EXPECT_EQ(get_option(MV_OPTION_WORKING_DIR), fixture.home.string() + deep);
    EXPECT_TRUE(directory_exists(get_option(MV_OPTION_WORKING_DIR)));
    EXPECT_EQ(get_option(MV_OPTION_SSH), "b");
    EXPECT_EQ(get_option(MV_OPTION_SSH_USER), "ssh -l $USERNAME");
    // One line sets both music options, because they share the key music_on_download_complete.
    EXPECT_EQ(get_option(MV_OPTION_MUSIC_ON_DOWNLOAD_COMPLETE), "none");
    EXPECT_EQ(get_option(MV_OPTION_MUSIC_ON_PAGE_SYSOP), "none");
    EXPECT_EQ(get_option(MV_OPTION_SHELL), "/bin/zsh");
}

TEST(Options, DerivedStatusFollowsTheValues) {
    options_home fixture;
    fixture.load_with(
        "idle_timeout = abc\nscrollback_max_lines = -5\nscreensaver_timeout = 30s\ncapture_type = RAW\n"
        "screen_dump_type = raw\nscrollback_save_type = Html\nsounds = true\nansi_music = TRUE\n"
        "kermit_resend = no\nzmodem_zchallenge = yes\nuse_external_telnet = True\n");
    // Text without a leading number and negative numbers both count as 0, while "30s" gives its
    // leading 30.
    EXPECT_EQ(mv_status.idle_timeout, 0);
    EXPECT_EQ(mv_status.scrollback_max_lines, 0);
    EXPECT_EQ(mv_status.screensaver_timeout, 30);
    EXPECT_EQ(mv_status.capture_kind, MV_CAPTURE_TYPE_RAW);
    // Raw is accepted for captures but not for screen dumps, where it falls back to normal. Case
    // does not matter, as "RAW" and "Html" show.
    EXPECT_EQ(mv_status.screen_dump_type, MV_CAPTURE_TYPE_NORMAL);
    EXPECT_EQ(mv_status.scrollback_save_type, MV_CAPTURE_TYPE_HTML);
    EXPECT_TRUE(mv_status.ansi_music);
    EXPECT_TRUE(mv_status.kermit_resend);       // anything but "false" holds
    EXPECT_FALSE(mv_status.zmodem_zchallenge);  // anything but "true" does not
    EXPECT_TRUE(mv_status.external_telnet);

    fixture.load_with("sounds = False\nansi_music = true\n");
    // Turning sounds off wins over ansi_music = true in the same file, and silences beeps as well.
    EXPECT_FALSE(mv_status.sound);
    EXPECT_FALSE(mv_status.beeps);
    EXPECT_FALSE(mv_status.ansi_music);
}

TEST(Options, KeepaliveEscapesGiveBytes) {
    // The expected side is a std::string because \x00 yields a real zero byte. In "ab\x0d\X0A" two
    // plain characters and two escapes make four bytes. An escape without hex digits stays as
    // typed, whereas "\q" keeps only the backslash.
    struct row {
        const char* text;
        std::string bytes;
    } rows[] = {
        {"\\x00", std::string(1, '\0')},
        {"ab\\x0d\\X0A", "ab\r\n"},
        {"\\xfF", "\xff"},
        {"\\\\", "\\"},
        {"\\xzz!", "\\xzz!"},
        {"a\\x4", "a"},  // an escape cut off by the end gives nothing
        {"\\q", "\\"},
    };
    for (const auto& [text, bytes] : rows) EXPECT_EQ(parse_keepalive_bytes(text), bytes) << text;
    // The result is cut to 128 bytes.
    EXPECT_EQ(parse_keepalive_bytes(std::string(200, 'k')), std::string(128, 'k'));

    options_home fixture;
    fixture.load_with("keepalive_bytes = \\x41\\x42\n");
    EXPECT_EQ(mv_status.keepalive_bytes, "AB");
    // A shorter value replaces the old one whole: "z", not "zB".
    fixture.load_with("keepalive_bytes = z\n");
    EXPECT_EQ(mv_status.keepalive_bytes, "z");
}

TEST(Options, AnOpenCaptureKeepsItsTypeWhenTheOptionsAreReadAgain) {
    options_home fixture;
    fixture.load_with("capture_type = ask\n");
    EXPECT_EQ(mv_status.capture_kind, MV_CAPTURE_TYPE_ASK);
    mv_status.capture_kind = MV_CAPTURE_TYPE_HTML;  // chosen when the capture was opened
    mv_status.capture = true;
    load_options();
    EXPECT_EQ(mv_status.capture_kind, MV_CAPTURE_TYPE_HTML);
    // Once the capture is closed, the same unchanged file decides the type again.
    mv_status.capture = false;
    load_options();
    EXPECT_EQ(mv_status.capture_kind, MV_CAPTURE_TYPE_ASK);
}

TEST(Options, SavedValuesReadBackAndAUsersFileIsNeverRewritten) {
    options_home fixture;
    load_options();
    // The leading blanks and equal sign are separators, as on a line of the file, and must not end
    // up in the saved value.
    set_option_value(MV_OPTION_HOST_USERNAME, " = sysop");
    ASSERT_TRUE(save_options(fixture.rc()));
    std::string saved = *read_file(fixture.rc());
    // A value that differs from its default is written as a live line, below a comment that names
    // the default.
    EXPECT_NE(saved.find("\n### Default value: guest\nhost_username = sysop\n\n\n"), std::string::npos);
    load_options();
    EXPECT_EQ(get_option(MV_OPTION_HOST_USERNAME), "sysop");
    EXPECT_EQ(*read_file(fixture.rc()), saved);
}

TEST(Options, AnUnwritableHomeIsReportedAndTheDefaultsHold) {
    options_home fixture(false);
    // An ordinary file in the way makes every creation beneath it fail, even for root, whom
    // permission bits would not stop.
    std::ofstream(fixture.home) << "a file where the home should be";
    load_options();
    const std::string home = fixture.home.string();
    EXPECT_NE(core_seen.notices.find("Could not create the directory " + home +
                                     "/mivro/prefs.  You may have to specify full paths\n"),
              std::string::npos);
    EXPECT_NE(core_seen.notices.find("Error saving default options to " + home +
                                     "/mivro/prefs/mivrorc.txt\n" + "Press any key to continue...\n"),
              std::string::npos);
    EXPECT_NE(core_seen.notices.find("Could not create the directory " + home + "/mivro/host.  Host mode"),
              std::string::npos);
    EXPECT_NE(core_seen.errors.find("Error writing to file"), std::string::npos);
    // Several failures are reported, yet the user is asked for a key only once.
    EXPECT_EQ(core_seen.key_waits, 1);
    EXPECT_EQ(get_option(MV_OPTION_WORKING_DIR), home + "/mivro");
    EXPECT_EQ(*read_file(fixture.home), "a file where the home should be");
}

TEST(Options, UnreadableFilesAreReportedAndSkipped) {
    options_home fixture;
    read_options_file(fixture.home / "missing");
    EXPECT_NE(core_seen.errors.find("Error opening file \"" + (fixture.home / "missing").string() +
                                    "\" for reading: No such file or directory"),
              std::string::npos);
}

TEST(Options, NumbersOutsideTheTableGiveEmptyTexts) {
    // Options are numbered from 1 to MV_OPTION_COUNT, so 0 and MV_OPTION_COUNT + 1 are the nearest
    // numbers outside.
    EXPECT_EQ(get_option(static_cast<option_type>(0)), "");
    EXPECT_EQ(get_option(static_cast<option_type>(MV_OPTION_COUNT + 1)), "");
    EXPECT_EQ(get_option_key(static_cast<option_type>(MV_OPTION_COUNT + 1)), "");
    EXPECT_EQ(get_option_key(MV_OPTION_MUSIC_ON_PAGE_SYSOP), "music_on_download_complete");
    EXPECT_EQ(get_option_key(MV_OPTION_80_COLUMNS), "80_columns");
}
