// Host mode driven through the main loop by callers on a real TCP socket.
#include "host/host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/main_loop.h"
#include "core/keys.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "host/menus.h"
#include "host_fixture.h"
#include "link/connection.h"
#include "link/net.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "support/scratch.h"
#include "support/servers.h"
#include "terminal/transfer_window.h"
#include "transfer/transfer.h"

namespace {
// One caller: what it sends, and what it has heard since it last looked.
struct caller {
    // Owns the socket, so the end of a caller's scope closes it. The tests that drop a call rely
    // on this: they let the object go instead of sending goodbye.
    unique_fd fd;
    // Grows with every read and is cut by expect() up to the end of the text it found. What came
    // after that stays here for the next expect().
    std::string heard;

    // Connecting needs no pass of the main loop: the kernel completes it from the listening
    // socket's queue. A caller can therefore exist before the host has taken it, and the first
    // prompt comes only once passes run.
    explicit caller(int port) {
        fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    // MSG_NOSIGNAL turns a write to a closed call into a failed expectation here; without it
    // SIGPIPE would end the whole test program.
    void send(std::string_view bytes) {
        EXPECT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Takes what has arrived without waiting. The loop stops alike on an empty socket, on an error
    // and on the end of the stream, so it cannot tell whether the host hung up; closed_by_host()
    // does that.
    void drain() {
        char chunk[4096];
        for (ssize_t n; (n = ::recv(fd.get(), chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
            heard.append(chunk, n);
    }
    // Runs the main loop until the caller has heard `text`; gives everything heard up to its end and
    // forgets it. Fails after a few seconds of passes without it.
    std::string expect(std::string_view text) {
        return run_until_heard(heard, text, [this] { drain(); });
    }
    // True once the host has closed this caller's connection.
    bool closed_by_host() {
        // Only a recv() of 0, the orderly end of the stream, counts as closed. An empty socket
        // gives -1 and leads to another pass, up to 400. Text read on the way stays in `heard`, so
        // a test can look for the goodbye or the time-out notice afterwards.
        for (int pass = 0; pass < 400; ++pass) {
            data_handler();
            char chunk[4096];
            ssize_t n;
            while ((n = ::recv(fd.get(), chunk, sizeof chunk, MSG_DONTWAIT)) > 0) heard.append(chunk, n);
            if (n == 0) return true;
        }
        return false;
    }
    // The refusal of a login, and the prompt that comes once the host's wait is over (on a frozen
    // clock, moved past it).
    void refused() {
        // The order matters: the refusal must be heard before the clock moves, because the wait is
        // counted from it. The 1.5 seconds are the full wait, so the prompt is due at once
        // afterwards.
        expect("\r\nLogin incorrect\r\n");
        clock_advance(1'500'000);
        expect("\r\nlogin: ");
    }
    // Goes from the connection's first prompt to the main menu. `end` is what the caller's Enter
    // sends, a lone CR unless a test says otherwise.
    void log_in(std::string_view end = "\r") {
        expect("login: ");
        send("guest");
        send(end);
        expect("Password: ");
        send("sesame");
        send(end);
        expect(main_menu_prompt);
    }
};

// For checks that something does not happen, or happens within a few passes. expect() cannot serve
// there, since it needs a text to wait for.
void run_passes(int n) {
    for (int i = 0; i < n; ++i) data_handler();
}
}  // namespace

// Each line end goes through two refused logins, a good one and a goodbye. The clock is frozen so
// that refused() can step over the wait after each refusal.
TEST(Host, EveryLineEndEndsOneLineAndOnlyTheLoginAnswersBeforeThePassword) {
    if (!in_private_network()) return;
    host_fixture host;
    clock_freeze(clock_microseconds());
    // The CR NUL string is given its length, as a string made from the literal alone would stop at
    // the NUL and repeat the plain CR case.
    for (std::string end :
         {std::string("\r"), std::string("\r\n"), std::string("\r\0", 2), std::string("\n")}) {
        caller c(host.port);
        EXPECT_EQ(c.expect("login: "), "\r\nlogin: ");
        c.send("f\r");  // a menu key is no menu key here: it is a user name
        c.expect("Password: ");
        // An empty password for an unknown name is refused like a wrong one.
        c.send("\r");
        c.refused();
        c.send("guest");
        c.send(end);
        c.expect("Password: ");
        c.send("sesame2");  // longer than the password: compared whole
        c.send(end);
        c.refused();
        c.send("guest");
        c.send(end);
        EXPECT_NE(c.expect("Password: ").find("guest"), std::string::npos);  // the name is echoed
        c.send("sesame");
        c.send(end);
        // Holds everything heard since the password prompt, so the checks below cover the echo of
        // the password as well as the menu. The six letters of "sesame" must show as six X.
        std::string menu = c.expect(main_menu_prompt);
        EXPECT_NE(menu.find("XXXXXX"), std::string::npos);
        EXPECT_EQ(menu.find("sesame"), std::string::npos);
        // After "sesame\r\n" the LF must not count as a line of its own; nor may the LF after
        // "guest\r\n", which would be an empty password and bring a refusal.
        EXPECT_EQ(menu.find("Login incorrect"), std::string::npos) << "the line end counted twice";
        // The capital shows that menu keys work in either case; the host echoes it as typed before
        // the goodbye.
        c.send("G");
        EXPECT_TRUE(c.closed_by_host()) << "goodbye left the call open";
        EXPECT_NE(c.heard.find("G\r\nGoodbye!"), std::string::npos) << c.heard;
    }
    clock_thaw();
}

TEST(Host, AfterAnIncorrectLoginTheHostWaitsBeforeItAsksAgainAndDropsWhatIsTypedMeanwhile) {
    if (!in_private_network()) return;
    host_fixture host;
    logged_session log;
    std::setlocale(LC_ALL, "C.UTF-8");  // as the program runs, where a C1 control is a character
    clock_freeze(clock_microseconds());
    // Gives the host 20 passes to say something. With the clock frozen these passes use up none of
    // the wait.
    auto nothing_more_heard = [](caller& c) {
        run_passes(20);
        c.drain();
        return c.heard.empty();
    };
    {
        // This scope ends right after a second refusal, at the same frozen moment. The next caller
        // therefore meets the whole of that wait.
        caller guesser(host.port);
        guesser.expect("login: ");
        guesser.send("guest\rwrong\r");
        guesser.expect("\r\nLogin incorrect\r\n");
        // The flood ends in a correct login. Had any of it been kept, the host would answer with
        // more refusals or with the menu, and not with a bare prompt.
        guesser.send(std::string(500, '\r') + "guest\rsesame\r");  // typed during the wait
        EXPECT_TRUE(nothing_more_heard(guesser)) << guesser.heard;
        // Pins the length of the wait: silence at 1.4 seconds, and the prompt 0.1 seconds later,
        // at 1.5.
        clock_advance(1'400'000);
        EXPECT_TRUE(nothing_more_heard(guesser)) << guesser.heard;
        clock_advance(100'000);
        EXPECT_EQ(guesser.expect("login: "), "\r\nlogin: ") << "what was typed in the wait was taken";
        // The name is sent with U+009B and ESC in it, and the log must show "gu[2Jest": the two
        // controls go, the printable rest stays. The literal is split before "est" because "e" is
        // a hexadecimal digit and would be read as part of \x1B.
        guesser.send(
            "gu\xC2\x9B[2J\x1B"
            "est\rnot it\r");  // control characters, C1 among them, are dropped
        guesser.expect("\r\nLogin incorrect\r\n");
    }
    // Calling again at once does not cut the wait short.
    caller again(host.port);
    // The connection stands already, so the silence checked next is the host holding back its
    // prompt.
    run_passes(20);
    again.drain();
    EXPECT_EQ(again.heard.find("login: "), std::string::npos) << again.heard;
    clock_advance(1'500'000);
    again.expect("login: ");
    again.send("guest\rsesame\r");
    again.expect(main_menu_prompt);
    clock_thaw();
    std::string text = log.text();
    // Two refusals were provoked, "wrong" and "not it". A higher count would mean that lines typed
    // during the wait had been judged as logins.
    std::size_t refusals = 0;
    for (std::size_t at = 0; (at = text.find("INCORRECT LOGIN", at)) != std::string::npos; ++at) ++refusals;
    EXPECT_EQ(refusals, 2u) << text;
    EXPECT_NE(text.find("INCORRECT LOGIN, username gu[2Jest\n"), std::string::npos) << text;
    // The locale belongs to the whole process, so the "C" locale a program starts with is put back
    // for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

TEST(Host, ACallerWhoDropsAnywhereLeavesTheHostForTheNextCall) {
    if (!in_private_network()) return;
    // One host serves all the drop points in turn, so whatever a dropped call left behind would
    // show in the next one.
    host_fixture host;
    { std::ofstream(host.directory.path / "file.bin") << std::string(100'000, 'x'); }
    // `reach` is a plain function pointer, which the lambdas in the table convert to because they
    // capture nothing. It brings a fresh caller to the place where the line is to break.
    struct drop_point {
        const char* where;
        void (*reach)(caller& c);
    };
    const drop_point points[] = {
        {"at the login prompt", [](caller& c) { c.expect("login: "); }},
        {"typing the password",
         [](caller& c) {
             c.expect("login: ");
             // The name is complete and the password is left unfinished, "ses" without an Enter.
             // The next caller's login would fail if those letters were kept.
             c.send("guest\rses");
             c.expect("Password: ");
         }},
        {"in the main menu", [](caller& c) { c.log_in(); }},
        {"writing a message",
         [](caller& c) {
             c.log_in();
             c.send("e");
             c.expect("From: ");
             // Answers From and To and gives one line of text, but not the closing "." that would
             // lead on to saving.
             c.send("Half\rAll\rnever saved\r");
             c.expect("never saved");
         }},
        {"asked for a file name",
         [](caller& c) {
             c.log_in();
             c.send("dz");
             c.expect("Enter filename to download: ");
         }},
        {"paging the sysop",
         [](caller& c) {
             c.log_in();
             c.send("p");
             c.expect("Paging sysop");
         }},
        {"chatting",
         [](caller& c) {
             c.log_in();
             // Alt+C is the sysop's key, so it goes in through the host's keyboard handler and not
             // over the call.
             host_keyboard_handler('c', MV_KEY_FLAG_ALT);
             c.expect("Entering Chat");
             c.send("half a li");
             c.expect("half a li");
         }},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.where);
        {
            // The socket closes at the end of this scope, and no pass runs before the next caller
            // connects. The host thus finds the old call's end and the new call waiting together.
            caller dropped(host.port);
            point.reach(dropped);
        }
        caller next(host.port);
        next.log_in();
        EXPECT_EQ(mv_program_state, MV_STATE_HOST);
        next.send("r");
        // The message begun by the dropped caller must not turn up in the list.
        EXPECT_NE(next.expect("Your choice?  ").find("No messages."), std::string::npos);
        next.send("q");
        next.expect(main_menu_prompt);
        next.send("g");
        EXPECT_TRUE(next.closed_by_host());
    }
    // Checked after all the points: not even an empty message file may have been made.
    EXPECT_FALSE(std::filesystem::exists(host.directory.path / "messages.txt"));
}

TEST(Host, ACallerWhoSaysNothingOrBabblesIsHungUpWhenTheLoginTimeIsUp) {
    if (!in_private_network()) return;
    host_fixture host;
    clock_freeze(clock_microseconds());
    std::string noise;
    // 7919 is odd, so any 256 bytes in a row hold every byte value once. The noise therefore has
    // line ends, controls and telnet's 0xFF in it, starting with 13, a CR.
    for (int i = 0; i < 3000; ++i) noise.push_back(static_cast<char>((i * 7919 + 13) % 256));
    for (bool babbling : {false, true}) {
        SCOPED_TRACE(babbling ? "babbling" : "silent");
        caller c(host.port);
        c.expect("login: ");
        // 17 steps of 7 seconds make 119, and the further second below makes 120, where the login
        // time ends. Noise must not extend it: the babbling caller gets the same limit as the
        // silent one.
        for (int step = 0; step < 17; ++step) {  // 119 seconds
            // Takes 150 new bytes per step. The last piece starts at 2400 and ends at 2550, inside
            // the 3000 made above.
            if (babbling) c.send(noise.substr(step * 150, 150));
            clock_advance(7'000'000);
            run_passes(2);
        }
        EXPECT_TRUE(host_online()) << "hung up before the login time was up";
        clock_advance(1'000'000);
        EXPECT_TRUE(c.closed_by_host());
        EXPECT_NE(c.heard.find("Login timed out."), std::string::npos);
    }
    // The sysop's hang-up ends a call at once, although the caller keeps its end open.
    caller babbler(host.port);
    babbler.expect("login: ");
    babbler.send(noise);
    run_passes(20);
    // Closing must not depend on the caller, whose socket stays open and whose noise may still be
    // arriving.
    host_keyboard_handler('h', MV_KEY_FLAG_ALT);
    EXPECT_TRUE(babbler.closed_by_host());
    clock_advance(1'500'000);  // past the wait that the babbler's refused lines began
    // Once logged in, a caller who goes quiet is hung up after idle_timeout.
    mv_status.idle_timeout = 300;
    caller quiet(host.port);
    quiet.log_in();
    clock_advance(299'000'000);
    run_passes(2);
    EXPECT_TRUE(host_online());
    clock_advance(2'000'000);
    EXPECT_TRUE(quiet.closed_by_host());
    clock_thaw();
    // The idle limit is still set here. A new call must start its own quiet time and not inherit
    // that of the call just ended.
    caller next(host.port);
    next.log_in();
    EXPECT_TRUE(host_online());
}

// A caller on a small receive buffer that sends as fast as the host reads and never reads itself.
struct flooding_caller {
    // Non-blocking, so that a send the host leaves no room for fails at once and can be counted. A
    // blocking one would stop the test, which also has to run the host's passes.
    unique_fd fd;
    std::string flood;

    flooding_caller(int port, std::string_view request) {
        fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        // Set before connecting, so that the small receive buffer limits the TCP window from the
        // start. The host's answers then back up soon.
        int small = 4096;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        while (flood.size() < 4096) flood += request;
    }
    // Runs passes of the host while sending, until the host has taken nothing for 10 passes in a row:
    // false when it never stops reading. The host's end of the call gets small buffers too, so that
    // the system does not hold megabytes first.
    bool flood_until_refused() {
        // The host's descriptor exists only once it has taken the call, so its buffers are shrunk
        // in the first pass that finds one, and only once.
        bool small_buffer = false;
        for (int pass = 0, refused = 0; pass < 5000; ++pass) {
            if (!small_buffer && mv_child_tty_fd >= 0) {
                int small = 4096;
                ::setsockopt(mv_child_tty_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
                ::setsockopt(mv_child_tty_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                small_buffer = true;
            }
            ssize_t n = ::send(fd.get(), flood.data(), flood.size(), MSG_NOSIGNAL);
            // Any bytes taken, even part of the flood, start the count anew; the next send begins
            // at the head of `flood` again. One failed send proves little, as the host may just
            // not have read yet, so 10 in a row are needed, with a pass of the host between them.
            refused = n > 0 ? 0 : refused + 1;
            if (refused == 10) return true;
            data_handler();
        }
        return false;
    }
    // True once the host has let the call go: the caller's end sees it closed or reset.
    bool dropped() {
        // Polls without waiting, so false means that the unread answers ran out and no end was
        // behind them. A closed or reset connection also wakes the poll, and recv() then gives 0
        // or -1.
        pollfd ready{fd.get(), POLLIN, 0};
        while (::poll(&ready, 1, 0) == 1) {
            // Unread answers come first; the test reads them only now, to find the end behind them.
            char chunk[65536];
            if (::recv(fd.get(), chunk, sizeof chunk, 0) <= 0) return true;
        }
        return false;
    }
};

TEST(Host, ACallerWhoFloodsAndNeverReadsCannotHoldTheHost) {
    if (!in_private_network()) return;
    // There is no line end in it, so the flood stays at the login prompt and does not set off the
    // wait that follows a refused login.
    const std::string echoes = "x\b";  // each key is echoed back
    // A complete telnet sub-negotiation of six bytes. Here the unread output is the host's
    // protocol answers and not an echo, which is a separate way to fill its buffers.
    const std::string terminal_type_requests = "\xff\xfa\x18\x01\xff\xf0";
    struct row {
        host_type type;
        // A reference is enough, as both strings outlive the loop over the rows.
        const std::string& request;
    };
    for (const auto& [type, request] :
         {row{MV_HOST_MODE_SOCKET, echoes}, row{MV_HOST_MODE_TELNETD, terminal_type_requests},
          row{MV_HOST_MODE_TELNETD, echoes}}) {
        SCOPED_TRACE(type);
        host_fixture host(type);
        // With the clock standing still the login time cannot run out during the flood, so it is
        // the ending under test that closes the call.
        clock_freeze(clock_microseconds());
        for (const auto& [how, end] : call_endings) {
            SCOPED_TRACE(how);
            flooding_caller flooder(host.port, request);
            // The host stops reading a caller who does not read, and so stops answering it.
            EXPECT_TRUE(flooder.flood_until_refused());
            // Without a live call the checks after end() would pass and prove nothing.
            ASSERT_TRUE(host_online());
            end();
            // Five passes must do. The host has output that this caller will not take, and waiting
            // for it to go out would hold the line.
            run_passes(5);
            EXPECT_FALSE(host_online());
            EXPECT_TRUE(flooder.dropped());
            // Clears the idle limit between rounds, so that one set by an ending cannot close the
            // next flooder's call.
            mv_status.idle_timeout = 0;
        }
    }
    clock_thaw();
}

TEST(Host, AChatLeavesNothingHalfDone) {
    if (!in_private_network()) return;
    host_fixture host;
    clock_freeze(clock_microseconds());
    { std::ofstream(host.directory.path / "readme.txt") << "hello\n"; }
    // Each row names a place to interrupt. The sysop opens a chat there, the caller types an
    // unfinished line, the chat is closed, and `after` checks that neither the interrupted work
    // nor the chat line is still in effect.
    struct chat_point {
        const char* where;
        void (*reach)(caller& c);   // up to where the sysop opens the chat
        const char* typed_in_chat;  // by the caller, its line left unfinished
        void (*after)(caller& c);   // what the caller sees when it goes on from the main menu
    };
    const chat_point points[] = {
        {"in the login", [](caller& c) { c.expect("login: "); }, "r",
         [](caller& c) {
             c.expect("login: ");
             // The chat line was also "r". The name must be asked for afresh, and the key must not
             // open the message reader before a login.
             c.send("r\r");  // a user name, not a menu key
             c.expect("Password: ");
             c.send("sesame\r");
             c.refused();
         }},
        {"writing a message",
         [](caller& c) {
             c.log_in();
             c.send("e");
             c.expect("From: ");
             c.send("Fred\rGina\rbody one\r");
             c.expect("body one");
         },
         "body tw",
         [](caller& c) {
             c.expect(main_menu_prompt);
             c.send("e");
             // The whole heading is expected, down to "From: ", which shows that the entry begins
             // anew and does not go on with the body of the message that was interrupted.
             c.expect("Enter New Message\r\n\r\n-----------------\r\n\r\nFrom: ");
             c.send("Hal\rIvy\rbody two\r.\r");
             c.expect("Your choice?  ");
             c.send("s");
             c.expect(main_menu_prompt);
             std::string dashes(40, '-');
             // The file holds Hal's message alone: neither "body one", typed before the chat, nor
             // "body tw", typed in it, was saved. The layout is a "." line, the two names, 40
             // dashes, the text and 40 dashes.
             EXPECT_EQ(read_lines(messages_path()).value_or(std::vector<std::string>{}),
                       (std::vector<std::string>{".", "From: Hal", "To:   Ivy", dashes, "body two", dashes}));
         }},
        {"asked for a file to download",
         [](caller& c) {
             c.log_in();
             c.send("dx");
             c.expect("Enter filename to download: ");
         },
         "readme.txt",
         [](caller& c) {
             c.expect(main_menu_prompt);
             c.send("dx");
             c.expect("Enter filename to download: ");
             EXPECT_EQ(mv_program_state, MV_STATE_HOST) << "a download started without its name";
             // An empty name tells the two cases apart. If "readme.txt" from the chat were still
             // in the input, this Enter would start a download; as it is, the host answers that
             // there is no such file.
             c.send("\r");
             c.expect("File does not exist.");
             c.send("q");
         }},
        {"asked whether to resume an upload",
         [](caller& c) {
             c.log_in();
             c.send("uz");
             c.expect("Enter filename to upload: ");
             c.send("readme.txt\r");
             // The question comes because readme.txt exists already. The "y" typed in the chat
             // would be a yes to it, so it must not count as the answer.
             c.expect("resume? ");
         },
         "y",
         [](caller& c) {
             c.expect(main_menu_prompt);
             c.send("uz");
             c.expect("Enter filename to upload: ");
             EXPECT_EQ(mv_program_state, MV_STATE_HOST) << "an upload started without its name";
             c.send("\r");
             c.expect("Your choice?  ");
             c.send("q");
         }},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.where);
        // Removes what an earlier row saved, so that a row's check of the file sees its own
        // messages only. A missing file is no error here.
        std::filesystem::remove(messages_path());
        caller c(host.port);
        point.reach(c);
        host_keyboard_handler('c', MV_KEY_FLAG_ALT);
        c.expect("Entering Chat");
        c.send(point.typed_in_chat);
        // Waiting for the echo makes sure that the host has read the unfinished line while the
        // chat is still open. Otherwise it could arrive after the chat as ordinary menu keys.
        c.expect(point.typed_in_chat);
        // Opened with a small c and closed with a capital one: Alt+C works as a toggle in either
        // case.
        host_keyboard_handler('C', MV_KEY_FLAG_ALT);
        c.expect("Leaving Chat");
        point.after(c);
        // The rows end in different menus, so the sysop's hang-up is used, which works from any of
        // them.
        host_keyboard_handler('h', MV_KEY_FLAG_ALT);
        EXPECT_TRUE(c.closed_by_host());
    }
    clock_thaw();
}

TEST(Host, ACallLogsItsOwnTimeOnline) {
    if (!in_private_network()) return;
    host_fixture host;
    logged_session log;
    clock_freeze(clock_microseconds());
    for (bool by_host : {true, false}) {
        SCOPED_TRACE(by_host ? "goodbye" : "the caller hangs up");
        caller c(host.port);
        c.log_in();
        // The login took no time on the frozen clock, so the call lasts 65 seconds, logged as
        // 00:01:05. The second call must show the same, and not the sum of both.
        clock_advance(65'000'000);
        if (by_host) {
            c.send("g");
            EXPECT_TRUE(c.closed_by_host());
        } else {
            // Closes the caller's end without a goodbye; the host has to find that out by reading.
            c.fd.reset();
            run_passes(10);
            EXPECT_FALSE(host_online());
        }
    }
    clock_thaw();
    std::string text = log.text();
    std::size_t times = 0;
    // The sought text is 38 characters long, so the time starts at `at` + 38 and fills 9
    // characters with its line end.
    for (std::size_t at = 0;
         (at = text.find("CONNECTION CLOSED. Total time online: ", at)) != std::string::npos; ++at, ++times)
        EXPECT_EQ(text.substr(at + 38, 9), "00:01:05\n") << text;
    EXPECT_EQ(times, 2u) << text;
    // Whoever hangs up, the end of the call is logged before the wait for the next one.
    std::vector<std::string> lines;
    // Keeps only lines that open with "[" and cuts their 22-character prefix, so that lines logged
    // at different times can be compared by their text.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        if (text[at] == '[') lines.push_back(text.substr(at + 22, end - at - 22));
    const std::vector<std::string> hang_up = {"Connection closed.",
                                              "CONNECTION CLOSED. Total time online: 00:01:05",
                                              "Host mode waiting for next call..."};
    // The three lines must follow one another directly, as std::search matches an unbroken run.
    // Two matches are wanted, one for each way of hanging up.
    std::size_t in_order = 0;
    for (auto it = lines.begin();
         (it = std::search(it, lines.end(), hang_up.begin(), hang_up.end())) != lines.end(); ++it)
        ++in_order;
    EXPECT_EQ(in_order, 2u) << text;
}

TEST(Host, MessagesAreWrittenReadAndKilledWithoutSplittingOrLosingThePlace) {
    if (!in_private_network()) return;
    host_fixture host;
    caller c(host.port);
    c.log_in();
    c.send("e");
    c.expect("From: ");
    c.send("Sys\xC2\x9Bop\r");  // a C1 control is dropped like the others, never stored nor echoed
    c.expect("To: ");
    c.send("All\r");
    c.expect("finish this message.\r\n");
    // The text is sent with two controls in it, then two lines that begin with dots, then the lone
    // "." that ends the message. The literal is split because the "2" would be read as part of
    // \x9B.
    c.send(
        "Hel\x01l\xC2\x9B"
        "2Jo\r .\r..x\r.\r");
    EXPECT_EQ(c.expect("Your choice?  ").find("\xC2\x9B"), std::string::npos);
    c.send("s");
    c.expect(main_menu_prompt);
    auto lines = read_lines(messages_path());
    ASSERT_TRUE(lines);
    std::string dashes(40, '-');
    std::vector<std::string> expected = {".",       "From: Sysop", "To:   All", dashes,
                                         "Hell2Jo", " ..",         "...x",      dashes};
    // A lone "." starts a message in the file, so a line whose first character after any blanks is
    // a dot is stored with one dot more: " ." becomes " .." and "..x" becomes "...x".
    EXPECT_EQ(*lines, expected);

    c.send("r");
    // Reading takes the extra dot off again, and the leading blanks too: " .." is shown as "." and
    // "...x" as "..x".
    std::string shown = c.expect("Your choice?  ");
    EXPECT_NE(shown.find("Message #1 of 1\r\nFrom: Sysop\r\nTo:   All\r\n" + dashes +
                         "\r\nHell2Jo\r\n.\r\n..x\r\n"),
              std::string::npos)
        << shown;
    // Kills the only message, which leaves the reader without a current one. Asking for the next
    // message must then give the same answer.
    c.send("k");
    EXPECT_NE(c.expect("Your choice?  ").find("No messages."), std::string::npos);
    c.send("n");
    EXPECT_NE(c.expect("Your choice?  ").find("No messages."), std::string::npos);
    // The file stays, but empty. The fallback "?" makes a file that is missing or unreadable fail
    // the check.
    EXPECT_EQ(read_file(messages_path()).value_or("?"), "");
}

TEST(Host, FilesListAndTransfersReachOnlyPlainFilesOfTheHostDirectory) {
    if (!in_private_network()) return;
    host_fixture host;
    std::filesystem::path dir = host.directory.path;
    { std::ofstream(dir / "readme.txt") << "hello\n"; }
    { std::ofstream(dir / ".hidden") << "x"; }
    { std::ofstream(dir / "messages.txt") << ".\nm\n"; }
    // The two links test both ways past a plain file: "root" leads out of the directory, "alias"
    // to a file inside it. Both are listed, yet neither can be fetched below.
    std::filesystem::create_directory_symlink("/", dir / "root");
    std::filesystem::create_symlink("readme.txt", dir / "alias");
    std::filesystem::create_directory(dir / "sub");
    using std::filesystem::perms;
    // The modes are set outright because those given at creation depend on the umask of whoever
    // runs the test.
    std::filesystem::permissions(
        dir / "readme.txt", perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    std::filesystem::permissions(dir / "sub", perms::owner_all | perms::group_read | perms::group_exec |
                                                  perms::others_read | perms::others_exec);
    caller c(host.port);
    c.log_in();
    c.send("f");
    std::string list = c.expect(main_menu_prompt);
    // Name, size (a link's is what it names) or <dir>, and the entry's own mode in the ls form.
    auto line_of = [&list](const std::string& name) {
        // The blank after the name keeps a longer name with the same beginning from matching. The
        // result starts behind the CR LF and stops before the next one; it is empty when the name
        // is not listed.
        std::size_t at = list.find("\r\n " + name + " ");
        return at == std::string::npos ? "" : list.substr(at + 2, list.find("\r\n", at + 2) - at - 2);
    };
    for (const auto& [name, size, mode] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"readme.txt", "           6", "-rw-r--r--"},
             {"alias", "           6", "lrwxrwxrwx"},
             {"root", "       <dir>", "lrwxrwxrwx"},
             {"sub", "       <dir>", "drwxr-xr-x"},
         }) {
        std::string line = line_of(name);
        // The 44 characters are a blank, the name padded to 30, a blank, and a size field of 12.
        // For "alias" the size is 6, the length of "hello\n" in the file it names.
        EXPECT_EQ(line.substr(0, 44), " " + name + std::string(30 - name.size(), ' ') + " " + size) << list;
        EXPECT_TRUE(line.ends_with(" " + mode)) << line;
    }
    EXPECT_EQ(list.find("hidden"), std::string::npos);
    EXPECT_EQ(list.find("messages.txt"), std::string::npos);

    c.send("d");
    c.expect("Your choice?  ");
    // A path, links, directories and a missing name all get the same answer, so the reply does not
    // tell a caller what exists.
    for (std::string_view name : {"../etc/passwd", "root", "alias", "sub", "..", "missing"}) {
        c.send("x");
        c.expect("Enter filename to download: ");
        c.send(name);
        c.send("\r");
        EXPECT_NE(c.expect("Your choice?  ").find("File does not exist."), std::string::npos) << name;
    }
    c.send("q");
    c.expect(main_menu_prompt);
    c.send("u");
    c.expect("Your choice?  ");
    // messages.txt is the host's own file and "a/b" holds a path. Both are refused when the name
    // is given, before a transfer begins.
    for (std::string_view name : {"messages.txt", "a/b"}) {
        c.send("z");
        c.expect("Enter filename to upload: ");
        c.send(name);
        c.send("\r");
        EXPECT_NE(c.expect("Your choice?  ").find("Host mode error checking for file."), std::string::npos)
            << name;
    }
    // readme.txt exists, so this upload would have to resume it. The same name with the "z"
    // protocol brings a question instead, as the chat test shows.
    c.send("x");
    c.expect("Enter filename to upload: ");
    c.send("readme.txt\r");
    EXPECT_NE(c.expect("Your choice?  ").find("cannot resume with this protocol"), std::string::npos);
    EXPECT_EQ(mv_program_state, MV_STATE_HOST);
}

TEST(Host, WhatFollowsTheKeyThatStartsATransferIsTheTransfers) {
    if (!in_private_network()) return;
    host_fixture host;
    caller c(host.port);
    c.log_in();
    c.send("u");
    c.expect("Your choice?  ");
    c.send("z");
    c.expect("Enter filename to upload: ");
    // The caller's program may start in the same packet as the name: nothing after it is a key.
    c.send("new.bin\rzx\r");
    // Enough passes for the host to read the whole packet. If it went on reading keys, the "z"
    // would bring the question for a file name a second time.
    run_passes(10);
    c.drain();
    EXPECT_EQ(c.heard.find("Enter filename to upload: "), std::string::npos) << c.heard;
    EXPECT_EQ(mv_program_state, MV_STATE_DOWNLOAD);
    EXPECT_EQ(mv_saved_state, MV_STATE_HOST) << "the transfer ends back in host mode";
    // Stops the transfer, so that the fixture is not taken down with one still running.
    cancel_file_transfer();
}

namespace {
// A receiver of lrzsz on the caller's end of the call, as the caller's terminal runs it, in `directory`.
struct caller_receiver {
    // -1 means that there is no child to wait for: the fork failed, or ended() has reaped it
    // already.
    pid_t pid = -1;
    // The child gets the call as its standard input and output. The caller's socket is
    // close-on-exec, but copies made by dup2() are not, so they last into the program. If that
    // cannot start, _exit() leaves without running the test program's own exit handlers.
    caller_receiver(int call, const char* program, const std::filesystem::path& directory) {
        pid = ::fork();
        if (pid == 0) {
            ::dup2(call, 0);
            ::dup2(call, 1);
            if (::chdir(directory.c_str()) == 0)
                ::execlp(program, program, "-q", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Does not block, so the test can go on running the host between looks. The pid is forgotten
    // once reaped, because the system may give that number to another process and the destructor
    // sends a kill to it.
    bool ended() {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
        return pid < 0;
    }
    // Reached with a live child when a test gives up early; the child is killed and then waited
    // for, so no zombie remains.
    ~caller_receiver() {
        if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    }
};

// One pass of the main loop with the transfer window's refresh, which ends its stay.
void pass_with_window() {
    if (mv_program_state != MV_STATE_HOST) protocol_transfer_refresh();
    data_handler();
}
}  // namespace

TEST(Host, AfterATransferTypeAheadIsDroppedAndTheCallersEnterSoonGetsTheMenuAgain) {
    if (!in_private_network()) return;
    host_fixture host;
    { std::ofstream(host.directory.path / "a.bin") << std::string(5000, 'a'); }
    caller c(host.port);
    c.log_in();

    // Cancelled by the sysop, who typed the name too, with keys typed ahead that would start the next
    // upload.
    c.send("ux");
    c.expect("Enter filename to upload: ");
    // The sysop's keys go into the same prompt as the caller's, so a name may come from either
    // side.
    for (char key : std::string("new.bin\r")) host_keyboard_handler(key, 0);
    run_passes(5);
    ASSERT_EQ(mv_program_state, MV_STATE_DOWNLOAD);
    clock_freeze(clock_microseconds());
    // No pass runs between this send and the cancel, so the host first meets these keys when the
    // transfer is already over. Taken as menu keys, they would ask for a name and start an upload
    // of next.bin.
    c.send("x\rnext.bin\r");  // typed during the transfer, read after the cancel
    cancel_file_transfer();
    // Moves the clock by 0.1 seconds a pass, at most 10 seconds in all, so that the window's stay
    // ends without real waiting.
    for (int i = 0; i < 100 && mv_program_state != MV_STATE_HOST; ++i) {
        clock_advance(100'000);
        pass_with_window();
    }
    ASSERT_EQ(mv_program_state, MV_STATE_HOST);
    run_passes(5);
    c.drain();
    EXPECT_EQ(c.heard.find("Enter filename"), std::string::npos)
        << "type-ahead undid the cancel: " << c.heard;
    // Typing that comes right after a transfer is dropped; half a second later the caller's Enter
    // counts again.
    clock_advance(500'000);
    // Forgets what was heard so far, so that "Upload File" below can only come from the menu drawn
    // anew.
    c.heard.clear();
    c.send("\r");
    c.expect("Upload File");

    // Finished with the real receiver: its Enter, typed once it has ended, gets the menu without a wait
    // for the window.
    scratch_directory received;
    c.send("q");
    c.expect(main_menu_prompt);
    c.send("dz");
    c.expect("Enter filename to download: ");
    // The receiver is a real program that keeps real time, so the clock has to run while the host
    // talks to it.
    clock_thaw();
    c.send("a.bin\r");
    {
        // Shares the caller's socket with the test. The loop below therefore must not drain the
        // caller, which would take bytes of the file away from the receiver.
        caller_receiver rz(c.fd.get(), "rz", received.path);
        for (int i = 0; i < 3000 && !rz.ended(); ++i) pass_with_window();
        ASSERT_TRUE(rz.ended()) << "rz did not end";
    }
    EXPECT_EQ(contents(received.path / "a.bin"), std::string(5000, 'a'));
    clock_freeze(clock_microseconds());
    // The clock stands still during these passes, so the window has to close because the transfer
    // is finished and not because time went by.
    for (int i = 0; i < 20 && mv_program_state != MV_STATE_HOST; ++i) pass_with_window();
    EXPECT_EQ(mv_program_state, MV_STATE_HOST) << "the window held the caller";
    clock_advance(500'000);
    c.heard.clear();
    c.send("\r");
    c.expect("Download File");
    clock_thaw();
}

TEST(Host, MessageFileLinesSplitOnlyAtTheirOwnBoundaries) {
    // "stray" stands before the first "." and belongs to no message. Lines are trimmed and one
    // leading dot is taken off, so "  .." gives "." and does not start a message. The two lone
    // dots at the end start two messages that stay empty.
    auto messages = parse_messages({"stray", ".", "From: a", "  ..", "...x", "  indented  ", ".", "."});
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], (std::vector<std::wstring>{L"From: a", L".", L"..x", L"indented"}));
    EXPECT_TRUE(messages[1].empty());
    EXPECT_TRUE(messages[2].empty());
}

TEST(Host, APageRingsFiveTimesAndGivesUpAfterFifteenSeconds) {
    if (!in_private_network()) return;
    host_fixture host;
    caller c(host.port);
    c.log_in();
    clock_freeze(clock_microseconds());
    c.send("p");
    c.expect(" ** Paging sysop... **\r\n");
    // Taken as a menu key, the "g" would say goodbye and end the call; the last check of this test
    // looks for that.
    c.send("gx");  // keys while paging are no menu keys
    // Stops at 14 seconds, where the page must still be on; the next second brings it to 15 and
    // back to the menu.
    for (int second = 1; second < 15; ++second) {
        clock_advance(1'000'000);
        run_passes(2);
    }
    EXPECT_EQ(host_current_state(), HOST_PAGE_SYSOP);
    clock_advance(1'000'000);
    std::string heard = c.expect(main_menu_prompt);
    clock_thaw();
    EXPECT_NE(heard.find("\r\n ** Sysop did not respond to page. **\r\n"), std::string::npos) << heard;
    // The first notice was already taken out by expect() above, so four are left of the five.
    std::size_t pages = 0;
    for (std::size_t at = 0; (at = heard.find(" ** Paging sysop... **", at)) != std::string::npos; ++at)
        ++pages;
    EXPECT_EQ(pages, 4u) << "one at each of 3, 6, 9 and 12 seconds after the first";
    EXPECT_TRUE(host_online()) << "a key typed while paging hung up";
}

TEST(Host, TheSysopsLocalLogonKeepsCallersWaitingAndOffersNoTransfers) {
    if (!in_private_network()) return;
    host_fixture host;
    // The plain key, without Alt, logs the sysop on while the host waits for a call.
    host_keyboard_handler('L', 0);
    ASSERT_TRUE(host_local_logon());
    caller c(host.port);
    // The caller's connection stands in the listening queue, so the host could take it in any of
    // these passes and must not.
    run_passes(20);
    c.drain();
    EXPECT_EQ(c.heard, "") << "a caller was taken during the local logon";
    // The "d" must not leave the main menu, and the "z" after it must not pick a protocol.
    for (int key : {'d', 'z'}) host_keyboard_handler(key, 0);
    EXPECT_EQ(host_current_state(), HOST_MAIN_MENU) << "a download was offered on the local logon";
    host_keyboard_handler('c', MV_KEY_FLAG_ALT);
    EXPECT_EQ(host_current_state(), HOST_CHAT);
    host_keyboard_handler('c', MV_KEY_FLAG_ALT);
    EXPECT_EQ(host_current_state(), HOST_MAIN_MENU);
    host_keyboard_handler('h', MV_KEY_FLAG_ALT);
    EXPECT_FALSE(host_local_logon());
    // The same caller, still waiting in the queue, is now taken and can log in without connecting
    // again.
    c.log_in();
}
