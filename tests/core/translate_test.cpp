/*
 * Checks how translate tables are read, written, created and applied, for 8-bit and Unicode
 * characters. Most tests write a small file into the scratch prefs directory, load it and compare
 * the result with a table built in the test. The tables in force and their file names are global
 * and SetUp does not reset them, so a test that relies on them first fills or loads them.
 */
#include "core/translate.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/common.h"
#include "outside.h"
#include "platform/files.h"
#include "support/scratch.h"

namespace {
class Translate : public testing::Test {
  protected:
    void SetUp() override {
        // Bare file names resolve against this directory, so it has to be set before a test reads
        // or writes a table.
        mv_prefs_dir = dir.path;
        core_seen = {};
        translate_tables_saved = false;
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir.path / name) << text; }

    scratch_directory dir;
};

// Starts from the identity and applies the changes. The first number of a pair is used as an index
// without a check, so it must lie within 0 to 255.
translate_8bit_table with(std::initializer_list<std::pair<int, int>> changes) {
    auto table = identity_8bit_table();
    for (auto [from, to] : changes) table[from] = static_cast<std::uint8_t>(to);
    return table;
}
}  // namespace

TEST_F(Translate, EightBitFilesReadBySection) {
    struct row {
        const char* what;
        const char* text;
        translate_8bit_table input, output;
    };
    // Reduction to a byte drops multiples of 256: 300 becomes 44 and 321 becomes 65. A line counts
    // only if it parses to its end, apart from trailing blanks and a carriage return, so "65 =
    // 66x" changes nothing.
    const std::vector<row> rows = {
        {"both sections", "[input]\n36 = 111\n[output]\n97=98\n", with({{36, 111}}), with({{97, 98}})},
        {"an output section with no input line before it counts for nothing", "[output]\n97 = 98\n",
         identity_8bit_table(), identity_8bit_table()},
        {"numbers are reduced to a byte", "[input]\n300 = 321\n", with({{44, 65}}), identity_8bit_table()},
        {"lines that do not parse are passed over, the rest applies",
         "# comment\n[input]\n0x41 = 66\n65 = 66x\n-1 = 5\n65 =\n66\n  67 = 68  \r\n[input]\n",
         with({{67, 68}}), identity_8bit_table()},
    };
    for (const auto& r : rows) {
        write("t.xl8", r.text);
        // Zeroed rather than set to the identity, so the load itself must fill every entry that
        // the file does not name.
        translate_8bit_table input{}, output{};
        ASSERT_TRUE(load_translate_8bit_file("t.xl8", input, output)) << r.what;
        EXPECT_EQ(input, r.input) << r.what;
        EXPECT_EQ(output, r.output) << r.what;
    }
    translate_8bit_table untouched = with({{1, 2}}), also = untouched;
    // A failed load must leave the caller's table as it was, here with 1 still mapped to 2.
    EXPECT_FALSE(load_translate_8bit_file("missing.xl8", untouched, also));
    EXPECT_EQ(untouched, with({{1, 2}}));
}

TEST_F(Translate, UnicodeFilesKeepEveryPairInOrder) {
    write("t.xlu",
          "[input]\n\\u0041 = \\u0042\n\\u0041 = \\u0043\nu0044 = \\u0045\n\\x0046 = \\u0047\n"
          "\\u1F600 = \\u0021\n\\u110000 = \\u0021\n[output]\n\\u00e9 = \\u0065\n");
    translate_unicode_table input, output;
    ASSERT_TRUE(load_translate_unicode_file("t.xlu", input, output));
    EXPECT_EQ(input, (translate_unicode_table{{L'A', L'B'}, {L'A', L'C'}, {0x1F600, L'!'}}));
    EXPECT_EQ(output, (translate_unicode_table{{0xE9, L'e'}}));

    translate_table_unicode_input = input;
    EXPECT_EQ(translate_unicode_input(L'A'), L'B') << "the first pair wins";
    EXPECT_EQ(translate_unicode_input(L'Z'), L'Z');

    ASSERT_TRUE(write_translate_unicode_file("out.xlu", input, output));
    translate_unicode_table read_input, read_output;
    ASSERT_TRUE(load_translate_unicode_file("out.xlu", read_input, read_output));
    EXPECT_EQ(read_input, input);
    EXPECT_EQ(read_output, output);
    // Code points are written in lower-case hex with at least four digits, so 1F600 comes back as
    // five.
    EXPECT_NE(
        read_file(dir.path / "out.xlu")->find("\\u0041 = \\u0042\n\\u0041 = \\u0043\n\\u1f600 = \\u0021\n"),
        std::string::npos);
}

TEST_F(Translate, WritingAnIdentityGivesTheHeaderAndEmptySections) {
    // Entries that map to themselves are not written, which leaves both sections empty.
    ASSERT_TRUE(write_translate_8bit_file("id.xl8", identity_8bit_table(), identity_8bit_table()));
    auto text = *read_file(dir.path / "id.xl8");
    EXPECT_TRUE(text.starts_with("# Mivro ASCII translate tables file\n"));
    EXPECT_TRUE(text.ends_with("#     36 = 111\n# ...in the [input] section.\n#\n\n[input]\n\n[output]\n"))
        << text;
}

TEST_F(Translate, AFailedWriteIsReported) {
    EXPECT_FALSE(
        write_translate_8bit_file("no-such-dir/x.xl8", identity_8bit_table(), identity_8bit_table()));
    EXPECT_NE(core_seen.errors.find("Error opening file \"no-such-dir/x.xl8\" for writing: "),
              std::string::npos);
    EXPECT_FALSE(translate_tables_saved);
}

TEST_F(Translate, StartUpCreatesTheDefaultsAndTheEbcdicTable) {
    // 36 is '$' and 111 is 'o'. An existing default file is loaded, while the absent default.xlu
    // is created.
    write("default.xl8", "[input]\n36 = 111\n");
    initialize_translate_tables();
    EXPECT_EQ(translate_8bit_input('$'), 'o');
    EXPECT_EQ(translate_8bit_filename(), "default.xl8");
    EXPECT_TRUE(std::filesystem::exists(dir.path / "default.xlu"));
    EXPECT_EQ(translate_unicode_filename(), "default.xlu");

    translate_8bit_table input, output;
    ASSERT_TRUE(load_translate_8bit_file("ebcdic.xl8", input, output));
    EXPECT_EQ(input, ebcdic_input_table());
    // The output table must undo the input table, which is possible only if the input table sends
    // no two bytes to the same value.
    for (int byte = 0; byte < 256; ++byte) EXPECT_EQ(output[input[byte]], byte);
    EXPECT_EQ(input[0xC1], 'A');
    EXPECT_EQ(input[0x40], ' ');

    // The text is no table at all, so it would survive only if start-up does not write over the
    // file.
    write("ebcdic.xl8", "mine\n");
    initialize_translate_tables();
    EXPECT_EQ(*read_file(dir.path / "ebcdic.xl8"), "mine\n") << "an existing EBCDIC file is left alone";
}

TEST_F(Translate, UsingAnEntrysFilesMakesThemTheOnesSavedTo) {
    initialize_translate_tables();
    // The empty [input] heading is needed, as an output section without one before it is ignored.
    write("bbs.xl8", "[input]\n[output]\n97 = 98\n");
    use_translate_table_8bit("bbs.xl8");
    EXPECT_EQ(translate_8bit_output('a'), 'b');
    EXPECT_EQ(translate_8bit_filename(), "bbs.xl8");

    use_translate_table_8bit("");
    EXPECT_EQ(translate_8bit_output('a'), 'b') << "an entry without a file of its own keeps the tables";

    use_translate_table_8bit("new.xl8");
    // A missing file puts the identity in force, so the a to b change from bbs.xl8 must be gone.
    EXPECT_EQ(translate_8bit_output('a'), 'a');
    EXPECT_TRUE(std::filesystem::exists(dir.path / "new.xl8"));
    EXPECT_EQ(translate_8bit_filename(), "new.xl8") << "a created file is the one in force too";

    use_translate_table_unicode(std::string(dir.path / "elsewhere.xlu"));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "elsewhere.xlu")) << "a path from / is used as it is";
}

TEST_F(Translate, TypedCharactersBecomeTheCodePagesBytes) {
    // The table is applied before the code page: 263A becomes E9, which ISO 8859-1 holds at byte
    // E9. ASCII skips the table, so the x to y pair has no effect.
    translate_table_unicode_output = {{L'x', L'y'}, {0x263A, 0xE9}};
    EXPECT_EQ(translate_unicode_to_8bit(0xE9, MV_CODEPAGE_CP437), 0x82);
    // A character the page cannot show becomes a question mark.
    EXPECT_EQ(translate_unicode_to_8bit(0x4E00, MV_CODEPAGE_CP437), '?');
    EXPECT_EQ(translate_unicode_to_8bit(0xE9, MV_CODEPAGE_DEC), '?');
    EXPECT_EQ(translate_unicode_to_8bit(L'x', MV_CODEPAGE_CP437), 'x') << "ASCII passes unchanged";
    EXPECT_EQ(translate_unicode_to_8bit(0x263A, MV_CODEPAGE_ISO8859_1), 0xE9) << "through the output table";
    // The table is global and would otherwise stay in force for later tests.
    translate_table_unicode_output.clear();
}
