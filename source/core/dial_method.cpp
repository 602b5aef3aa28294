/*
 * Both name lookups walk one constant table, so a method and its text cannot drift apart between
 * the two directions. The returned views point at string literals and stay valid for the whole
 * run.
 */
#include "core/dial_method.h"

#include <array>

namespace {
struct method_row {
    dial_method method;
    std::string_view text;
};

// In the order method_from_string tries them.
constexpr std::array<method_row, 7> methods{{
    {MV_DIAL_METHOD_LOCAL, "LOCAL"},
    {MV_DIAL_METHOD_SSH, "SSH"},
    {MV_DIAL_METHOD_MODEM, "MODEM"},
    {MV_DIAL_METHOD_RLOGIN, "RLOGIN"},
    {MV_DIAL_METHOD_TELNET, "TELNET"},
    {MV_DIAL_METHOD_SOCKET, "SOCKET"},
    {MV_DIAL_METHOD_CMDLINE, "CMDLINE"},
}};
}  // namespace

std::string_view method_string(dial_method method) {
    for (const auto& row : methods)
        if (row.method == method) return row.text;
    return {};
}

dial_method method_from_string(std::string_view text) {
    // The prefix test is case-sensitive: "SSH2" gives SSH, while "ssh" falls through to LOCAL. No
    // text in the table begins another, so order does not change the result.
    for (const auto& row : methods)
        if (text.starts_with(row.text)) return row.method;
    return MV_DIAL_METHOD_LOCAL;
}

std::string default_port(dial_method method) {
    switch (method) {
        case MV_DIAL_METHOD_SSH:
            return "22";
        case MV_DIAL_METHOD_TELNET:
        case MV_DIAL_METHOD_SOCKET:
            return "23";
        default:
            return "";
    }
}
