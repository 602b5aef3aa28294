#include "app/states.h"

#include <gtest/gtest.h>

#include <string>

#include "core/keys.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "platform/clock.h"

namespace {
// A session log in memory, and a clean state table.
struct states_fixture {
    std::FILE* log = std::tmpfile();
    states_fixture() {
        reset_status();
        mv_status.logging = true;
        mv_status.logging_file = log;
        set_option_value(MV_OPTION_SCREENSAVER_PASSWORD, "lanterns");
        clock_freeze(2'000'000'000'000'000);
    }
    ~states_fixture() {
        mv_status = {};
        clock_thaw();
        std::fclose(log);
    }
    std::string log_text() {
        std::fflush(log);
        std::rewind(log);
        std::string text;
        for (int c; (c = std::fgetc(log)) != EOF;) text += static_cast<char>(c);
        return text;
    }
};

void type(std::string_view text) {
    for (char c : text) dispatch_key(static_cast<unsigned char>(c), 0);
}
}  // namespace

TEST(Screensaver, StartsOnlyWhenItCanBeLeftAndNobodyIsWatching) {
    struct row {
        const char* why;
        program_state state;
        std::int64_t timeout;
        const char* password;
        std::int64_t idle;
        bool due;
    } rows[] = {
        {"idle past the timeout", MV_STATE_CONSOLE, 60, "lanterns", 61, true},
        {"from the phone book too", MV_STATE_PHONEBOOK, 60, "lanterns", 61, true},
        {"not past it", MV_STATE_CONSOLE, 60, "lanterns", 60, false},
        {"no timeout", MV_STATE_CONSOLE, 0, "lanterns", 1000, false},
        {"no password: it could never be left", MV_STATE_CONSOLE, 60, "", 1000, false},
        {"dialing", MV_STATE_DIALER, 60, "lanterns", 1000, false},
        {"a download", MV_STATE_DOWNLOAD, 60, "lanterns", 1000, false},
        {"host mode", MV_STATE_HOST, 60, "lanterns", 1000, false},
        {"a script", MV_STATE_SCRIPT_EXECUTE, 60, "lanterns", 1000, false},
    };
    for (const auto& r : rows) {
        states_fixture fixture;
        mv_program_state = r.state;
        mv_status.screensaver_timeout = r.timeout;
        set_option_value(MV_OPTION_SCREENSAVER_PASSWORD, r.password);
        mv_status.last_key_time = clock_seconds() - r.idle;
        EXPECT_EQ(screensaver_due(), r.due) << r.why;
        keyboard_handler();  // a due screensaver starts in place of reading a key
        EXPECT_EQ(mv_program_state == MV_STATE_SCREENSAVER, r.due) << r.why;
    }
}

TEST(Screensaver, OnlyTheRightPasswordLeavesItAndNothingElseSeesTheKeys) {
    states_fixture fixture;
    mv_program_state = MV_STATE_FUNCTION_KEYS;
    mv_saved_state = MV_STATE_CONSOLE;  // where the function key editor returns to
    start_screensaver();
    start_screensaver();  // a second start changes nothing
    ASSERT_EQ(mv_program_state, MV_STATE_SCREENSAVER);
    EXPECT_EQ(mv_saved_state, MV_STATE_FUNCTION_KEYS);

    dispatch_key(MV_KEY_ENTER, 0);  // nothing typed: nothing logged
    type("Lanterns\r");
    EXPECT_EQ(mv_program_state, MV_STATE_SCREENSAVER);
    type(std::string(64, 'x'));  // 64 characters are discarded whole
    dispatch_key(MV_KEY_F1, 0);  // special keys count for nothing
    type("lanterns");
    dispatch_key(MV_KEY_ENTER, 0);
    EXPECT_EQ(mv_program_state, MV_STATE_FUNCTION_KEYS);
    EXPECT_EQ(mv_saved_state, MV_STATE_CONSOLE);  // the editor still returns where it came from
    EXPECT_TRUE(mv_screen_dirty);

    std::string log = fixture.log_text();
    EXPECT_NE(log.find("] SCREENSAVER activating...\n"), std::string::npos);
    EXPECT_EQ(log.find("invalid password entered.\n"), log.rfind("invalid password entered.\n"));
    EXPECT_NE(log.find("] SCREENSAVER ending, returning to original state 18...\n"), std::string::npos);
}

TEST(Screensaver, APasswordOfOtherScriptsMatchesAsTyped) {
    states_fixture fixture;
    set_option_value(MV_OPTION_SCREENSAVER_PASSWORD, "l\u00e4mp\u00f6");
    mv_program_state = MV_STATE_CONSOLE;
    start_screensaver();
    for (wchar_t c : std::wstring(L"l\u00e4mp\u00f6")) dispatch_key(static_cast<int>(c), MV_KEY_FLAG_UNICODE);
    dispatch_key('\r', 0);
    EXPECT_EQ(mv_program_state, MV_STATE_CONSOLE);
}

TEST(States, StreamingIsDrawnEightTimesASecondButAnAnswerToAKeyAtOnce) {
    states_fixture fixture;
    mv_program_state = MV_STATE_SCREENSAVER;  // a state with a keyboard handler that ignores these keys
    mv_screen_dirty = false;
    auto after = [](int ms) {
        clock_advance(ms * 1000);
        return throttle_allows_draw();
    };
    after(0);                 // the first draw is never held back
    EXPECT_FALSE(after(50));  // data streaming in
    EXPECT_FALSE(after(50));
    EXPECT_TRUE(after(30));  // 130 ms since the last draw
    EXPECT_FALSE(after(10));

    dispatch_key(MV_KEY_F1, 0);
    EXPECT_TRUE(after(1));  // the keystroke's own effect
    note_input_arrived();
    EXPECT_TRUE(after(20));  // its echo
    EXPECT_FALSE(after(20));

    clock_advance(2'000'000);
    EXPECT_TRUE(throttle_allows_draw());
    note_input_arrived();  // long after the key: plain streaming again
    EXPECT_FALSE(after(20));
    mv_screen_dirty = true;  // a full redraw is never held back
    EXPECT_TRUE(after(1));
    mv_screen_dirty = false;

    note_keys_waiting(true);  // a paste: its keys are taken first, then drawn once
    dispatch_key(MV_KEY_F2, 0);
    EXPECT_FALSE(after(1));
    note_keys_waiting(false);
    EXPECT_TRUE(after(1));
}
