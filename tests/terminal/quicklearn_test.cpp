/*
 * Tests the recording of a console session as a Perl script of waitfor and sendkeys lines. The
 * fixture plays both ends: remote feeds bytes to the console as if received and keeps them in
 * transcript, while type posts keystrokes whose writes collect in the global bytes_sent. A
 * recording is started before this traffic and stopped before its script is read. The script's
 * text is compared, replayed against the transcript, or decoded by perl itself.
 */
#include "terminal/quicklearn.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <random>
#include <sstream>

#include "core/codepage.h"
#include "core/keys.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/screen.h"
#include "link/child.h"
#include "outside.h"
#include "platform/files.h"
#include "script_support.h"
#include "support/command.h"
#include "support/scratch.h"
#include "terminal/commands.h"
#include "terminal/keystrokes.h"
#include "ui/screen.h"

namespace {
struct QuickLearn : testing::Test {
    scratch_directory scripts;
    std::string transcript;  // every byte the remote side sent

    void SetUp() override {
        std::string why;
        ASSERT_TRUE(go_online(scripts.path, why)) << why;
    }
    // Runs after a failed SetUp too, and after tests that already stopped recording, so both calls
    // have to bear being made with nothing to end.
    void TearDown() override {
        stop_quicklearn();
        child_hang_up();
    }

    void remote(const std::string& bytes) {
        transcript += bytes;
        show_received(bytes);
    }
    // Types a line as keystrokes; the remote side echoes each key's bytes when `echo` is set.
    void type(std::u32string_view line, bool echo) {
        for (char32_t ch : line) {
            // One key can cause several writes, so the echo takes whatever was added since this
            // mark. The Return that ends the line is not echoed; a test sends the line break
            // itself through remote.
            std::size_t before = bytes_sent.size();
            post_keystroke(static_cast<int>(ch), 0);
            for (std::size_t i = before; echo && i < bytes_sent.size(); ++i) remote(bytes_sent[i]);
        }
        post_keystroke('\r', 0);
    }
    std::string sent() const {
        std::string all;
        for (const auto& write : bytes_sent) all += write;
        return all;
    }
    // Cuts out the recorded lines between header and trailer. If a marker is missing, the whole
    // text comes back, so a failed comparison prints it.
    std::string body() const {
        auto text = read_file(scripts.path / "login.pl").value_or("");
        auto start = text.find("# ---- Main loop below ----\n\n");
        // Searched from the end, so that recorded text resembling the trailer cannot cut the body
        // short.
        auto end = text.rfind("\n# * - * Mivro 1.0beta QuickLearn Script Generated");
        if (start == std::string::npos || end == std::string::npos) return "not a recorded script:\n" + text;
        // 29 is the length of the marker: 27 characters and two newlines.
        start += 29;
        return text.substr(start, end - start);
    }
};
}  // namespace

TEST_F(QuickLearn, RecordsEachLineSentAfterWhatTheRemoteSideShowedBeforeIt) {
    {
        // The older file can be read by all, so the mode check at the end shows that permissions
        // are narrowed even where a file already exists.
        std::ofstream old(scripts.path / "login.pl");
        old << "an older script, readable by all\n";
    }
    ::chmod((scripts.path / "login.pl").c_str(), 0644);
    mv_status.emulation = MV_EMUL_XTERM_UTF8;
    ASSERT_TRUE(start_quicklearn(scripts.path / "login.pl"));
    EXPECT_EQ(mv_status.doorway, MV_DOORWAY_OFF);
    remote("Welcome\r\nlogin: ");
    // The echo lands among what is shown, but the next waitfor comes only with the next line.
    type(U"ab", true);
    remote("\r\nPassword: ");
    type(U"p$", false);
    remote("\r\n$ ");
    post_keystroke('x', 0);  // not ended by Enter: only the prompt before it is kept
    stop_quicklearn();

    // Welcome is missing because only the last line shown before the keys counts, and the echoed
    // ab because Password: began a new line. The lone x is dropped.
    EXPECT_EQ(body(),
              "waitfor(\"login: \");\n"
              "sendkeys(\"ab\\r\");\n"
              "waitfor(\"Password: \");\n"
              "sendkeys(\"p\\$\\r\");\n"
              "waitfor(\"\\$ \");\n");
    struct stat info {};
    ASSERT_EQ(::stat((scripts.path / "login.pl").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the script holds a password";
}

TEST_F(QuickLearn, WritesWhatWasShownAndSentAsPerlStringsThatInterpolateNothing) {
    struct row {
        const char* what;
        std::string line, expected;
    };
    // Perl interpolates $ and @ in double quotes, so an unescaped @{[exit 7]} would run exit. Sent
    // bytes are decoded by the emulation's encoding first: C3 A9 in UTF-8 and 82 in CP437 both
    // come out as \x{e9}.
    for (const auto& [what, line, expected] : std::vector<row>{
             {"line ends", quicklearn_sendkeys_line("a\r\n", MV_EMUL_ANSI, MV_CODEPAGE_CP437),
              "sendkeys(\"a\\r\\x0A\");\n"},
             {"the ESC of an Alt key", quicklearn_sendkeys_line("\033x", MV_EMUL_ANSI, MV_CODEPAGE_CP437),
              "sendkeys(\"\\x1bx\");\n"},
             {"sigils, quotes and backslashes",
              quicklearn_sendkeys_line("$a@b\"c\\", MV_EMUL_ANSI, MV_CODEPAGE_CP437),
              "sendkeys(\"\\$a\\@b\\\"c\\\\\");\n"},
             {"UTF-8 as its characters",
              quicklearn_sendkeys_line("\xC3\xA9\xE4\xB8\xAD", MV_EMUL_XTERM_UTF8, MV_CODEPAGE_DEC),
              "sendkeys(\"\\x{e9}\\x{4e2d}\");\n"},
             {"a code page's byte as its character",
              quicklearn_sendkeys_line("\x82", MV_EMUL_ANSI, MV_CODEPAGE_CP437), "sendkeys(\"\\x{e9}\");\n"},
             {"shown text", quicklearn_waitfor_line(U"@{[exit 7]}\"$0\\ \u00e9\x7f"),
              "waitfor(\"\\@{[exit 7]}\\\"\\$0\\\\ \\x{e9}\\x7f\");\n"},
         })
        EXPECT_EQ(line, expected) << what;
}

// The remote side's prompts hold Perl that would end the script if it ran; the typed lines are longer
// than any ring and hold bytes above 127.
TEST_F(QuickLearn, ARecordedLoginReplaysTheVeryBytesSent) {
    struct row {
        const char* what;
        emulation_type emulation;
        codepage_type codepage;
        std::string password_prompt;
    };
    for (const auto& [what, emulation, codepage, password_prompt] : std::vector<row>{
             {"UTF-8", MV_EMUL_XTERM_UTF8, MV_CODEPAGE_DEC, "P\xC3\xA4ssw\xC3\xB6rd @{[exit 7]}\"$0\\: "},
             {"CP437", MV_EMUL_ANSI, MV_CODEPAGE_CP437, "P\x84ssw\x94rd @{[exit 7]}\"$0\\: "},
         }) {
        SCOPED_TRACE(what);
        mv_status.emulation = emulation;
        mv_status.codepage = codepage;
        // Both rounds share one fixture, so the second must not inherit the bytes or the
        // transcript of the first.
        bytes_sent.clear();
        transcript.clear();
        mv_program_state = MV_STATE_CONSOLE;
        ASSERT_TRUE(start_quicklearn(scripts.path / "login.pl"));
        remote("Welcome\r\nlogin: ");
        type(U"zo\u00eb", true);
        remote("\r\n" + password_prompt);
        type(U"open $esame@\"\\ and a good deal more than thirty-two bytes", false);
        remote("\r\nHello\r\n$ ");
        type(U"echo \u00e9t\u00e9 \x1b[A and \"$HOME\" @ARGV `id` are only text here", true);
        remote("\r\n$ ");
        stop_quicklearn();
        // Taken before the replay, and checked for length, so that two empty results cannot pass
        // as equal.
        std::string recorded = sent();
        ASSERT_GT(recorded.size(), 100u);

        auto run = run_script("login.pl", transcript);
        EXPECT_TRUE(run.started);
        // A status of 7 would mean that the Perl inside the prompt had run.
        EXPECT_EQ(run.status, 0) << body();
        EXPECT_EQ(run.sent, recorded) << body();
    }
}

TEST_F(QuickLearn, AScriptThatCannotBeMadeSaysWhyAndRecordsNothing) {
    EXPECT_FALSE(start_quicklearn(scripts.path / "no such directory" / "login.pl"));
    EXPECT_FALSE(mv_status.quicklearn);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Error opening file"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("No such file or directory"), std::string::npos) << notices[0];
}

TEST_F(QuickLearn, WhileRecordingEveryKeyButAltQGoesToTheRemoteSide) {
    ASSERT_TRUE(start_quicklearn(scripts.path / "login.pl"));
    console_quicklearn_keyboard_handler('z', MV_KEY_FLAG_ALT);
    console_quicklearn_keyboard_handler('X', MV_KEY_FLAG_ALT);
    EXPECT_EQ(bytes_sent, (std::vector<std::string>{"\033", "z", "\033", "X"}));
    EXPECT_EQ(mv_program_state, MV_STATE_CONSOLE);
    console_quicklearn_keyboard_handler('Q', MV_KEY_FLAG_ALT);
    EXPECT_FALSE(mv_status.quicklearn);
}

// Whatever the remote side shows and whatever is sent, perl reads back the very text from the lines.
TEST_F(QuickLearn, AnyTextComesBackFromItsPerlStringWhole) {
    std::mt19937 random(2026);
    auto any_char = [&]() -> char32_t {
        for (;;) {
            // About two draws in three stay below 0x100, where quotes, sigils and controls lie;
            // the rest span all of Unicode. NUL and the surrogates are drawn again, the latter
            // having no UTF-8 form.
            auto ch = static_cast<char32_t>(random() % 3 ? random() % 0x100 : random() % 0x110000);
            if (ch != 0 && (ch < 0xD800 || ch > 0xDFFF)) return ch;
        }
    };
    // Here waitfor and sendkeys just print their argument's UTF-8 bytes in hex, so a newline
    // inside the text cannot split an output line.
    std::string program =
        "use strict;\nuse utf8;\nbinmode STDOUT;\n"
        "sub waitfor { my $s = shift; utf8::encode($s); print unpack('H*', $s), \"\\n\"; }\n"
        "sub sendkeys { waitfor(@_); }\n";
    std::vector<std::string> expected;  // each line's text as UTF-8
    auto hex = [](const std::string& bytes) {
        std::string text;
        // The unsigned type matters: 0xC3 gives the digits c and 3, while a negative char would
        // index before the start of the digits.
        for (unsigned char byte : bytes)
            text += std::string(1, "0123456789abcdef"[byte >> 4]) + "0123456789abcdef"[byte & 15];
        return text;
    };
    for (int i = 0; i < 300; ++i) {
        std::u32string shown;
        std::string utf8_sent, cp437_sent, cp437_as_text;
        for (int n = 0; n < 32; ++n) shown += any_char();
        for (int n = 0; n < 40; ++n) {
            utf8_sent += utf8_encode(std::wstring(1, static_cast<wchar_t>(any_char())));
            auto byte = static_cast<std::uint8_t>(random() % 256);
            cp437_sent += static_cast<char>(byte);
            // Bytes below 0x80 are expected unchanged, controls included; a higher one is read
            // through the code page, so 0x82 is expected as C3 A9.
            cp437_as_text += byte < 0x80
                                 ? std::string(1, static_cast<char>(byte))
                                 : utf8_encode(std::wstring(1, codepage_char(MV_CODEPAGE_CP437, byte)));
        }
        std::wstring wide(shown.begin(), shown.end());
        // Each program line needs its expected text pushed in the same order, since the two are
        // matched by index: 300 rounds of three give 900.
        program += quicklearn_waitfor_line(shown);
        expected.push_back(hex(utf8_encode(wide)));
        program += quicklearn_sendkeys_line(utf8_sent, MV_EMUL_XTERM_UTF8, MV_CODEPAGE_DEC);
        expected.push_back(hex(utf8_sent));
        program += quicklearn_sendkeys_line(cp437_sent, MV_EMUL_ANSI, MV_CODEPAGE_CP437);
        expected.push_back(hex(cp437_as_text));
    }
    ASSERT_TRUE(replace_file(scripts.path / "strings.pl", program));
    auto run = run_command({"perl", "-w", (scripts.path / "strings.pl").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> lines;
    std::istringstream output(run.output);
    for (std::string line; std::getline(output, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), expected.size()) << run.output.substr(0, 2000);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
}

TEST_F(QuickLearn, AScriptThatCouldNotBeWrittenWholeIsReported) {
    ASSERT_TRUE(start_quicklearn(scripts.path / "login.pl"));
    // A file size limit stands in for a full disk: writes past it fail.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the process.
    // Only the soft limit drops, so it can be raised again without privileges.
    small.rlim_cur = 2048;
    ::setrlimit(RLIMIT_FSIZE, &small);
    remote("login: ");
    // 3000 characters exceed the 2048 bytes whatever the script's header takes. Recording stops
    // before the limit is lifted, so the last writes meet it too.
    type(std::u32string(3000, U'x'), false);
    stop_quicklearn();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("could not be written whole"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("File too large"), std::string::npos) << notices[0];
}
