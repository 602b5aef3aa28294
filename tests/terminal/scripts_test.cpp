/*
 * Writes small Perl scripts to a scratch directory, runs them through the terminal's script engine
 * and checks what they send, what they hear and how they end. Tests that need no step in the
 * middle of a run use run_script; the others call script_start and then serve the script
 * themselves, mostly through serve_until. The engine's state is global (mv_status,
 * mv_program_state, the messages), so the fixture goes online afresh before each test and stops
 * the script and hangs up the child after it. Perl has to be on the PATH.
 */
#include "terminal/scripts.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/keys.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/screen.h"
#include "link/child.h"
#include "outside.h"
#include "script_support.h"
#include "support/scratch.h"
#include "ui/screen.h"

namespace {
struct Scripts : testing::Test {
    scratch_directory scripts;

    void SetUp() override {
        std::string why;
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the child.
        ASSERT_TRUE(go_online(scripts.path, why)) << why;
        // Set after go_online, which begins from a fresh status and would undo it.
        mv_status.emulation = MV_EMUL_XTERM_UTF8;
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion, so a script still sleeping is not carried
        // into the next test.
        script_stop();
        child_hang_up();
    }

    void write(const std::string& name, const std::string& perl) {
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before Perl opens it.
        std::ofstream(scripts.path / name) << perl;
    }
    // Serves the running script until `done` holds, at most ten seconds, handing it `screen` as it
    // makes room for it.
    template <typename Done>
    std::string serve_until(Done done, std::string* screen = nullptr) {
        std::string sent;
        std::array<std::uint8_t, 4096> received{}, queue{};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // `done` is asked before the first call, so a condition that already holds serves nothing.
        // At the deadline the text gathered so far is returned, and the caller's expectation fails
        // instead of the test hanging.
        while (!done(sent) && std::chrono::steady_clock::now() < deadline) {
            std::size_t n = screen ? std::min(screen->size(), received.size()) : 0;
            if (n) std::memcpy(received.data(), screen->data(), n);
            std::size_t remaining = n, queued = 0;
            script_process_data(std::span(received).first(n), remaining, queue, queued);
            // `remaining` goes in as the count offered and comes back as the count not taken. With
            // 4096 offered and 96 left, the first 4000 are erased and the 96 are offered again.
            if (screen) screen->erase(0, n - remaining);
            sent.append(reinterpret_cast<const char*>(queue.data()), queued);
            // Waits up to 20 ms for the script's pipes instead of spinning. The result of poll
            // does not matter, as the next pass serves the script either way.
            auto pipes = script_wait_descriptors();
            ::poll(pipes.data(), pipes.size(), 20);
        }
        return sent;
    }
};
}  // namespace

TEST_F(Scripts, WhatAScriptPrintsIsSentInTheEmulationsEncoding) {
    struct row {
        const char* what;
        emulation_type emulation;
        codepage_type codepage;
        std::string printed, sent;
    };
    // The same two UTF-8 bytes of an e acute become one byte in CP437, stay as they are in UTF-8,
    // and turn into a question mark where the character set lacks it. In the last row C3 is not
    // followed by a continuation byte, so it is dropped alone and the A survives.
    for (const auto& [what, emulation, codepage, printed, sent] : std::vector<row>{
             {"CP437 in ANSI", MV_EMUL_ANSI, MV_CODEPAGE_CP437, "\xC3\xA9", "\x82"},
             {"UTF-8 in X_UTF8", MV_EMUL_XTERM_UTF8, MV_CODEPAGE_DEC, "\xC3\xA9", "\xC3\xA9"},
             {"a question mark under DEC", MV_EMUL_VT100, MV_CODEPAGE_DEC, "\xC3\xA9", "?"},
             {"a malformed byte costs only itself", MV_EMUL_XTERM_UTF8, MV_CODEPAGE_DEC,
              "\xC3"
              "A\xFF"
              "B",
              "AB"},
         }) {
        mv_status.emulation = emulation;
        mv_status.codepage = codepage;
        // Each byte is spelled as a Perl escape, so the script itself is plain ASCII: C3 gives 12
        // and 3, hence \xc3.
        std::string hex;
        for (unsigned char byte : printed)
            hex += "\\x" + std::string(1, "0123456789abcdef"[byte >> 4]) +
                   std::string(1, "0123456789abcdef"[byte & 15]);
        write("print.pl", "binmode STDOUT; print \"" + hex + "\";\n");
        auto run = run_script("print.pl");
        EXPECT_TRUE(run.started) << what;
        EXPECT_EQ(run.sent, sent) << what;
    }
}

TEST_F(Scripts, TheScreenReachesTheScriptAsUtf8AndItsMessagesBecomeLines) {
    // Seven bytes are what the screen text comes to: abc, CR, LF and the two bytes of the accented
    // letter. A shorter delivery would leave the read waiting.
    write("echo.pl",
          "binmode STDIN; my $got = ''; read(STDIN, $got, 7);\n"
          "print STDERR unpack('H*', $got), \"\\r\\n\", \"two\\r\\n\", \"\\n\\n\";\n");
    auto run = run_script("echo.pl", "abc\r\n\xC3\xA9");
    EXPECT_EQ(run.status, 0);
    // The hex shows CR and LF arriving unchanged. In the other direction a message loses its line
    // end, and the empty lines make no message.
    EXPECT_EQ(script_messages(), (std::vector<std::wstring>{L"6162630d0ac3a9", L"two"}));
}

TEST_F(Scripts, AllAScriptPrintedIsSentAndItsOwnExitStatusKept) {
    struct row {
        const char* what;
        std::string perl;
        std::size_t sent;
        int status;
    };
    // The first row needs many passes, as 100000 bytes do not fit the queue. The second closes its
    // output 0.3 seconds early, so the end of output must not be taken for the end of the script.
    // 255 is Perl's status for a die with no other error code at hand.
    for (const auto& [what, perl, sent, status] : std::vector<row>{
             {"more than the queue holds, then an exit of 3", "print 'x' x 100000; exit 3;", 100000, 3},
             {"output closed a moment before the end",
              "print 'done'; close STDOUT; select(undef, undef, undef, 0.3); exit 0;", 4, 0},
             {"a script that dies", "print 'a'; die 'no more';", 1, 255},
         }) {
        write("end.pl", perl);
        auto run = run_script("end.pl");
        EXPECT_EQ(run.sent.size(), sent) << what;
        EXPECT_EQ(run.status, status) << what;
        EXPECT_FALSE(mv_status.script_running) << what;
    }
}

TEST_F(Scripts, AFloodOfMessagesKeepsOnlyTheLastFew) {
    // One line of two million characters and then 20000 short ones, so both the length of a
    // message and the number kept are put under pressure.
    write("flood.pl",
          "print STDERR 'x' x 2_000_000; print STDERR \"\\n\";\n"
          "print STDERR \"line $_\\n\" for 1 .. 20000;\n");
    auto run = run_script("flood.pl");
    EXPECT_EQ(run.status, 0);
    // Fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(script_messages().empty());
    EXPECT_LE(script_messages().size(), 100u);
    EXPECT_EQ(script_messages().back(), L"line 20000");
    for (const auto& message : script_messages()) EXPECT_LE(message.size(), 80u);
}

TEST_F(Scripts, AScriptThatCannotStartSaysWhy) {
    struct row {
        const char* what;
        std::string name, path, reason;
    };
    // This script exists, so the second row can fail only for want of perl.
    write("exists.pl", "exit 0;\n");
    const char* saved = std::getenv("PATH");
    // Copied, since the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    std::string old_path = saved ? saved : "";
    for (const auto& [what, name, path, reason] : std::vector<row>{
             {"no such script", "missing.pl", old_path, "No such file or directory"},
             {"no perl", "exists.pl", scripts.path.string(), "cannot run 'perl'"},
         }) {
        // Notices pile up across rows; clearing them lets the count below speak for this row
        // alone.
        notices.clear();
        ::setenv("PATH", path.c_str(), 1);
        EXPECT_FALSE(script_start(name)) << what;
        ::setenv("PATH", old_path.c_str(), 1);
        EXPECT_FALSE(mv_status.script_running) << what;
        EXPECT_EQ(mv_program_state, MV_STATE_CONSOLE) << what;
        ASSERT_EQ(notices.size(), 1u) << what;
        EXPECT_NE(notices[0].find(reason), std::string::npos) << notices[0];
    }
}

TEST_F(Scripts, WithNothingConnectedWhatAScriptPrintsGoesNowhere) {
    child_hang_up();
    mv_status.online = false;
    write("print.pl", "print 'typed into the void';\n");
    auto run = run_script("print.pl");
    // A normal exit shows that the output was still drained and the script not left blocked on it.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.sent, "");
}

TEST_F(Scripts, PausedTheScriptHearsNothingAndTheKeysGoToTheRemoteSide) {
    // Unbuffered output puts 'out' in the pipe before the message is printed. Once the message is
    // seen, an empty `sent` therefore means the output was held back, not that it had yet to come.
    write("slow.pl", "$| = 1; print 'out'; print STDERR \"printed\\n\"; sleep 30;\n");
    ASSERT_TRUE(script_start("slow.pl"));
    EXPECT_EQ(mv_program_state, MV_STATE_SCRIPT_EXECUTE);
    script_keyboard_handler('p', MV_KEY_FLAG_ALT);
    ASSERT_TRUE(mv_status.script_paused);
    // Its messages still come, but not its output, nor what the screen shows.
    std::string sent = serve_until([](const std::string&) { return !script_messages().empty(); });
    EXPECT_EQ(sent, "");
    show_received("shown while paused");
    EXPECT_EQ(script_input_waiting(), 0u);
    script_keyboard_handler('k', 0);
    script_keyboard_handler(27, 0);
    EXPECT_EQ(bytes_sent, (std::vector<std::string>{"k", "\033"}));
    EXPECT_TRUE(mv_status.script_running) << "ESC while paused is a key for the remote side";

    script_keyboard_handler('P', MV_KEY_FLAG_ALT);
    // What was held during the pause is delivered after it, not lost.
    EXPECT_EQ(serve_until([](const std::string& s) { return s == "out"; }), "out");
    script_keyboard_handler('`', 0);
    EXPECT_FALSE(mv_status.script_running);
    // The script was stopped by a key and did not end by itself, so -1 stands in place of an exit
    // status.
    EXPECT_EQ(script_exit_status(), -1);
    EXPECT_EQ(mv_program_state, MV_STATE_CONSOLE);
}

TEST_F(Scripts, WhatArrivesWaitsWhileTheScriptReadsNothingAndThenReachesItWhole) {
    auto flag = scripts.path / "read-now";
    // The script looks for the flag file every 10 ms and reads nothing before it appears; then it
    // reads up to the END line and reports how many bytes it got.
    write("late.pl",
          "binmode STDIN; $| = 1;\n"
          "select(undef, undef, undef, 0.01) until -e '" +
              flag.string() +
              "';\n"
              "my $all = ''; $all .= <STDIN> until $all =~ /END/;\n"
              "print 'got ', length($all);\n");
    ASSERT_TRUE(script_start("late.pl"));
    // Lines are shown until the script's pipe and buffer are full, however much its pipe holds.
    const std::string line = std::string(68, 'a') + "\r\n";
    std::string screen;
    std::size_t shown = 0;
    std::array<std::uint8_t, 4096> queue{};
    // The count only bounds the loop: 100000 lines of 70 bytes are 7 MB.
    for (int tries = 0; tries < 100000 && screen.empty(); ++tries) {
        std::string bytes = line;
        std::size_t remaining = bytes.size(), queued = 0;
        script_process_data({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}, remaining, queue,
                            queued);
        shown += bytes.size();
        // Keeps the tail that was refused. If 30 of 70 bytes are left over, it starts at byte 40.
        if (remaining > 0) screen = bytes.substr(bytes.size() - remaining);
    }
    ASSERT_FALSE(screen.empty()) << "what the script has no room for waits";
    EXPECT_TRUE(mv_status.script_output_full);
    // Goes behind the refused tail, so the script sees the bytes in the order they were shown.
    screen += "END\r\n";
    shown += 5;
    std::ofstream(flag) << "";
    std::string sent = serve_until([](const std::string&) { return !mv_status.script_running; }, &screen);
    // `shown` counts each line whole, its refused tail included, so an equal length means nothing
    // was lost or sent twice.
    EXPECT_EQ(sent, "got " + std::to_string(shown));
    EXPECT_EQ(script_exit_status(), 0);
}
