/*
 * Turns screen cells into text or HTML for writers of whole lines. line_text walks a buffer line,
 * passes its characters and combining marks through text_cell or html_cell, and calls
 * html_color_change where the attribute differs from the colour the caller carries along.
 */
#include "emulation/cell_text.h"

#include <climits>
#include <cwchar>

#include "core/color_table.h"

std::string text_cell(char32_t ch) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    // The conversion state is new for each call, so a character that fails cannot upset the next
    // one.
    std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(ch), &state);
    if (n == static_cast<std::size_t>(-1)) return "?";
    return std::string(bytes, n);
}

std::string html_cell(char32_t ch) {
    switch (ch) {
        case U' ':
            return "&nbsp;";
        case U'&':
            return "&amp;";
        case U'<':
            return "&lt;";
        case U'>':
            return "&gt;";
        default:
            break;
    }
    if (ch > 126) return "&#" + std::to_string(static_cast<std::uint32_t>(ch)) + ";";
    return std::string(1, static_cast<char>(ch));
}

// Closes a font element before opening the next, so the writer must already have one open.
std::string html_color_change(cell_attr attr) {
    return "</font><font " + color_to_html(cell_bits(attr), cell_pair(attr)) + ">";
}

std::string line_text(const scrollback_line& line, int width, cell_format format, cell_attr& last_color) {
    std::string out;
    bool html = format == cell_format::html;
    // A double-width character takes two columns: at width 80 the loop stops after cell 39.
    for (int i = 0; i < width && (!line.double_width || 2 * i < width); ++i) {
        cell here = i < line.length ? line.cells[static_cast<std::size_t>(i)] : cell{U' ', mv_normal_color};
        // Skipped before the colour test, so the second half of a wide character cannot cause a
        // colour change.
        if (here.ch == MV_WIDE_TAIL) continue;
        if (here.attr != last_color) {
            last_color = here.attr;
            if (html) out += html_color_change(here.attr);
        }
        out += html ? html_cell(here.ch) : text_cell(here.ch);
        for (const auto& mark : line.marks)
            if (mark.column == i) out += html ? html_cell(mark.ch) : text_cell(mark.ch);
        if (line.double_width) out += html ? "&nbsp;" : " ";
    }
    out += "\n";
    return out;
}
