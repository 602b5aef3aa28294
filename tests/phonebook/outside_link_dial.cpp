// The calls that link/'s network engines make upward; these tests open no network connection.
#include <string>

#include "link/outside.h"

void link_timed_notice(std::string_view, double) {}
void link_dial_message(std::string_view) {}
void link_dial_failed() {}
void link_dial_success() {}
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
    return {};
}
