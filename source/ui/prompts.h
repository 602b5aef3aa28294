// Three small input dialogs: the TCP port that host mode listens on, a character entered by its
// number, and the text to find.
#pragma once

#include <optional>
#include <string>

// "NEXT" for the next free port, or the number typed; nullopt when cancelled.
std::optional<std::string> listen_port_form();
// The character whose number is typed (four hexadecimal digits with `unicode`, else three decimal
// digits up to 255); -1 when cancelled.
int alt_code_form(bool unicode);
// The text to search for; nullopt when cancelled or empty.
std::optional<std::wstring> find_text_form();
