/*
 * Tests which bytes a key press sends, and in how many writes. Each test passes a table of rows to
 * check, which sets the emulation, its default code page and the doorway mode in the global status
 * before it asks keystroke_writes for the result. Other status fields, such as online or
 * hard_backspace, stay as the test set them. The macro test changes the global keyboards, which
 * the fixture initializes before and after each test.
 */
#include "terminal/keystrokes.h"

#include <gtest/gtest.h>

#include "core/keys.h"
#include "emulation/emulation.h"

namespace {
using writes = std::vector<std::string>;

struct key_row {
    const char* what;
    emulation_type emulation;
    int key;
    int flags;
    // One string is one write, so ESC and x as two strings do not match a single string holding
    // both.
    writes expected;
    keystroke_context context = {};
    doorway_mode doorway = MV_DOORWAY_OFF;
};

void check(const std::vector<key_row>& rows) {
    for (const auto& row : rows) {
        mv_status.emulation = row.emulation;
        // The code page follows the emulation; without this a row would be judged by the code page
        // of the row before.
        mv_status.codepage = default_codepage(row.emulation);
        mv_status.doorway = row.doorway;
        EXPECT_EQ(keystroke_writes(row.key, row.flags, row.context), row.expected) << row.what;
    }
}

struct Keystrokes : testing::Test {
    void SetUp() override {
        mv_status = {};
        initialize_keyboard();
    }
    void TearDown() override { initialize_keyboard(); }
};
}  // namespace

TEST_F(Keystrokes, CharactersBecomeTheBytesOfTheirEmulation) {
    // A character goes out as one write however many bytes it takes: 0xE9 becomes C3 A9 in UTF-8
    // and the single byte 82 in CP437. The NUL is built with a count, since a string made from a
    // plain literal would end before it.
    check({
        {"a letter is its byte", MV_EMUL_ANSI, 'a', 0, {"a"}},
        {"Alt sends ESC as a write of its own", MV_EMUL_ANSI, 'x', MV_KEY_FLAG_ALT, {"\033", "x"}},
        {"Alt-Backspace sends ESC DEL", MV_EMUL_XTERM_UTF8, 127, MV_KEY_FLAG_ALT, {"\033", "\x7f"}},
        {"Ctrl-@ sends one NUL", MV_EMUL_ANSI, 0, MV_KEY_FLAG_CTRL, {std::string(1, '\0')}},
        {"a bare NUL sends nothing", MV_EMUL_ANSI, 0, 0, {}},
        {"e-acute in UTF-8", MV_EMUL_LINUX_UTF8, 0xE9, 0, {"\xC3\xA9"}},
        {"a wide character in UTF-8", MV_EMUL_XTERM_UTF8, 0x4E2D, 0, {"\xE4\xB8\xAD"}},
        {"a character beyond the BMP", MV_EMUL_XTERM_UTF8, 0x1F600, 0, {"\xF0\x9F\x98\x80"}},
        {"e-acute under DEC is a question mark", MV_EMUL_VT102, 0xE9, 0, {"?"}},
        {"e-acute in CP437", MV_EMUL_ANSI, 0xE9, 0, {"\x82"}},
        {"a character CP437 lacks", MV_EMUL_ANSI, 0x4E2D, 0, {"?"}},
        {"the Unicode flag makes a character of the value",
         MV_EMUL_XTERM_UTF8,
         'A',
         MV_KEY_FLAG_UNICODE,
         {"A"}},
    });
}

TEST_F(Keystrokes, ALineFeedFollowsCarriageReturnOnlyWhereTheRemoteSideAsks) {
    mv_status.online = true;
    mv_status.method = MV_DIAL_METHOD_LOCAL;
    // Two separate switches add the line feed: new-line mode does so for VT100 but not for ANSI,
    // telnet's ASCII mode does so for ANSI and TTY. It is a second write, not part of the first.
    check({
        {"a local shell on its own terminal gets CR alone", MV_EMUL_XTERM_UTF8, '\r', 0, {"\r"}},
        {"new-line mode in the VT100 family", MV_EMUL_VT100, '\r', 0, {"\r", "\n"}, {.new_line_mode = true}},
        {"new-line mode means nothing to ANSI", MV_EMUL_ANSI, '\r', 0, {"\r"}, {.new_line_mode = true}},
        {"telnet in ASCII mode for ANSI", MV_EMUL_ANSI, '\r', 0, {"\r", "\n"}, {.telnet_ascii = true}},
        {"Enter over telnet ASCII is CR LF, one write each",
         MV_EMUL_TTY,
         MV_KEY_ENTER,
         0,
         {"\r", "\n"},
         {.telnet_ascii = true}},
    });
}

TEST_F(Keystrokes, TheTtyEmulationSendsWhatItKnows) {
    mv_status.hard_backspace = true;
    check({
        {"arrows send nothing", MV_EMUL_TTY, MV_KEY_UP, 0, {}},
        {"function keys send nothing", MV_EMUL_TTY, MV_KEY_F5, 0, {}},
        {"backspace is BS", MV_EMUL_TTY, MV_KEY_BACKSPACE, 0, {"\b"}},
        {"delete is DEL", MV_EMUL_TTY, MV_KEY_DC, 0, {"\x7f"}},
        {"keypad Home is 7", MV_EMUL_TTY, MV_KEY_A1, 0, {"7"}},
        {"keypad 5 without NumLock", MV_EMUL_TTY, MV_KEY_B2, 0, {"5"}},
        {"keypad digits", MV_EMUL_DEBUG, MV_KEY_PAD0 + 4, 0, {"4"}},
        {"Shift-Tab is ESC [ Z", MV_EMUL_TTY, MV_KEY_BTAB, 0, {"\033", "[", "Z"}},
        {"Shift-Tab sends nothing under doorway FULL", MV_EMUL_TTY, MV_KEY_BTAB, 0, {}, {}, MV_DOORWAY_FULL},
    });
    // check leaves this field alone, so it holds for the row below: Backspace turns from BS into
    // DEL.
    mv_status.hard_backspace = false;
    check({{"backspace is DEL without hard backspace", MV_EMUL_TTY, MV_KEY_BACKSPACE, 0, {"\x7f"}}});
}

TEST_F(Keystrokes, MacrosExpandWholeAndTheMostSpecificBindingWins) {
    auto& tty = emulation_keyboards[MV_EMUL_TTY];
    tty.bindings[MV_BIND_KF1] = L"a^Mb";
    tty.bindings[MV_BIND_KF1 + 1] = L"^M";
    // Two carets make one literal caret, so the M after them is a plain letter; ^[ is ESC and ^i
    // is Tab. Eight characters become five writes.
    tty.bindings[MV_BIND_KF1 + 2] = L"^^M^[x^i";
    tty.bindings[MV_BIND_KF1 + 3] = L"$USERNAME:$PASSWORD";
    // The mark at the end shows whether the tail was lost: 301 writes are expected.
    tty.bindings[MV_BIND_KF1 + 4] = std::wstring(300, L'z') + L"!";
    tty.bindings[MV_BIND_ALT_F1] = L"alt";
    default_keyboard.bindings[MV_BIND_KF1 + 5] = L"default";
    tty.bindings[MV_BIND_KF1 + 6] = L"emulation";
    default_keyboard.bindings[MV_BIND_KF1 + 6] = L"default";
    auto one_per_char = [](const std::string& text) {
        writes w;
        for (char c : text) w.emplace_back(1, c);
        return w;
    };
    // An Alt binding comes before the plain key's, and the emulation's keyboard before the default
    // one. Function keys 37 and 39 are Alt-F1 and Alt-F3, 36 above the plain numbers.
    check({
        {"caret M is CR inside a macro", MV_EMUL_TTY, MV_KEY_F1, 0, {"a", "\r", "b"}},
        {"a lone CR binding is no binding", MV_EMUL_TTY, MV_KEY_F2, 0, {}},
        {"literal caret, ESC and lower-case controls",
         MV_EMUL_TTY,
         MV_KEY_F3,
         0,
         {"^", "M", "\033", "x", "\t"}},
        {"user name and password stay literal when unset", MV_EMUL_TTY, MV_KEY_F4, 0,
         one_per_char("$USERNAME:$PASSWORD")},
        {"a long macro is sent whole", MV_EMUL_TTY, MV_KEY_F5, 0, one_per_char(std::string(300, 'z') + "!")},
        {"Alt-F1 sends its own binding", MV_EMUL_TTY, MV_KEY_F1, MV_KEY_FLAG_ALT, {"a", "l", "t"}},
        {"Alt-F1 as the terminal's own key", MV_EMUL_TTY, MV_KEY_F37, MV_KEY_FLAG_ALT, {"a", "l", "t"}},
        {"Alt-F3 as the terminal's own key without a binding sends F3's",
         MV_EMUL_TTY,
         MV_KEY_F(39),
         MV_KEY_FLAG_ALT,
         {"^", "M", "\033", "x", "\t"}},
        {"Alt-F2 without one sends F2's",
         MV_EMUL_TTY,
         MV_KEY_F3,
         MV_KEY_FLAG_ALT,
         {"^", "M", "\033", "x", "\t"}},
        {"the default keyboard fills in", MV_EMUL_TTY, MV_KEY_F6, 0, one_per_char("default")},
        {"the emulation's keyboard comes before the default", MV_EMUL_TTY, MV_KEY_F7, 0,
         one_per_char("emulation")},
        {"doorway FULL ignores every binding", MV_EMUL_TTY, MV_KEY_F1, 0, {}, {}, MV_DOORWAY_FULL},
        {"another emulation has its own keyboard", MV_EMUL_ANSI, MV_KEY_F7, 0, one_per_char("default")},
    });
    // The caret in the name is not expanded: the eight characters of the result go out as eight
    // writes, none of them a CR.
    mv_status.remote_username = L"bob^M";
    mv_status.remote_password = L"pw";
    check({{"user name and password are put in as they are", MV_EMUL_TTY, MV_KEY_F4, 0,
            one_per_char("bob^M:pw")}});
}
