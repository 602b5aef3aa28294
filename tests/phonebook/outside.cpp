// The calls that the folders below phonebook/ make upward, as the phone book tests see them.
#include "outside.h"

#include "core/outside.h"

std::vector<std::string> notices;

void core_notice(std::string_view text) {
    notices.emplace_back(text);
}
