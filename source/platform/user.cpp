/*
 * Answers from the environment and the system's user database, in opposite orders: the home
 * directory asks $HOME first, the login name asks the account first. Only the home directory is
 * kept between calls.
 */
#include "platform/user.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {
struct user_state {
    bool looked = false;
    std::optional<std::string> home;
};
user_state state;

// The returned entry's strings lie in storage, so the caller keeps storage alive while it reads
// them.
std::optional<passwd> account_entry(std::vector<char>& storage) {
    passwd entry{};
    passwd* found = nullptr;
    storage.resize(16384);
    if (::getpwuid_r(::getuid(), &entry, storage.data(), storage.size(), &found) != 0 || !found)
        return std::nullopt;
    return entry;
}
}  // namespace

std::optional<std::string> home_directory() {
    if (state.looked) return state.home;
    // Set before the search, so a search that finds nothing is kept too.
    state.looked = true;
    const char* home = std::getenv("HOME");
    if (home && *home) {
        state.home = home;
    } else {
        std::vector<char> storage;
        auto entry = account_entry(storage);
        if (entry && entry->pw_dir && *entry->pw_dir) state.home = entry->pw_dir;
    }
    return state.home;
}

std::string login_name() {
    std::vector<char> storage;
    if (auto entry = account_entry(storage); entry && entry->pw_name) return entry->pw_name;
    if (const char* name = std::getenv("LOGNAME")) return name;
    if (const char* name = std::getenv("USER")) return name;
    return {};
}

void forget_home_directory() {
    state = {};
}
