/*
 * Tests how key files are written, parsed and chosen. Bindings go to disk through
 * write_keybindings_file and come back through load_keybindings_file or switch_current_keyboard,
 * which returns a reference to a global keyboard, so a test can compare addresses to see which one
 * was picked. The preferences directory, status and keyboards are global: the fixture sets the
 * first two, and TearDown initializes the keyboards again.
 */
#include "terminal/keybindings.h"

#include <gtest/gtest.h>

#include <clocale>

#include "core/common.h"
#include "platform/files.h"
#include "support/scratch.h"

namespace {
struct KeyBindings : testing::Test {
    scratch_directory prefs;
    void SetUp() override {
        std::setlocale(LC_ALL, "C.UTF-8");
        mv_prefs_dir = prefs.path;
        mv_status = {};
    }
    void TearDown() override {
        mv_prefs_dir.clear();
        initialize_keyboard();
    }
};
}  // namespace

TEST_F(KeyBindings, AFileWrittenReadsBackTheSameSeventyFiveBindings) {
    // Each slot gets a different text, so two bindings that changed places would be noticed; the
    // accented letter puts the file's encoding to the test as well.
    key_bindings keyboard;
    for (int slot = 0; slot < MV_KEY_BINDING_COUNT; ++slot)
        keyboard.bindings[static_cast<std::size_t>(slot)] = L"é" + std::to_wstring(slot) + L"^M";
    ASSERT_TRUE(write_keybindings_file("mine.key", keyboard));
    auto lines = read_lines(prefs.path / "mine.key");
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 78u);
    EXPECT_EQ((*lines)[0], "# Mivro key bindings file");
    EXPECT_EQ((*lines)[3 + 47], "alt_f1=é63^M");  // the Alt keys come before the keypad
    key_bindings back;
    load_keybindings_file("mine.key", back);
    EXPECT_EQ(back.bindings, keyboard.bindings);
}

TEST_F(KeyBindings, ReadsLinesAsWrittenByHand) {
    key_bindings keyboard;
    keyboard.bindings[MV_BIND_KF1 + 2] = L"kept";
    // A key that no line names keeps its binding, here kf3. The blank before the equals sign makes
    // the kf4 line count for nothing, and the 300 characters must not be cut.
    apply_keybindings_lines(
        {"kf1=^[OP", "kf2=   leading kept, trailing cut   ", "kf4 =no blank before equals", "# kf5=comment",
         "nonsense", "kbs=" + std::string(300, 'x')},
        keyboard);
    EXPECT_EQ(keyboard.bindings[MV_BIND_KF1], L"^[OP");
    EXPECT_EQ(keyboard.bindings[MV_BIND_KF1 + 1], L"   leading kept, trailing cut");
    EXPECT_EQ(keyboard.bindings[MV_BIND_KF1 + 2], L"kept");
    EXPECT_EQ(keyboard.bindings[MV_BIND_KF1 + 3], L"");
    EXPECT_EQ(keyboard.bindings[MV_BIND_KF1 + 4], L"");
    EXPECT_EQ(keyboard.bindings[MV_BIND_KBS], std::wstring(300, L'x'));
}

TEST_F(KeyBindings, SwitchingSelectsTheEmulationsTheDefaultOrAnEntrysOwnFile) {
    create_keybindings_files();
    for (const char* name :
         {"tty", "ansi", "vt52", "vt100", "vt102", "vt220", "avatar", "linux", "xterm", "default"})
        EXPECT_TRUE(file_exists(prefs.path / (std::string(name) + ".key"))) << name;
    initialize_keyboard();

    key_bindings own;
    own.bindings[MV_BIND_KF1] = L"entry";
    ASSERT_TRUE(write_keybindings_file("bbs.key", own));
    auto& custom = switch_current_keyboard("bbs.key");
    EXPECT_EQ(&custom, &custom_keyboard);
    EXPECT_EQ(custom_keyboard.bindings[MV_BIND_KF1], L"entry");
    EXPECT_EQ(custom_keyboard_filename, "bbs.key");

    mv_status.emulation = MV_EMUL_XTERM_UTF8;
    EXPECT_EQ(&switch_current_keyboard(""), &emulation_keyboards[MV_EMUL_XTERM_UTF8]);
    EXPECT_FALSE(custom_keyboard_filename);
    EXPECT_EQ(current_keyboard_filename, "xterm.key");
    mv_status.emulation = MV_EMUL_XTERM;
    EXPECT_EQ(&switch_current_keyboard(""), &emulation_keyboards[MV_EMUL_XTERM]);
    // Both xterm emulations use xterm.key; asked for by name, it gives the UTF-8 keyboard even
    // while the plain emulation is in force.
    EXPECT_EQ(&switch_current_keyboard("xterm.key"), &emulation_keyboards[MV_EMUL_XTERM_UTF8]);
    EXPECT_EQ(&switch_current_keyboard("default.key"), &default_keyboard);
}

TEST_F(KeyBindings, ANameFromTheRootIsAPathOfItsOwn) {
    scratch_directory elsewhere;
    std::string path = (elsewhere.path / "own.key").string();
    key_bindings own;
    own.bindings[MV_BIND_KF1] = L"elsewhere";
    ASSERT_TRUE(write_keybindings_file(path, own));
    EXPECT_TRUE(file_exists(path));
    EXPECT_EQ(switch_current_keyboard(path).bindings[MV_BIND_KF1], L"elsewhere");
}

TEST_F(KeyBindings, AFileThatCannotBeWrittenSaysSo) {
    // This directory is never created, so the write fails for root too, which a read-only
    // directory would not ensure.
    mv_prefs_dir = prefs.path / "missing";
    EXPECT_FALSE(write_keybindings_file("x.key", key_bindings{}));
}
