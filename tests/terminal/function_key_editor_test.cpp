/*
 * Tests the function key editor's table of cells, its lookups from a key press to a cell and to
 * typed text, and the two ways of leaving it. The fixture tests work on global state in a fixed
 * order: write a key file in a scratch preferences directory, switch to it, load an edited copy
 * into the editor, set the state to return to, then press a key. Afterwards they compare the
 * editor's cells and the keyboards in memory.
 */
#include "terminal/function_key_editor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <set>

#include "core/common.h"
#include "core/keys.h"
#include "core/states.h"
#include "platform/files.h"
#include "support/scratch.h"

namespace {
struct FunctionKeyEditor : testing::Test {
    scratch_directory prefs;
    void SetUp() override {
        std::setlocale(LC_ALL, "C.UTF-8");
        mv_prefs_dir = prefs.path;
        mv_status = {};
        initialize_keyboard();
    }
    // The globals outlive the fixture while its scratch directory does not, so the path must not
    // stay set for the next test.
    void TearDown() override {
        mv_prefs_dir.clear();
        initialize_keyboard();
    }
};

// An absent cell becomes a visible word, which keeps it apart from keypad Enter's cell, whose
// label is the empty string.
std::string label_of(std::optional<int> cell) {
    return cell ? function_key_cells()[static_cast<std::size_t>(*cell)].label : "(none)";
}
}  // namespace

TEST(FunctionKeyCells, EveryBindingButBackspaceHasACellOfItsOwnInsideTheBox) {
    std::set<int> slots;
    std::set<std::pair<int, int>> cells_used;  // (row, column) of every character a cell draws
    for (const auto& cell : function_key_cells()) {
        EXPECT_NE(cell.slot, MV_BIND_KBS);
        // insert gives false for a slot seen before; together with the count after the loop, this
        // shows that no other binding was left out.
        EXPECT_TRUE(slots.insert(cell.slot).second) << cell.label;
        EXPECT_GE(cell.row, 2);
        EXPECT_LE(cell.row, 20);
        EXPECT_LE(cell.value_column + cell.width, 78) << cell.label;
        // A label counts as at least two columns wide, even an empty one. Two characters at column
        // 10 end at 12, so the value may start at 12 but not at 11.
        int label_end = cell.label_column + static_cast<int>(std::max<std::size_t>(cell.label.size(), 2));
        EXPECT_LT(label_end, cell.value_column + 1) << cell.label;
        for (int x = cell.label_column; x < cell.value_column + cell.width; ++x)
            EXPECT_TRUE(cells_used.insert({cell.row, x}).second) << cell.label << " overlaps at column " << x;
    }
    EXPECT_EQ(slots.size(), static_cast<std::size_t>(MV_KEY_BINDING_COUNT - 1));
}

TEST(FunctionKeyCells, APressedKeyEditsTheBindingItSends) {
    constexpr int ALT = MV_KEY_FLAG_ALT, CTRL = MV_KEY_FLAG_CTRL;
    struct row {
        int key, flags;
        const char* label;
    };
    // Modified function keys have numbers in steps of twelve: 17 is 5 + 12, 29 is 5 + 24 and 41 is
    // 5 + 36. The flag that comes with such a number must not shift it again, so 41 with Alt is
    // still AF5.
    for (const auto& r : std::vector<row>{
             {MV_KEY_F5, 0, "F5"},
             {MV_KEY_F5, ALT, "AF5"},          // Alt after an ESC
             {MV_KEY_F(41), ALT, "AF5"},       // Alt reported as a modifier
             {MV_KEY_F(17), 0, "SF5"},         // Shift-F5
             {MV_KEY_F(29), CTRL, "CF5"},      // Ctrl-F5
             {MV_KEY_IC, 0, "INS"},            //
             {MV_KEY_SDC, 0, "DEL"},           // Shift-Delete sends Delete's binding
             {MV_KEY_NPAGE, 0, "PGDN"},        //
             {MV_KEY_LEFT, 0, "LEFT"},         //
             {MV_KEY_PAD0 + 7, 0, "7"},        //
             {MV_KEY_A1, 0, "7"},              // the keypad's top-left key is its 7
             {MV_KEY_C3, 0, "3"},              //
             {MV_KEY_PAD_STAR, 0, "*"},        //
             {MV_KEY_PAD_ENTER, 0, ""},        // keypad Enter, drawn as a glyph
             {MV_KEY_BACKSPACE, 0, "(none)"},  // not shown, not changed here
             {'a', 0, "(none)"},               //
         })
        EXPECT_EQ(label_of(function_key_cell_of_key(r.key, r.flags)), r.label) << r.key << "/" << r.flags;
}

TEST(FunctionKeyCells, WhatAKeyTypesIntoABinding) {
    struct row {
        int key, flags;
        std::wstring typed;
    };
    // A control character is written as a caret and the character 64 above it: 1 gives ^A, 0 with
    // Ctrl gives ^@, 27 gives ^[. Function keys, arrows and Alt with a letter type nothing.
    for (const auto& r : std::vector<row>{
             {'x', 0, L"x"},
             {L'é', 0, L"é"},
             {'^', 0, L"^"},  // a caret typed is the start of a control, as the file writes them
             {1, MV_KEY_FLAG_CTRL, L"^A"},
             {0, MV_KEY_FLAG_CTRL, L"^@"},
             {27 + 0, 0, L"^["},
             {MV_KEY_PAD0 + 5, 0, L"5"},  // keypad keys type their character
             {MV_KEY_PAD_STOP, 0, L"."},
             {MV_KEY_PAD_MINUS, 0, L"-"},
             {MV_KEY_B3, 0, L"6"},
             {MV_KEY_F1, 0, L""},
             {MV_KEY_UP, 0, L""},
             {'x', MV_KEY_FLAG_ALT, L""},
         })
        EXPECT_EQ(function_key_typed_text(r.key, r.flags), r.typed) << r.key;
    EXPECT_EQ(function_key_alt_code_text('^'), L"^^");  // a caret by its code stays a caret
    EXPECT_EQ(function_key_alt_code_text(1), L"^A");
    EXPECT_EQ(function_key_alt_code_text(0x263A), L"\u263A");
    // Code 0 adds nothing here, unlike Ctrl-@ above, which types ^@.
    EXPECT_EQ(function_key_alt_code_text(0), L"");
}

TEST_F(FunctionKeyEditor, SaveWritesTheFileInForceAndEveryEmulationOfItsFamilyTakesIt) {
    key_bindings on_file;
    on_file.bindings[MV_BIND_KBS] = L"^H";
    ASSERT_TRUE(write_keybindings_file("linux.key", on_file));
    mv_status.emulation = MV_EMUL_LINUX;
    // This is a copy of the keyboard in force, so the edits below reach the emulations only
    // through the editor's save.
    key_bindings edited = switch_current_keyboard("");
    ASSERT_EQ(current_keyboard_filename, "linux.key");
    edited.bindings[MV_BIND_KF1 + 4] = L"ls^M";
    edited.bindings[MV_BIND_ALT_F1] = L"alt";
    function_key_editor_load(edited);
    EXPECT_EQ(function_key_cell_value(4), L"ls^M");

    mv_saved_state = MV_STATE_CONSOLE;
    mv_program_state = MV_STATE_FUNCTION_KEYS;
    function_key_editor_keyboard_handler('S', 0);
    EXPECT_EQ(mv_program_state, MV_STATE_CONSOLE);
    auto lines = read_lines(prefs.path / "linux.key");
    ASSERT_TRUE(lines);
    EXPECT_NE(std::find(lines->begin(), lines->end(), "kf5=ls^M"), lines->end());
    EXPECT_NE(std::find(lines->begin(), lines->end(), "kbs=^H"), lines->end());  // Backspace kept
    // Both Linux emulations share linux.key, so a save has to refresh both keyboards, not just the
    // one in use.
    for (auto emulation : {MV_EMUL_LINUX, MV_EMUL_LINUX_UTF8}) {
        EXPECT_EQ(emulation_keyboards[emulation].bindings[MV_BIND_KF1 + 4], L"ls^M") << emulation;
        EXPECT_EQ(emulation_keyboards[emulation].bindings[MV_BIND_ALT_F1], L"alt") << emulation;
    }
}

TEST_F(FunctionKeyEditor, LeavingWithoutSavingShowsTheFileAsItWasNextTime) {
    key_bindings own;
    own.bindings[MV_BIND_KF1] = L"on file";
    ASSERT_TRUE(write_keybindings_file("bbs.key", own));
    key_bindings edited = switch_current_keyboard("bbs.key");
    edited.bindings[MV_BIND_KF1] = L"not saved";
    function_key_editor_load(edited);

    mv_saved_state = MV_STATE_PHONEBOOK;
    mv_program_state = MV_STATE_FUNCTION_KEYS;
    // Backquote leaves without saving. The editor's own copy must fall back to the bindings on
    // file, or the dropped edit would show up next time.
    function_key_editor_keyboard_handler('`', 0);
    EXPECT_EQ(mv_program_state, MV_STATE_PHONEBOOK);
    EXPECT_EQ(function_key_cell_value(0), L"on file");
    EXPECT_EQ(custom_keyboard.bindings[MV_BIND_KF1], L"on file");
    EXPECT_EQ(custom_keyboard_filename, "bbs.key");  // an entry's own file stays in force
}
