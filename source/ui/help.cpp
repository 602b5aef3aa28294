/*
 * Turns the manual's marked-up text into a shared list of topics and adds two parts to it, the
 * option descriptions and an index. A parser walks the text once, acting on tags and character
 * references and collecting lines and links under the current topic. The steps of setup_help must
 * keep their order: the options go into a parsed topic, and the index reads the topics and links
 * already there. Lookups by key search the same list, so they find nothing before setup_help has
 * run.
 */
#include "ui/help.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/options.h"
#include "ui/screen.h"

namespace {
struct help_state {
    // A list, so that pointers to topics stay valid while others are added in front.
    std::list<help_topic> topics;
    bool ready = false;
};
help_state state;

void append_line(help_topic* topic, std::wstring line) {
    if (!topic) return;
    if (line.size() > HELP_LINE_WIDTH) line.resize(HELP_LINE_WIDTH);
    topic->lines.push_back(std::move(line));
}

// A line broken at blanks into lines of the help's width, the lines after the first indented as it
// is, so that they read as its continuation; a word wider than a line is cut where it fills one.
void append_wrapped(help_topic* topic, std::wstring_view text) {
    // Text of blanks only gives npos here, which the cap turns into 38. The cap also leaves
    // continuation lines at least 38 characters of room, so each pass of the loop takes some text
    // off.
    std::size_t indent = std::min(text.find_first_not_of(L' '), HELP_LINE_WIDTH / 2);
    std::wstring lead;  // the first line has its own
    while (lead.size() + text.size() > HELP_LINE_WIDTH) {
        std::size_t room = HELP_LINE_WIDTH - lead.size();
        // A blank at index `room` itself counts, as the text before it then fills the line
        // exactly. With an indent of 4, the first line takes up to 76 characters, its own indent
        // included, and later ones 72.
        auto blank = text.rfind(L' ', room);
        // A break inside the leading indent would give a line without words.
        bool at_blank = blank != std::wstring_view::npos && blank > text.find_first_not_of(L' ');
        std::size_t end = at_blank ? blank : room;
        append_line(topic, lead + std::wstring(text.substr(0, end)));
        text.remove_prefix(at_blank ? end + 1 : end);
        lead.assign(indent, L' ');
    }
    append_line(topic, lead + std::wstring(text));
}

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view tag) {
    // `at` must not exceed the text's size, or the subtraction wraps. The tag must be in capitals,
    // since only the text is converted.
    if (text.size() - at < tag.size()) return false;
    for (std::size_t i = 0; i < tag.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != tag[i]) return false;
    return true;
}

// A character reference at `at` ("&#65;" or "&#x41;"): its character and length, or length 0.
std::pair<wchar_t, std::size_t> character_reference(std::string_view text, std::size_t at) {
    if (at + 2 >= text.size() || text[at] != '&' || text[at + 1] != '#') return {0, 0};
    std::size_t i = at + 2;
    int base = 10;
    if (text[i] == 'x' || text[i] == 'X') base = 16, ++i;
    std::size_t digits_start = i;
    unsigned long value = 0;
    while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) &&
           (base == 16 || std::isdigit(static_cast<unsigned char>(text[i])))) {
        char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        value = value * base + static_cast<unsigned long>(d <= '9' ? d - '0' : d - 'a' + 10);
        // Tested after each digit, so a long run of digits is refused before `value` can overflow.
        if (value > 0x10FFFF) return {0, 0};
        ++i;
    }
    if (i == digits_start || i >= text.size() || text[i] != ';') return {0, 0};
    // For "&#65;" at 0 the digits end at index 4, which gives 'A' and length 5. Callers test the
    // length, since "&#0;" is a reference too.
    return {static_cast<wchar_t>(value), i + 1 - at};
}

// The text up to the next `stop` character from `at`; `at` moves past the stop.
std::string_view field(std::string_view text, std::size_t& at, char stop) {
    // A line end also stops the field and is not passed, so a tag left open ends with its line:
    // its remaining fields come out empty and the newline is still there to be handled.
    auto end = text.find_first_of(std::string{stop, '\n'}, at);
    if (end == std::string_view::npos) end = text.size();
    auto part = text.substr(at, end - at);
    at = end < text.size() && text[end] == stop ? end + 1 : end;
    return part;
}

struct parser {
    std::string_view text;
    std::list<help_topic> topics;
    help_topic* topic = nullptr;
    std::wstring line;
    // The index in topic->lines that the line being collected will get; links record it.
    int line_number = 0;

    void end_line() {
        append_line(topic, std::move(line));
        line.clear();
        ++line_number;
    }

    // "@TOPIC{key,title}": the rest of the source line is skipped.
    std::size_t start_topic(std::size_t at) {
        auto key = field(text, at, ',');
        auto title = field(text, at, '}');
        // Added in front, so of two topics with the same key the later one is found.
        topics.push_front({std::string(key), convert_unicode(title), {}, {}});
        topic = &topics.front();
        line.clear();
        line_number = 0;
        auto end = text.find('\n', at);
        return end == std::string_view::npos ? text.size() : end + 1;
    }

    // Reads "@LINK{key,label,column}". The label is not put into the line, as the browser draws it
    // over the line at its column; a column without digits gives 0. Fields are split before
    // references are converted, so "&#44;" can stand for a comma in a label.
    std::size_t add_link(std::size_t at) {
        auto key = field(text, at, ',');
        auto label = field(text, at, ',');
        auto column = field(text, at, '}');
        int x = 0;
        auto digits = column.find_first_not_of(' ');
        for (auto i = digits; i != std::string_view::npos && i < column.size() &&
                              std::isdigit(static_cast<unsigned char>(column[i]));
             ++i)
            x = x * 10 + (column[i] - '0');
        if (topic) topic->links.push_back({convert_unicode(label), std::string(key), line_number, x});
        return at;
    }

    // Marks each character of "@BOLD{text}" with the bit: 'A' (0x41) is stored as 0x8041. The
    // marking takes no cells of its own, so columns stay as counted.
    std::size_t add_bold(std::size_t at) {
        for (wchar_t c : convert_unicode(field(text, at, '}'))) line.push_back(c | HELP_BOLD);
        return at;
    }

    // Each branch moves `at` forward, which ends the loop. An "@" or "&" that starts no known form
    // reaches the last branch and is copied as it is.
    void run() {
        std::size_t at = 0;
        while (at < text.size()) {
            char c = text[at];
            if (c == '\n') {
                end_line();
                ++at;
            } else if (c == '@' && starts_with_nocase(text, at + 1, "TOPIC{")) {
                at = start_topic(at + 7);
            } else if (c == '@' && starts_with_nocase(text, at + 1, "LINK{")) {
                at = add_link(at + 6);
            } else if (c == '@' && starts_with_nocase(text, at + 1, "BOLD{")) {
                at = add_bold(at + 6);
            } else if (auto [ch, length] = character_reference(text, at); length > 0) {
                line.push_back(ch);
                at += length;
            } else {
                line.push_back(static_cast<unsigned char>(c));
                ++at;
            }
        }
        if (!line.empty()) end_line();
    }
};

help_topic* find_mutable(std::string_view key) {
    for (auto& topic : state.topics)
        if (topic.key == key) return &topic;
    return nullptr;
}

// Each option's key and default in bold, then its comment without the "#" marks and section headings.
void add_options_to_help() {
    auto* topic = find_mutable("CONFIGURATION");
    if (!topic) return;
    for (int id = 1; id <= MV_OPTION_COUNT; ++id) {
        auto type = static_cast<option_type>(id);
        auto option_key = get_option_key(type);
        if (option_key.empty()) continue;
        append_line(topic, L"");
        std::wstring heading;
        for (char c : option_key) heading.push_back(static_cast<unsigned char>(c) | HELP_BOLD);
        append_line(topic, heading);
        std::wstring value = L"    Default value: ";
        for (wchar_t c : widen_for_display(get_option_default(type))) value.push_back(c | HELP_BOLD);
        append_line(topic, value);
        append_line(topic, L"");
        std::vector<std::string> pieces;
        std::string_view comment = get_option_description(type);
        // An empty description still yields one empty piece, and so one blank line.
        for (std::size_t at = 0;;) {
            auto end = comment.find('\n', at);
            pieces.emplace_back(comment.substr(at, end == std::string_view::npos ? end : end - at));
            if (end == std::string_view::npos) break;
            at = end + 1;
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (pieces[i].find("--------") != std::string::npos) {
                ++i;  // a section heading and the line after it
                continue;
            }
            // Blanks in place of the marks keep the columns and give append_wrapped its indent: a
            // long "# text" continues 2 columns in.
            std::replace(pieces[i].begin(), pieces[i].end(), '#', ' ');
            append_wrapped(topic, widen_for_display(pieces[i]));
        }
    }
}

// The keys are gathered from topics and links before the index itself is added, and the set sorts
// them and drops duplicates. A link target that has no topic is left out.
void build_help_index() {
    std::set<std::string> keys;
    for (const auto& topic : state.topics) {
        keys.insert(topic.key);
        for (const auto& link : topic.links) keys.insert(link.key);
    }
    state.topics.push_front({"HELP_INDEX", L"Index", {}, {}});
    auto& index = state.topics.front();
    for (const auto& key : keys) {
        if (key == "HELP_NOP") continue;
        const help_topic* target = find_topic(key);
        if (!target) continue;
        // The size is taken before the empty line is added, so link n stands on line n, where the
        // browser draws its label.
        index.links.push_back({target->title, key, static_cast<int>(index.lines.size()), 5});
        index.lines.emplace_back();
    }
}
}  // namespace

std::wstring convert_unicode(std::string_view text) {
    std::wstring out;
    for (std::size_t at = 0; at < text.size();) {
        if (auto [ch, length] = character_reference(text, at); length > 0) {
            out.push_back(ch);
            at += length;
        } else {
            out.push_back(static_cast<unsigned char>(text[at++]));
        }
    }
    return out;
}

// The text needs to live only until the return, since topics keep copies.
std::list<help_topic> parse_help_text(std::string_view text) {
    parser p{text, {}, nullptr, {}, 0};
    p.run();
    return std::move(p.topics);
}

void setup_help() {
    if (state.ready) return;
    state.topics = parse_help_text(help_source_text());
    add_options_to_help();
    build_help_index();
    state.ready = true;
}

const std::list<help_topic>& help_topics() {
    return state.topics;
}

const help_topic* find_topic(std::string_view key) {
    return find_mutable(key);
}

std::string_view help_screen_key(int screen) {
    // The position in the table is the screen number, so the order of the entries matters.
    static constexpr std::string_view keys[] = {
        "CONSOLE__ALT6_BEW",
        "CONSOLE__ALTO_MODEM_CFG",
        "CONSOLE__ALTY_COMM_PARMS",
        "PHONEBOOK",
        "PHONEBOOK_REVISE_ENTRY",
        "CONSOLE_MENU",
        "FILE_PROTOCOLS",
        "EMULATION",
        "CONSOLE__ALTA_TRANSLATE",
        "CODEPAGE",
        "FUNCTION_KEYS",
    };
    if (screen < 0 || screen >= static_cast<int>(std::size(keys))) return "HELP_NOP";
    return keys[screen];
}

void launch_help(int screen) {
    help_browser(help_screen_key(screen));
}
