/*
 * Checks the texts made for figures, the keys of the protocol menus, and that drawing the transfer
 * window leaves the stored names alone. The menu handler and the window work on the global
 * mv_program_state and mv_transfer_stats, so each case sets these before the call and reads them
 * after it.
 */
#include "terminal/transfer_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>

#include "core/common.h"
#include "core/states.h"
#include "transfer/transfer.h"
#include "ui/screen.h"

TEST(TransferWindow, FiguresReadAsTheMenuAndWindowShowThem) {
    EXPECT_EQ(thousands(12345678), "12,345,678");
    EXPECT_EQ(thousands(999), "999");
    EXPECT_EQ(thousands(1000), "1,000");
    EXPECT_EQ(thousands(0), "0");
    // 3723 is 1 * 3600 + 2 * 60 + 3.
    EXPECT_EQ(clock_text(3723), "01:02:03");
    EXPECT_EQ(clock_text(100 * 3600), "100:00:00") << "hours go on";
    // Error 2 is ENOENT.
    EXPECT_EQ(free_space_text("/no/such/directory"), "Unknown (Error 2)");
    EXPECT_NE(free_space_text("/").find(" k"), std::string::npos);
}

TEST(TransferWindow, MenuLettersPickTheProtocolAndItsPrompt) {
    struct row {
        program_state menu;
        int key;
        transfer_protocol protocol;
        program_state next;
    };
    const row rows[] = {
        {MV_STATE_DOWNLOAD_MENU, 'z', MV_PROTOCOL_ZMODEM, MV_STATE_DOWNLOAD_PATHDIALOG},
        {MV_STATE_DOWNLOAD_MENU, 'O', MV_PROTOCOL_XMODEM_1K, MV_STATE_DOWNLOAD_PATHDIALOG},
        {MV_STATE_UPLOAD_MENU, 'g', MV_PROTOCOL_YMODEM_G, MV_STATE_UPLOAD_PATHDIALOG},
        {MV_STATE_UPLOAD_MENU, 'q', MV_PROTOCOL_ASCII, MV_STATE_UPLOAD_MENU},
        {MV_STATE_UPLOAD_MENU, 27, MV_PROTOCOL_ASCII, MV_STATE_CONSOLE},
    };
    for (const auto& r : rows) {
        mv_program_state = r.menu;
        // Reset for each row, so the rows that expect ASCII show that an unknown letter and ESC
        // pick no protocol.
        mv_transfer_stats.protocol = MV_PROTOCOL_ASCII;
        protocol_menu_keyboard_handler(r.key, 0);
        EXPECT_EQ(mv_transfer_stats.protocol, r.protocol) << r.key;
        EXPECT_EQ(mv_program_state, r.next) << r.key;
    }
}

// The window shortens long names for drawing only: the session log and the engines go on using them.
TEST(TransferWindow, ALongNameIsKeptWholeWhileTheWindowDrawsIt) {
    std::setlocale(LC_ALL, "C.UTF-8");
    // Nothing is written to the pipe, and its write end stays open so that the screen's input does
    // not reach end of file.
    int keyboard[2];
    ASSERT_EQ(::pipe(keyboard), 0);
    std::FILE* in = ::fdopen(keyboard[0], "r");
    std::FILE* out = std::fopen("/dev/null", "w");
    ASSERT_TRUE(screen_open("xterm-256color", out, in));
    HEIGHT = 25;
    WIDTH = 80;
    mv_program_state = MV_STATE_DOWNLOAD;
    mv_transfer_stats = {};
    mv_transfer_stats.protocol = MV_PROTOCOL_ZMODEM;
    mv_transfer_stats.state = MV_TRANSFER_STATE_TRANSFER;
    // 101 characters, and the path below has 84, so neither fits a window 80 columns wide.
    const std::string name = "a_very_long_name_" + std::string(80, 'n') + ".bin";
    const std::string path = "/home/someone/" + std::string(70, 'd');
    set_transfer_filename(name);
    set_transfer_pathname(path);
    mv_screen_dirty = true;
    protocol_transfer_refresh();
    EXPECT_EQ(mv_transfer_stats.filename, name);
    EXPECT_EQ(mv_transfer_stats.pathname, path);
    // Comes before the closes, while the streams the screen was opened on still exist.
    screen_teardown();
    ::close(keyboard[1]);
    // Also closes keyboard[0], which fdopen handed to the stream; only the write end is closed by
    // hand.
    std::fclose(in);
    std::fclose(out);
}
