// Choosing files: the one-line path dialog and the directory browser.
#pragma once

#include <sys/stat.h>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/transfer.h"

// A path typed, or chosen in the browser when a directory is typed; nullopt when cancelled.
// `want_directory`: only an existing directory is taken. `check_overwrite`: an existing file is taken
// only after the user says yes.
std::optional<std::string> pathname_form(std::string_view title, std::string_view initial,
                                         bool want_directory, bool check_overwrite);

// Lists a directory (entries matching `pattern`, "" or "*" for all; directories always) and gives the
// file chosen, with its full path; nullopt when cancelled or when the directory cannot be read.
std::optional<file_info> view_directory_form(std::string_view directory, std::string_view pattern);

// Whether the browser lists an entry: directories always, the options file never, others when the
// pattern matches (a leading dot only by a dot, as the shell's patterns do).
bool directory_entry_filter(std::string_view name, bool is_directory, std::string_view pattern);

// The ten letters of a mode as the long listing of ls writes them: "-rw-r--r--", "drwxr-xr-x",
// "lrwxrwxrwx", with s, S, t and T for the set-user, set-group and sticky bits.
std::string file_mode_string(mode_t mode);
