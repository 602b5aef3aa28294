/*
 * The tests load colour files from a scratch directory into the global mv_color_table and compare
 * its entries, and the attributes derived from them, with expected values. Because that table
 * outlives a test, it is set back to the built-in colours before a load whose result is compared.
 * Others turn cells into HTML and a screen image into lines. The last opens a real curses screen
 * on a temporary file, so that the sequences sent to the terminal can be read afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/color_table.h"
#include "platform/files.h"
#include "support/scratch.h"
#include "ui/colors.h"
#include "ui/screen.h"

namespace {
// color_entry takes bold first; this helper takes the order of a line in the colour file:
// foreground, background, then bold.
color_entry color(mv_color foreground, mv_color background, bool bold = false) {
    return {bold, foreground, background};
}

// The stream is a temporary, closed at the end of the statement, so the text is on disk before
// load_colors opens the file. Writing again replaces the old text.
void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}
}  // namespace

TEST(ColorFile, AMissingFileIsWrittenAndTheNextStartReadsIt) {
    scratch_directory dir;
    auto path = dir.path / "colors.cfg";
    mv_color_table = builtin_color_table();
    EXPECT_FALSE(load_colors(path));
    // The file just written gives this entry a black background, so blue here shows that the first
    // call wrote the theme without applying it.
    EXPECT_EQ(mv_color_table[MV_COLOR_FIELD_TEXT], color(MV_COLOR_YELLOW, MV_COLOR_BLUE, true));

    auto lines = read_lines(path);
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[0], "# Mivro colors config file.");
    // Whole lines are compared, so the spaces before the equals sign count too.
    EXPECT_NE(std::find(lines->begin(), lines->end(), "status_line.item_enabled  = blue, white"),
              lines->end());
    EXPECT_NE(std::find(lines->begin(), lines->end(), "# status_line.item_enabled  = magenta, white, bold"),
              lines->end());
    EXPECT_NE(std::find(lines->begin(), lines->end(), "menu_item.command_unavailable = black, blue, bold"),
              lines->end());

    EXPECT_TRUE(load_colors(path));
    // The written theme differs from the built-in values in these three entries alone.
    color_table expected = builtin_color_table();
    expected[MV_COLOR_STATUS_ITEM_DISABLED] = color(MV_COLOR_BLACK, MV_COLOR_WHITE);
    expected[MV_COLOR_FIELD_TEXT] = color(MV_COLOR_YELLOW, MV_COLOR_BLACK, true);
    expected[MV_COLOR_HELP_BORDER] = color(MV_COLOR_WHITE, MV_COLOR_BLACK, true);
    // Comparing the full table also catches a line in the written file that sets some other entry
    // by mistake.
    for (int i = 0; i < MV_COLOR_TABLE_SIZE; ++i) EXPECT_EQ(mv_color_table[i], expected[i]) << "entry " << i;
}

TEST(ColorFile, OnlyAMissingFileIsReplaced) {
    scratch_directory dir;
    auto path = dir.path / "colors.cfg";
    std::filesystem::create_directory(path);  // there, but no file that can be read
    EXPECT_FALSE(load_colors(path));
    // load_colors returns false for a missing file as well, so the return value can't tell the
    // cases apart; that the directory is still there does.
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(ColorFile, LinesAndValues) {
    struct row {
        const char* what;
        std::string line;
        color_index index;
        color_entry expected;
    };
    // Starting from a bold entry lets the rows tell a kept value from a changed one. With "purple,
    // white" the unknown foreground stays blue, the background turns white and bold is cleared
    // because the word is absent. With "red" alone not even the foreground changes.
    const color_entry border = builtin_color_table()[MV_COLOR_WINDOW_BORDER];  // blue on black, bold
    const color_entry link = builtin_color_table()[MV_COLOR_HELP_LINK];        // black on cyan
    for (const auto& [what, line, index, expected] : std::vector<row>{
             {"names in any case, brown is yellow", "window.border = BROWN, Black, BOLD",
              MV_COLOR_WINDOW_BORDER, color(MV_COLOR_YELLOW, MV_COLOR_BLACK, true)},
             {"no bold word clears bold", "window.border = red, green", MV_COLOR_WINDOW_BORDER,
              color(MV_COLOR_RED, MV_COLOR_GREEN)},
             {"an unknown foreground is kept", "window.border = purple, white", MV_COLOR_WINDOW_BORDER,
              color(border.foreground, MV_COLOR_WHITE)},
             {"no background changes nothing", "window.border = red", MV_COLOR_WINDOW_BORDER, border},
             {"grey is white", "window.border=grey,gray,bold", MV_COLOR_WINDOW_BORDER,
              color(MV_COLOR_WHITE, MV_COLOR_WHITE, true)},
             {"a comment", "# help.link = white, red", MV_COLOR_HELP_LINK, link},
             {"an indented line is read", "   help.link = white, red  \r", MV_COLOR_HELP_LINK,
              color(MV_COLOR_WHITE, MV_COLOR_RED)},
             {"the longer key is not taken for the shorter", "help.link_selected = red, red",
              MV_COLOR_HELP_LINK, link},
             {"an empty value", "help.link =   ", MV_COLOR_HELP_LINK, link},
         }) {
        scratch_directory dir;
        write(dir.path / "colors.cfg", line + "\n");
        mv_color_table = builtin_color_table();
        // A file that can be read counts as loaded even when its only line is a comment or has no
        // usable value.
        EXPECT_TRUE(load_colors(dir.path / "colors.cfg")) << what;
        EXPECT_EQ(mv_color_table[index], expected) << what;
    }
}

TEST(ColorFile, LoadingAndReloadingGiveTheEmulationsTheTerminalColours) {
    scratch_directory dir;
    auto path = dir.path / "colors.cfg";
    mv_color_table = builtin_color_table();
    // mv_normal_color and mv_debug_sent_color are kept apart from the table, so load_colors has to
    // refresh them after it has read the entries.
    write(path, "terminal.normal = white, blue\nterminal.debug_sent_color = red, black, bold\n");
    ASSERT_TRUE(load_colors(path));
    EXPECT_EQ(mv_normal_color, make_cell_attr(MV_A_NORMAL, MV_COLOR_WHITE, MV_COLOR_BLUE));
    EXPECT_EQ(mv_debug_sent_color, make_cell_attr(MV_A_BOLD, MV_COLOR_RED, MV_COLOR_BLACK));

    write(path, "terminal.normal = yellow, black, bold\n");
    ASSERT_TRUE(load_colors(path));
    EXPECT_EQ(mv_normal_color, make_cell_attr(MV_A_BOLD, MV_COLOR_YELLOW, MV_COLOR_BLACK));
    mv_color_table = builtin_color_table();
    // No line names terminal.normal here, yet the attribute must follow the table back to white on
    // black. If it were refreshed only for keys found in the file, it would stay bold yellow from
    // the load before.
    write(path, "");
    ASSERT_TRUE(load_colors(path));
    EXPECT_EQ(mv_normal_color, make_cell_attr(MV_A_NORMAL, MV_COLOR_WHITE, MV_COLOR_BLACK));
}

TEST(ColorTable, HtmlStyleOfACell) {
    // Bold shows as the brighter red FF6666 while font-weight stays normal.
    int red_on_black = color_pair(MV_COLOR_RED, MV_COLOR_BLACK);
    EXPECT_EQ(
        color_to_html(MV_A_BOLD, red_on_black),
        "style=\"color: #FF6666; background-color: #000000; text-decoration: none; font-weight: normal\"");
    // Reverse swaps the colours after bold has brightened the foreground, so the bright red
    // becomes the background and the text is plain black.
    EXPECT_EQ(color_to_html(MV_A_BOLD | MV_A_REVERSE | MV_A_UNDERLINE | MV_A_BLINK, red_on_black),
              "style=\"color: #000000; background-color: #FF6666; text-decoration: blink, underline; "
              "font-weight: normal\"");
}

TEST(ColorTable, ScreenImageIntoLines) {
    std::vector<std::uint8_t> image;
    // Each cell is two bytes, the character and then its attribute, and a row is 80 cells, so cell
    // 81 starts a second line. In 0x1E the high digit 1 is the blue background; the low digit 0xE
    // is 8 for bright, which becomes bold, plus 6 for yellow.
    for (int i = 0; i < 81; ++i)
        image.insert(image.end(), {0xDB, 0x1E});  // full block, bright yellow on blue
    auto lines = load_info_screen_logo(image);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].length, 80);
    EXPECT_EQ(lines[1].length, 1);
    EXPECT_EQ(lines[1].cells[0].ch, U'\u2588');
    EXPECT_EQ(lines[1].cells[0].attr, make_cell_attr(MV_A_BOLD, MV_COLOR_YELLOW, MV_COLOR_BLUE));
    // 160 bytes are exactly 80 cells.
    image.resize(160);
    EXPECT_EQ(load_info_screen_logo(image).size(), 2u) << "a whole row ends with an empty line";
}

// Where the terminal can change its colours, the sixteen get the DOS values at the start and the
// terminal's own back at the end; where it cannot, nothing is sent for them. The colour file written
// on a first start says which it was: it claims the DOS colours only where they were set, and
// elsewhere tells how to give the terminal them.
TEST(TerminalColors, TheSixteenAreSetWhereTheTerminalCanAndPutBackAtTheEnd) {
    std::setlocale(LC_ALL, "C.UTF-8");
    for (const auto& [term, can] : {std::pair{"xterm-256color", true}, {"tmux-256color", false}}) {
        scratch_directory dir;
        // The pipe stands in for the keyboard. Its write end stays open until the screen is down,
        // so curses sees a quiet keyboard and not the end of input.
        int keyboard[2];
        ASSERT_EQ(pipe(keyboard), 0);
        std::FILE* in = fdopen(keyboard[0], "r");
        std::FILE* out = std::tmpfile();
        ASSERT_TRUE(screen_open(term, out, in)) << term;
        mv_color_table = builtin_color_table();
        EXPECT_FALSE(load_colors(dir.path / "colors.cfg"));  // missing: written for this terminal
        // The file had to be written while the screen was open, since its text depends on the
        // terminal; the sequence that restores the colours goes out only by this teardown, so the
        // output is read after it.
        screen_teardown();
        std::string file = contents(dir.path / "colors.cfg");
        EXPECT_EQ(
            file.find("# Mivro remaps the curses colors to match DOS / VGA colors") != std::string::npos, can)
            << term << "\n"
            << file;
        EXPECT_EQ(file.find("does not let Mivro change its\n# colors") != std::string::npos, !can)
            << term << "\n"
            << file;
        EXPECT_NE(file.find("# xterm*color15: rgb:fc/fc/fc\n"), std::string::npos) << term;
        close(keyboard[1]);
        // This also closes keyboard[0], which fdopen handed to the stream; only the write end is
        // closed by hand.
        std::fclose(in);
        std::rewind(out);
        std::string sent;
        for (int c; (c = std::fgetc(out)) != EOF;) sent += static_cast<char>(c);
        std::fclose(out);
        // Red at 568 of 1000 is 0x90 of 0xFF; bright blue 215, 215, 999 is 0x36, 0x36, 0xFE.
        EXPECT_EQ(sent.find("\033]4;1;rgb:90/00/00") != std::string::npos, can) << term;
        EXPECT_EQ(sent.find("\033]4;12;rgb:36/36/FE") != std::string::npos, can) << term;
        // OSC 104 without a number resets the whole palette.
        EXPECT_EQ(sent.find("\033]104\007") != std::string::npos, can) << term;
        if (can) {
            // Both searches take the last match, so no colour may be set after the reset, or the
            // terminal would keep it once the program has ended.
            EXPECT_GT(sent.rfind("\033]104\007"), sent.rfind("\033]4;")) << term;
        }
    }
}
