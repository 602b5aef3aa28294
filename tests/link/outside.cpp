// The link tests' own definitions of the calls that link/ makes upward: they record what was shown
// and answer questions as the test sets.
#include "link/outside.h"

#include <string>

#include "link/link_test_support.h"

link_outside_record outside;

// The 8-bit output table of these tests turns 'a' into 'A', so that a test sees which bytes passed it.
void link_translate_output(std::span<std::uint8_t> bytes) {
    for (auto& byte : bytes)
        if (byte == 'a') byte = 'A';
}

void link_outgoing_bytes(std::span<const std::uint8_t> bytes) {
    outside.outgoing.append(bytes.begin(), bytes.end());
}

void link_notice(std::string_view text) {
    outside.notices.emplace_back(text);
}
void link_timed_notice(std::string_view text, double) {
    outside.notices.emplace_back(text);
}
void link_connection_ended() {}

void link_dial_message(std::string_view text) {
    outside.messages.emplace_back(text);
}
void link_dial_failed() {
    ++outside.failures;
}
void link_dial_success() {
    ++outside.successes;
}
int link_prompt(std::string_view title, std::string_view, std::string_view,
                std::span<const std::string> lines) {
    outside.prompts.emplace_back(title);
    outside.prompt_lines.assign(lines.begin(), lines.end());
    return outside.answer;
}
std::string link_terminal_type() {
    return outside.terminal_type;
}
std::string link_terminal_lang() {
    return outside.terminal_lang;
}
link_window_size link_window() {
    return outside.window;
}
