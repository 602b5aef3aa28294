// Who runs the program: the home directory and the login name.
#pragma once

#include <optional>
#include <string>

// The home directory: $HOME when set and not empty, else the account's entry in the user database.
// Found once and kept; nullopt when neither gives one.
std::optional<std::string> home_directory();

// The login name of the user running the program; empty when the system knows none.
std::string login_name();

// For tests: forget the kept home directory, so the next call looks again.
void forget_home_directory();
