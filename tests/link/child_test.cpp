/*
 * Runs real commands through the child connection and checks what comes back over its descriptor.
 * Each test connects, collects output until a read gives 0, and only then hangs up; the first
 * hang-up returns the exit status and a second one has nothing to return.
 */
#include "link/child.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {
// Everything the child sends until the connection ends (or ten seconds pass).
std::string read_to_end() {
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd want{child_descriptor(), POLLIN, 0};
        ::poll(&want, 1, 100);
        char chunk[256];
        // A negative result is passed over and the loop polls again; only 0 counts as the end.
        long n = child_read(chunk);
        if (n == 0) return seen;
        if (n > 0) seen.append(chunk, static_cast<std::size_t>(n));
    }
    ADD_FAILURE() << "the connection did not end: " << seen;
    return seen;
}
}  // namespace

TEST(ChildConnection, CarriesBothWaysUntilTheChildEnds) {
    std::string why;
    ASSERT_TRUE(child_connect({"sh", "-c", "read line; echo \"got [$line]\"; exit 3"}, {}, 24, 80, why))
        << why;
    std::string typed = "hello world\r";
    ASSERT_EQ(child_write({typed.data(), typed.size()}), static_cast<long>(typed.size()));
    EXPECT_NE(read_to_end().find("got [hello world]"), std::string::npos);
    EXPECT_EQ(child_hang_up(), 3);
    EXPECT_FALSE(child_connected());
    EXPECT_EQ(child_hang_up(), std::nullopt);
}

TEST(ChildConnection, AWordWithShellSyntaxStaysOneWord) {
    std::string why;
    // Pasted unquoted into a shell line, the semicolon would end the printf command and run echo
    // as a second one.
    ASSERT_TRUE(child_connect({"printf", "<%s>", "a b; echo injected"}, {}, 24, 80, why)) << why;
    auto seen = read_to_end();
    EXPECT_NE(seen.find("<a b; echo injected>"), std::string::npos) << seen;
    child_hang_up();
}
