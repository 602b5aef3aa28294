// The calls that core/ declares in its outside.h.
#include "core/outside.h"

#include <cstdio>

void core_notice(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}
