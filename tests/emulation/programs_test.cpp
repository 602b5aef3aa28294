// Real full-screen programs drawn by the xterm emulation, compared with the same programs under tmux.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "emulation/emulation.h"
#include "emulation/screen.h"
#include "outside.h"
#include "platform/process.h"
#include "screen_support.h"
#include "support/scratch.h"
#include "support/tmux.h"

namespace {

constexpr int COLUMNS = 80, ROWS = 24;

std::vector<std::string> trimmed(std::vector<std::string> rows) {
    rows.resize(std::min<std::size_t>(rows.size(), ROWS));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

// One program on a pseudo-terminal of ours, its output fed to the emulation and its questions answered.
class emulated_program {
  public:
    explicit emulated_program(const std::vector<std::string>& arguments, const std::string& directory) {
        start_screen(MV_EMUL_XTERM_UTF8, COLUMNS, ROWS);
        pty_child_options options;
        options.arguments = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", directory};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}, {"HOME", directory}};
        options.rows = ROWS;
        options.columns = COLUMNS;
        std::string why;
        auto started = spawn_on_pty(options, why);
        if (!started) throw std::runtime_error(why);
        child_ = std::move(*started);
        recorded.reply_fd = child_.master.get();
    }
    ~emulated_program() {
        recorded.reply_fd = -1;
        pty_child_hang_up(child_);
    }

    void type(const std::string& keys) {
        if (::write(child_.master.get(), keys.data(), keys.size()) < 0) ADD_FAILURE() << "cannot type";
    }

    // Reads what the program has written, for at most the time given.
    void pump(std::chrono::milliseconds wait) {
        pollfd p{child_.master.get(), POLLIN, 0};
        if (::poll(&p, 1, int(wait.count())) <= 0) return;
        unsigned char buffer[4096];
        ssize_t n;
        while ((n = ::read(child_.master.get(), buffer, sizeof buffer)) > 0)
            emulate_bytes({buffer, std::size_t(n)});
    }

    int pid() const { return child_.pid; }

  private:
    pty_child child_;
};

// Waits (a while at most) until a program sits in a read or a wait for input, so that keys typed now are
// not thrown away by a program that empties its input before it asks.
void wait_for_input(int pid) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
        std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
        std::string number;
        if (!(syscall >> number)) return;
        if (number == "0" || number == "7" || number == "23" || number == "270" || number == "271") return;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
}

struct both {
    emulated_program& ours;
    tmux_session& peer;

    std::vector<std::string> before, my_before;

    void type(const std::string& keys) {
        before = trimmed(peer.screen());
        my_before = trimmed(screen_text());
        wait_for_input(ours.pid());
        if (auto pid = peer.program_pid()) wait_for_input(*pid);
        ours.type(keys);
        peer.type(keys);
    }

    // Waits until both have left the screen they showed and show the text, without comparing them:
    // for screens that tmux cannot show as the program means them.
    void expect_shown(const std::string& text) {
        SCOPED_TRACE(text);
        auto contains = [&](const std::vector<std::string>& rows) {
            for (const auto& row : rows)
                if (row.find(text) != std::string::npos) return true;
            return false;
        };
        auto deadline = std::chrono::steady_clock::now() + 20s;
        bool mine_ready = false, theirs_ready = false;
        do {
            ours.pump(20ms);
            auto mine = trimmed(screen_text()), theirs = trimmed(peer.screen());
            mine_ready = mine != my_before && contains(mine);
            theirs_ready = theirs != before && contains(theirs);
        } while (!(mine_ready && theirs_ready) && std::chrono::steady_clock::now() < deadline);
        EXPECT_TRUE(mine_ready);
        EXPECT_TRUE(theirs_ready);
    }

    // Waits until both show the same screen with the cursor in the same place; then reports any difference.
    void expect_same(const std::string& step) {
        SCOPED_TRACE(step);
        auto deadline = std::chrono::steady_clock::now() + 20s;
        std::vector<std::string> theirs, mine;
        std::string their_cursor, my_cursor;
        // The keys have been taken once tmux's screen changes (or has had a while to).
        auto settle = std::chrono::steady_clock::now() + 2s;
        while (trimmed(peer.screen()) == before && std::chrono::steady_clock::now() < settle) ours.pump(20ms);
        do {
            ours.pump(20ms);
            theirs = trimmed(peer.screen());
            mine = trimmed(screen_text());
            their_cursor = peer.pane_format("#{cursor_y},#{cursor_x}");
            my_cursor = std::to_string(mv_status.cursor_y) + "," + std::to_string(mv_status.cursor_x);
            if (theirs == mine && their_cursor == my_cursor && !theirs.empty()) return;
        } while (std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(mine, theirs);
        EXPECT_EQ(my_cursor, their_cursor);
    }
};

std::string numbered_lines(int n) {
    std::string text;
    for (int i = 1; i <= n; i++)
        text += "line " + std::to_string(i) + " of the sample, with some words after it\n";
    return text;
}

class Programs : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(dir.path / "sample.txt") << numbered_lines(200);
        std::ofstream(dir.path / ".vimrc") << "set nocompatible\nset noswapfile\nset viminfo=\n";
    }
    void run(const std::vector<std::string>& arguments, const std::function<void(both&)>& steps) {
        tmux_options options{COLUMNS, ROWS, {"TERM=xterm", "HOME=" + dir.path.string()}};
        std::vector<std::string> in_dir = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path.string()};
        in_dir.insert(in_dir.end(), arguments.begin(), arguments.end());
        tmux_session peer(in_dir, options);
        emulated_program ours(arguments, dir.path.string());
        both b{ours, peer, {}, {}};
        steps(b);
    }
    scratch_directory dir;
};

TEST_F(Programs, VimInsertsDeletesAndScrollsAsTmuxShowsIt) {
    run({"vim", "-u", ".vimrc", "sample.txt"}, [](both& b) {
        b.expect_same("the file opened");
        b.type("10Gdd");
        b.expect_same("a line deleted");
        b.type("OA new line above\033");
        b.expect_same("a line opened above");
        b.type("5Gxxxiinserted \033");
        b.expect_same("characters deleted and inserted");
        b.type("\006\006");
        b.expect_same("two pages down");
        b.type("\025");
        b.expect_same("half a page up");
        b.type("50%");
        b.expect_same("the middle of the file");
        b.type(":split\r");
        b.expect_same("two windows");
        b.type("\005\005\005");
        b.expect_same("the upper window scrolled up");
        b.type("\031\031");
        b.expect_same("and back down");
        b.type("\027jddP");
        b.expect_same("a line moved in the lower window");
        b.type(":qa!\r");
    });
}

TEST_F(Programs, LessPagesAndSearchesAsTmuxShowsIt) {
    run({"less", "sample.txt"}, [](both& b) {
        b.expect_same("the first page");
        b.type(" ");
        b.expect_same("the next page");
        b.type("jjjjk");
        b.expect_same("a few lines down");
        b.type("b");
        b.expect_same("a page back");
        b.type("/line 150\r");
        b.expect_same("a search");
        b.type("G");
        b.expect_same("the end");
        b.type("q");
    });
}

TEST_F(Programs, VttestCursorScreensAsTmuxShowsThemAndTheAutowrapLadderAsVttestAsks) {
    run({"vttest"}, [](both& b) {
        b.expect_same("the menu");
        b.type("1\r");
        b.expect_same("the frame of E's");
        // Each test runs again for 132 columns, which neither terminal can show in 80.
        b.type("\r");
        b.expect_shown("Push <RETURN>");
        // tmux breaks this ladder in three rows out of four; vttest says what it should be.
        b.type("\r");
        b.expect_shown("letters in order");
        for (int row = 2; row <= 19; row++) {
            std::string expected = std::string(1, char('A' + row + 6)) + pad(78) + char('a' + row + 6);
            EXPECT_EQ(row_text(row), expected) << "row " << row;
        }
    });
}

TEST_F(Programs, VttestInsertAndDeleteScreensAsTmuxShowsThem) {
    run({"vttest"}, [](both& b) {
        b.expect_same("the menu");
        b.type("8\r");
        // Twelve screens in 80 columns; the 132-column pass that follows is not compared.
        for (int screen = 1; screen <= 12; screen++) {
            b.expect_same("insert and delete screen " + std::to_string(screen));
            b.type("\r");
        }
    });
}

}  // namespace
