// Definitions of the calls that link/'s network engines make upward while a connection is opened, for
// test programs that open no network connection or do not look at what it says.
#include <string>

#include "quiet_link.h"

link_window_size quiet_link_window;

void link_timed_notice(std::string_view, double) {}
void link_dial_message(std::string_view) {}
void link_dial_failed() {}
void link_dial_success() {}
// Z is every host key question's way out: no test connects on a key it did not set.
int link_prompt(std::string_view, std::string_view, std::string_view, std::span<const std::string>) {
    return 'Z';
}
std::string link_terminal_type() {
    return "xterm";
}
std::string link_terminal_lang() {
    return "C.UTF-8";
}
link_window_size link_window() {
    return quiet_link_window;
}
