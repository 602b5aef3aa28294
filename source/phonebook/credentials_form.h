// The "SSH Logon Credentials" dialog that dialing opens for an SSH entry without a user name or
// password.
#pragma once

#include <string>

// Asks for a user name and a password, starting from the values given. True, with both replaced by
// what was typed, once both are filled in and Enter is pressed; false, leaving them untouched, on ESC,
// backquote or a screen too small for the dialog. The password is never shown.
bool ssh_credentials_form(std::wstring& username, std::wstring& password);
