/*
 * Checks the translate table editor: how keys move the cursor, how typed text becomes a value, and
 * what opening and saving a table do. The first tests call functions that depend on their
 * arguments alone. Those on the fixture use the global tables and the preferences directory, where
 * opening a table makes a copy to edit and saving writes the file whose tables are in force.
 */
#include "terminal/translate_editor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/common.h"
#include "core/keys.h"
#include "core/states.h"
#include "platform/files.h"
#include "support/scratch.h"

namespace {
struct TranslateEditor : testing::Test {
    scratch_directory prefs;
    void SetUp() override {
        // Must precede the initialization, which reads the default tables from this directory.
        mv_prefs_dir = prefs.path;
        initialize_translate_tables();
    }
    void TearDown() override {
        mv_prefs_dir.clear();
        // The tables are global; back at identity, where each byte stands for itself, they do not
        // affect later tests.
        translate_table_8bit_input = translate_table_8bit_output = identity_8bit_table();
        translate_table_unicode_input.clear();
        translate_table_unicode_output.clear();
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(prefs.path / name) << text; }
    std::string contents(const std::string& name) {
        auto text = read_file(prefs.path / name);
        // Tells a missing file from an empty one.
        return text ? *text : "(none)";
    }
};
}  // namespace

TEST(TranslateEditorMoves, TheArrowsStayOnTheirPageAndThePageKeysTurnIt) {
    struct row {
        int from, key, to;
    };
    // A page holds 128 bytes in columns of 16. Right adds 16 unless that leaves the page (112
    // stays), and left from 200 gives 184. The page keys go to the first cell of the other page,
    // not to the same place on it: 97 goes to 128.
    for (const auto& r : std::vector<row>{
             {0, MV_KEY_DOWN, 1},
             {15, MV_KEY_DOWN, 15},
             {16, MV_KEY_UP, 16},
             {0, MV_KEY_RIGHT, 16},
             {112, MV_KEY_RIGHT, 112},
             {128, MV_KEY_LEFT, 128},
             {200, MV_KEY_LEFT, 184},
             {97, MV_KEY_NPAGE, 128},
             {200, MV_KEY_PPAGE, 0},
             {200, MV_KEY_NPAGE, 0},
             {5, MV_KEY_HOME, 5},
         })
        EXPECT_EQ(translate_8bit_move(r.from, r.key), r.to) << r.from << " " << r.key;
    // A page here is 96 characters, six columns of 16. 682 full pages take 65472 characters, so
    // the last page begins at 0xFFC0 and has only four columns; turning back from the first page
    // wraps to it.
    for (const auto& r : std::vector<row>{
             {0, MV_KEY_PPAGE, 0xFFC0},       // the last page, of 64
             {50, MV_KEY_PPAGE, 0xFFC0},      //
             {96, MV_KEY_PPAGE, 0},           //
             {0xFFC0, MV_KEY_NPAGE, 0},       //
             {0xFF60, MV_KEY_NPAGE, 0xFFC0},  //
             {0xFFF0, MV_KEY_RIGHT, 0xFFF0},  // no seventh column, and none past the end
             {0xFFE0, MV_KEY_RIGHT, 0xFFF0},  //
             {80, MV_KEY_RIGHT, 80},          // the sixth column is the last
             {96, MV_KEY_LEFT, 96},           //
             {0xFFFF, MV_KEY_DOWN, 0xFFFF},   //
             {111, MV_KEY_DOWN, 111},         // the bottom of a column
             {112, MV_KEY_UP, 112},           // and its top
             {113, MV_KEY_UP, 112},           //
         })
        EXPECT_EQ(translate_unicode_move(r.from, r.key), r.to) << std::hex << r.from << " " << r.key;
}

TEST(TranslateEditorValues, TypedValuesAndFindTexts) {
    // Only the low eight bits are kept: 300 - 256 = 44.
    EXPECT_EQ(translate_8bit_value(L"300"), 44);
    EXPECT_EQ(translate_8bit_value(L""), 0);  // an empty box strips the byte
    EXPECT_EQ(translate_8bit_value(L"98"), 98);
    EXPECT_EQ(translate_unicode_value(L"005A"), L'Z');
    EXPECT_EQ(translate_unicode_value(L""), 0);
    EXPECT_EQ(translate_find_position(L"7a"), 0x7a);
    EXPECT_EQ(translate_find_position(L"1F600"), 0xF600);  // its low 16 bits
    // One character that is no hex digit makes the whole text unusable; the leading 7 is not taken
    // on its own.
    EXPECT_EQ(translate_find_position(L"7g"), std::nullopt);
    EXPECT_EQ(translate_find_position(L"\u00C1"), std::nullopt);  // no letter beyond ASCII counts
    EXPECT_EQ(translate_find_position(L""), std::nullopt);
}

TEST(TranslateEditorValues, TheFirstPairOfACharacterIsTheOneShownAndChanged) {
    // A table may hold a character twice. Lookup and store both stop at the first pair, so the
    // second pair survives the edit unchanged.
    translate_unicode_table table{{L'A', L'B'}, {L'A', L'C'}};
    EXPECT_EQ(translate_unicode_lookup(table, L'A'), L'B');
    // A character without a pair stands for itself.
    EXPECT_EQ(translate_unicode_lookup(table, L'x'), L'x');
    translate_editing_store(table, L'A', L'D');
    translate_editing_store(table, L'x', L'x');  // kept here; the file leaves it out
    EXPECT_EQ(table, (translate_unicode_table{{L'A', L'D'}, {L'A', L'C'}, {L'x', L'x'}}));
}

TEST_F(TranslateEditor, TheMenuOpensEachTableOnACopyAndEscapeLeavesIt) {
    // Only the 8-bit output and the Unicode input table are changed, so the copies below show
    // which table each key opened.
    translate_table_8bit_output[97] = 98;
    translate_table_unicode_input = {{L'z', L'Z'}};
    struct row {
        int key;
        program_state state;
    };
    for (const auto& r : std::vector<row>{{'2', MV_STATE_TRANSLATE_EDITOR_8BIT},
                                          {'3', MV_STATE_TRANSLATE_EDITOR_UNICODE},
                                          {'5', MV_STATE_TRANSLATE_MENU},
                                          {27, MV_STATE_CONSOLE}}) {
        mv_program_state = MV_STATE_TRANSLATE_MENU;
        translate_table_menu_keyboard_handler(r.key, 0);
        EXPECT_EQ(mv_program_state, r.state) << r.key;
    }
    // The later rows opened no other 8-bit table, so the copy from key '2' is still there.
    EXPECT_EQ(translate_editor_8bit_copy()[97], 98);
    EXPECT_EQ(translate_editor_unicode_copy(), translate_table_unicode_input);
    translate_editor_open(MV_TRANSLATE_INPUT_8BIT);
    // Opening another table replaces the copy; the input table is still identity.
    EXPECT_EQ(translate_editor_8bit_copy()[97], 97);
}

// Dialling an entry with files of its own puts them in force: saving goes there, not to the defaults.
TEST_F(TranslateEditor, SavingWritesTheFileWhoseTablesAreInForce) {
    write("default.xlu", "[input]\n\\u0061 = \\u0062\n");
    write("default.xl8", "[input]\n1 = 2\n");
    write("entry.xlu", "[input]\n\\u007a = \\u005a\n");
    write("entry.xl8", "[input]\n3 = 4\n[output]\n5 = 6\n");
    initialize_translate_tables();
    use_translate_table_unicode("entry.xlu");
    use_translate_table_8bit("entry.xl8");
    // Taken before the saves, so the comparison below is of the whole default files.
    std::string default_unicode = contents("default.xlu"), default_8bit = contents("default.xl8");

    translate_editor_open(MV_TRANSLATE_OUTPUT_UNICODE);
    // One save uses a capital and the other a small letter; both are accepted.
    translate_unicode_editor_keyboard_handler('S', 0);
    EXPECT_EQ(mv_program_state, MV_STATE_TRANSLATE_MENU);
    translate_editor_open(MV_TRANSLATE_OUTPUT_8BIT);
    translate_8bit_editor_keyboard_handler('s', 0);
    EXPECT_EQ(mv_program_state, MV_STATE_TRANSLATE_MENU);

    EXPECT_EQ(contents("default.xlu"), default_unicode);
    EXPECT_EQ(contents("default.xl8"), default_8bit);
    // The output table was the one opened, yet the input pairs are in the file too: a save writes
    // both directions and must not drop the one not edited.
    EXPECT_NE(contents("entry.xlu").find("[input]\n\\u007a = \\u005a\n"), std::string::npos);
    // The blank line before [output] was not in the file as written above, so it comes from the
    // save.
    EXPECT_NE(contents("entry.xl8").find("[input]\n3 = 4\n\n[output]\n5 = 6\n"), std::string::npos);
    for (const char* name : {"entry.xlu", "entry.xl8"})  // written afresh
        EXPECT_EQ(contents(name).rfind("# Mivro ASCII translate tables file", 0), 0u) << name;
}
