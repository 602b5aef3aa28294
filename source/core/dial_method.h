// The connection methods by name, as the phone book file and the screens show them.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"

// "MODEM", "LOCAL", "RLOGIN", "SSH", "TELNET", "SOCKET" or "CMDLINE"; empty for other values.
std::string_view method_string(dial_method method);
// The method whose text begins `text` (tried as LOCAL, SSH, MODEM, RLOGIN, TELNET, SOCKET, CMDLINE);
// LOCAL for anything else.
dial_method method_from_string(std::string_view text);
// "22" for SSH, "23" for TELNET and SOCKET, empty for the others.
std::string default_port(dial_method method);
