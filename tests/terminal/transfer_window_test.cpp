#include "terminal/transfer_window.h"

#include <gtest/gtest.h>

#include "core/common.h"
#include "core/states.h"
#include "transfer/transfer.h"

TEST(TransferWindow, FiguresReadAsTheMenuAndWindowShowThem) {
    EXPECT_EQ(thousands(12345678), "12,345,678");
    EXPECT_EQ(thousands(999), "999");
    EXPECT_EQ(thousands(1000), "1,000");
    EXPECT_EQ(thousands(0), "0");
    EXPECT_EQ(clock_text(3723), "01:02:03");
    EXPECT_EQ(clock_text(100 * 3600), "100:00:00") << "hours go on";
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
        mv_transfer_stats.protocol = MV_PROTOCOL_ASCII;
        protocol_menu_keyboard_handler(r.key, 0);
        EXPECT_EQ(mv_transfer_stats.protocol, r.protocol) << r.key;
        EXPECT_EQ(mv_program_state, r.next) << r.key;
    }
}
