#include <gtest/gtest.h>

#include "core/states.h"
#include "outside.h"
#include "transfer/transfer.h"

TEST(TransferFigures, PercentagesAndTimesHoldOnHugeFiles) {
    constexpr std::uint64_t huge = 1ull << 62;
    EXPECT_EQ(transfer_percent(0, 0), 100u);
    EXPECT_EQ(transfer_percent(5, 5), 100u);
    EXPECT_EQ(transfer_percent(1, 3), 33u);
    EXPECT_EQ(transfer_percent(huge / 2, huge), 50u);
    EXPECT_EQ(transfer_percent(5000000000ull, 10000000000ull), 50u) << "past 32 bits";
    EXPECT_EQ(transfer_seconds_left(0, 100, 10), 0);
    EXPECT_EQ(transfer_seconds_left(25, 100, 10), 30);
    EXPECT_EQ(transfer_seconds_left(huge / 4, huge, 1000), 3000);
}

TEST(TransferMessage, KeepsItsFirst127BytesWithoutSplittingACharacter) {
    set_transfer_message("%s", std::string(200, 'x').c_str());
    EXPECT_EQ(mv_transfer_stats.last_message, std::string(127, 'x'));
    set_transfer_message("%s\xc3\xbc", std::string(126, 'y').c_str());
    EXPECT_EQ(mv_transfer_stats.last_message, std::string(126, 'y'));
    set_transfer_message("BLOCK #%d", 7);
    EXPECT_EQ(mv_transfer_stats.last_message, "BLOCK #7");
}
