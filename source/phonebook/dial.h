// Dialing a phone book entry by its connection method, and the common end of every connect.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/phonebook_entry.h"

// "MODEM", "LOCAL", "RLOGIN", "SSH", "TELNET", "SOCKET" or "CMDLINE"; empty for other values.
std::string_view method_string(dial_method method);
// The method whose text begins `text` (tried as LOCAL, SSH, MODEM, RLOGIN, TELNET, SOCKET, CMDLINE);
// LOCAL for anything else.
dial_method method_from_string(std::string_view text);
// "22" for SSH, "23" for TELNET and SOCKET, empty for the others.
std::string default_port(dial_method method);
