#include "core/color_table.h"

namespace {
constexpr color_entry entry(mv_color foreground, mv_color background, bool bold = false) {
    return {bold, foreground, background};
}

constexpr color_table builtin = {
    entry(MV_COLOR_CYAN, MV_COLOR_BLACK, true),    // terminal.header_lines
    entry(MV_COLOR_WHITE, MV_COLOR_BLACK),         // terminal.normal
    entry(MV_COLOR_WHITE, MV_COLOR_BLACK),         // terminal.background
    entry(MV_COLOR_GREEN, MV_COLOR_BLACK, true),   // terminal.debug_sent_color
    entry(MV_COLOR_BLUE, MV_COLOR_WHITE),          // status_line.item_enabled
    entry(MV_COLOR_BLACK, MV_COLOR_WHITE, true),   // status_line.item_disabled
    entry(MV_COLOR_BLUE, MV_COLOR_BLACK, true),    // window.border
    entry(MV_COLOR_BLACK, MV_COLOR_BLUE),          // window.normal
    entry(MV_COLOR_YELLOW, MV_COLOR_BLUE, true),   // menu_item.command
    entry(MV_COLOR_BLACK, MV_COLOR_BLUE, true),    // menu_item.command_unavailable
    entry(MV_COLOR_WHITE, MV_COLOR_BLUE),          // menu_item.text
    entry(MV_COLOR_WHITE, MV_COLOR_BLUE),          // field_label
    entry(MV_COLOR_YELLOW, MV_COLOR_BLUE, true),   // field_text
    entry(MV_COLOR_WHITE, MV_COLOR_BLUE),          // phonebook.entry
    entry(MV_COLOR_WHITE, MV_COLOR_BLACK),         // phonebook.selected
    entry(MV_COLOR_YELLOW, MV_COLOR_BLACK, true),  // phonebook.selected_tagged
    entry(MV_COLOR_YELLOW, MV_COLOR_BLUE, true),   // phonebook.entry_tagged
    entry(MV_COLOR_BLACK, MV_COLOR_WHITE),         // phonebook.field_text
    entry(MV_COLOR_GREEN, MV_COLOR_BLUE, true),    // script.label_running
    entry(MV_COLOR_RED, MV_COLOR_BLUE, true),      // script.label_finished
    entry(MV_COLOR_YELLOW, MV_COLOR_BLUE, true),   // script.label_finished_ok
    entry(MV_COLOR_WHITE, MV_COLOR_BLUE, true),    // help.border
    entry(MV_COLOR_WHITE, MV_COLOR_BLUE),          // help.background
    entry(MV_COLOR_YELLOW, MV_COLOR_BLUE, true),   // help.bold
    entry(MV_COLOR_BLACK, MV_COLOR_CYAN),          // help.link
    entry(MV_COLOR_WHITE, MV_COLOR_CYAN, true),    // help.link_selected
};

// The HTML colours of the eight colours, normal and bright.
constexpr const char* html_normal[8] = {"#000000", "#AB0000", "#00AB00", "#996600",
                                        "#0000AB", "#990099", "#009999", "#ABABAB"};
constexpr const char* html_bright[8] = {"#545454", "#FF6666", "#66FF66", "#FFFF66",
                                        "#6666FF", "#FF66FF", "#66FFFF", "#FFFFFF"};
}  // namespace

color_table mv_color_table = builtin;

const color_table& builtin_color_table() {
    return builtin;
}

int color_pair_number(color_index index) {
    const auto& e = mv_color_table[index];
    return color_pair(e.foreground, e.background);
}

attribute_bits color_bold_attr(color_index index) {
    return mv_color_table[index].bold ? MV_A_BOLD : MV_A_NORMAL;
}

std::string color_to_html(attribute_bits attrs, int pair) {
    int foreground = pair_foreground(pair), background = pair_background(pair);
    bool bold = attrs & MV_A_BOLD;
    std::string text_color = bold ? html_bright[foreground] : html_normal[foreground];
    std::string background_color = html_normal[background];
    if (attrs & MV_A_REVERSE) {
        text_color = html_normal[background];
        background_color = bold ? html_bright[foreground] : html_normal[foreground];
    }
    const char* decoration = "none";
    bool blink = attrs & MV_A_BLINK, underline = attrs & MV_A_UNDERLINE;
    if (blink && underline)
        decoration = "blink, underline";
    else if (underline)
        decoration = "underline";
    else if (blink)
        decoration = "blink";
    return "style=\"color: " + text_color + "; background-color: " + background_color +
           "; text-decoration: " + decoration + "; font-weight: normal\"";
}
