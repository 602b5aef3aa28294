/*
 * These tests check the help that ships with the program, which setup_help loads and help_topics
 * and find_topic hand out, and the markup parser on short texts of their own. The shipped topics
 * are held against each other, through links, titles and the Index, and against the option
 * descriptions the program itself uses. A bold character carries HELP_BOLD inside its wchar_t, so
 * text is stripped of that bit before it is compared with plain words.
 */
#include "ui/help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

#include "core/options.h"

namespace {
std::wstring plain(const std::wstring& line) {
    std::wstring text;
    for (wchar_t c : line) text.push_back(c & ~HELP_BOLD);
    return text;
}

// The result refers into the list, so the caller has to keep the list in a variable for as long as
// it uses the topic.
const help_topic& only(const std::list<help_topic>& topics) {
    EXPECT_EQ(topics.size(), 1u);
    return topics.front();
}
}  // namespace

TEST(HelpText, EveryLinkLeadsToATopicAndEveryLineFits) {
    // The tests that look up shipped topics each call this first, so that any of them can run
    // alone.
    setup_help();
    for (const auto& topic : help_topics()) {
        for (const auto& link : topic.links)
            EXPECT_NE(find_topic(link.key), nullptr) << topic.key << " links to " << link.key;
        for (const auto& line : topic.lines) EXPECT_LE(line.size(), HELP_LINE_WIDTH) << topic.key;
    }
}

// The Index reaches every topic but itself and the empty one that stands in for a missing topic: each
// once, in the order of their keys, under its own title, one to a line at column 5.
TEST(HelpText, TheIndexLeadsToEveryTopicOnceInTheOrderOfTheirKeys) {
    setup_help();
    const help_topic* index = find_topic("HELP_INDEX");
    ASSERT_NE(index, nullptr);
    std::vector<std::string> expected;
    for (const auto& topic : help_topics())
        if (topic.key != "HELP_INDEX" && topic.key != "HELP_NOP") expected.push_back(topic.key);
    // The parser puts new topics in front, so the order of help_topics() is not that of the keys.
    std::sort(expected.begin(), expected.end());
    // Without a lower bound the test would also pass with hardly any topics loaded.
    ASSERT_GE(expected.size(), 19u) << "the screens' topics are there";

    std::vector<std::string> listed;
    for (const auto& link : index->links) {
        listed.push_back(link.key);
        const help_topic* target = find_topic(link.key);
        ASSERT_NE(target, nullptr) << link.key;
        EXPECT_EQ(link.label, target->title) << link.key;
        EXPECT_EQ(link.x, 5) << link.key;
        EXPECT_EQ(link.line_number, static_cast<int>(listed.size()) - 1) << link.key;
        EXPECT_LT(static_cast<std::size_t>(link.line_number), index->lines.size()) << link.key;
    }
    // Comparing the whole lists catches a missing topic, a repeated one and a wrong order at once.
    EXPECT_EQ(listed, expected);
}

TEST(HelpText, ConfigurationEndsWithEveryOptionWithoutItsSectionHeadings) {
    setup_help();
    const help_topic* topic = find_topic("CONFIGURATION");
    ASSERT_NE(topic, nullptr);
    // The row of stars ends the topic's own text; what follows it is made from the option
    // descriptions.
    auto stars = std::find_if(topic->lines.begin(), topic->lines.end(),
                              [](const std::wstring& line) { return plain(line).starts_with(L"*****"); });
    ASSERT_NE(stars, topic->lines.end());
    bool has_default = false;
    for (const auto& line : std::span(std::next(stars), topic->lines.end())) {
        EXPECT_EQ(plain(line).find(L"--------"), std::wstring::npos);
        EXPECT_EQ(line.find(L'#'), std::wstring::npos);
        if (plain(line).starts_with(L"    Default value: ")) has_default = true;
        // Only an option's key starts at the margin: a comment wrapped onto more lines keeps its indent.
        if (!line.empty() && line[0] != L' ') {
            EXPECT_TRUE(line[0] & HELP_BOLD) << plain(line);
        }
    }
    EXPECT_TRUE(has_default);

    // Every comment is there whole, however long its lines: the topic's text, its lines joined,
    // holds each comment's words in order.
    auto words = [](std::wstring text) {
        // Makes texts comparable however they are wrapped: # and line ends become blanks, runs of
        // blanks become one, and none is left at either end. "# a\n#  b" gives "a b".
        std::wstring joined;
        for (wchar_t c : text) {
            c = c == L'#' || c == L'\n' ? L' ' : c;
            if (c != L' ' || (!joined.empty() && joined.back() != L' ')) joined.push_back(c);
        }
        if (!joined.empty() && joined.back() == L' ') joined.pop_back();
        return joined;
    };
    std::wstring all;
    // The blank keeps the last word of a line from running into the first word of the next.
    for (const auto& line : std::span(std::next(stars), topic->lines.end())) all += plain(line) + L" ";
    all = words(all);
    // Option ids start at 1, and the last one equals the count.
    for (int id = 1; id <= MV_OPTION_COUNT; ++id) {
        std::string_view comment = get_option_description(static_cast<option_type>(id));
        // A section heading and the line after it are left out.
        if (auto heading = comment.find("--------"); heading != std::string_view::npos) {
            // The inner search finds the end of the heading line, the outer one the end of the
            // line after it. If no line end follows, nothing of the comment remains to be looked
            // for.
            auto after = comment.find('\n', comment.find('\n', heading) + 1);
            comment.remove_prefix(after == std::string_view::npos ? comment.size() : after + 1);
        }
        std::wstring expected = words(std::wstring(comment.begin(), comment.end()));
        EXPECT_NE(all.find(expected), std::wstring::npos) << get_option_key(static_cast<option_type>(id));
    }
}

// What the help says of a screen holds for it.
TEST(HelpText, SaysWhatTheProgramDoes) {
    setup_help();
    // An unknown topic gives an empty text, so the search for what it should say fails and names
    // the topic.
    auto text_of = [](const char* key) {
        std::wstring text;
        if (const help_topic* topic = find_topic(key))
            for (const auto& line : topic->lines) text += plain(line) + L"\n";
        return text;
    };
    struct row {
        const char* topic;
        std::wstring says, never_says;
    };
    for (const auto& [topic, says, never_says] : std::vector<row>{
             {"REFERENCE_10_OPTIONS", L"ssh, rlogin, telnet, socket or shell", L""},
             {"CONSOLE__ALT6_BEW", L"the list of files for a batch upload", L"received"},
         }) {
        std::wstring text = text_of(topic);
        EXPECT_NE(text.find(says), std::wstring::npos) << topic;
        // An empty string is found in any text, so a row without a forbidden phrase has to skip
        // this check.
        if (!never_says.empty()) {
            EXPECT_EQ(text.find(never_says), std::wstring::npos) << topic;
        }
    }
}

TEST(HelpMarkup, TagsReferencesAndLinks) {
    const auto topics = parse_help_text(
        "dropped before any topic @LINK{X,x,1}\n"
        "@TOPIC{KEY,Caf&#233; &#x2191;} the rest is skipped\n"
        "a @bold{B&#65;} @q &amp &#; &#x41;\n"
        "see @LINK{OTHER,Oth&#X65;r,  40}there\n");
    const auto& topic = only(topics);
    EXPECT_EQ(topic.key, "KEY");
    EXPECT_EQ(topic.title, L"Caf\u00e9 \u2191");
    ASSERT_EQ(topic.lines.size(), 2u);
    std::wstring bold_b = {L'B' | HELP_BOLD, L'A' | HELP_BOLD};
    // An unknown tag and references without a number or a semicolon stay as they were written,
    // while &#65; is decoded even inside @bold.
    EXPECT_EQ(topic.lines[0], L"a " + bold_b + L" @q &amp &#; A");
    // A link leaves nothing in the line itself; its label is kept in the link, to be placed at
    // column x.
    EXPECT_EQ(topic.lines[1], L"see there");
    ASSERT_EQ(topic.links.size(), 1u);
    EXPECT_EQ(topic.links[0].key, "OTHER");
    EXPECT_EQ(topic.links[0].label, L"Other");
    EXPECT_EQ(topic.links[0].line_number, 1);
    EXPECT_EQ(topic.links[0].x, 40);
}

TEST(HelpMarkup, LongLinesAreCutAndNewTopicsComeFirst) {
    const auto topics = parse_help_text("@TOPIC{A,a}\n" + std::string(90, 'x') + "\n@TOPIC{B,b}\n");
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics.front().key, "B");
    EXPECT_EQ(topics.back().lines.at(0), std::wstring(76, L'x'));
}

TEST(HelpMarkup, ConvertUnicodeLeavesLooseAmpersands) {
    // Hexadecimal and decimal references are decoded, here to a shade block and a tab; "&b" and
    // "&#z" are no references and stay.
    EXPECT_EQ(convert_unicode("a&b&#x2592;&#9;&#z"), L"a&b\u2592\t&#z");
}

TEST(HelpScreens, EachScreenNumberHasItsTopic) {
    EXPECT_EQ(help_screen_key(3), "PHONEBOOK");
    EXPECT_EQ(help_screen_key(10), "FUNCTION_KEYS");
    EXPECT_EQ(help_screen_key(11), "HELP_NOP");
    EXPECT_EQ(help_screen_key(-1), "HELP_NOP");
    setup_help();
    // Going up to 11 includes a number without a screen of its own, so the topic that stands in
    // must exist too.
    for (int screen = 0; screen <= 11; ++screen) EXPECT_NE(find_topic(help_screen_key(screen)), nullptr);
}
