// Small shared services: where the program's files live, opening them there, and text helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The preferences directory ("$HOME/mivro/prefs"), set when the options are loaded.
extern std::filesystem::path mv_prefs_dir;

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open stdio file, closed when it goes; release() hands it to a status field.
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// A name in the preferences, working (option working_dir) or scripts (option scripts_dir) directory.
// In the working and scripts directories, as for the files opened there, a name that begins with "/"
// stays as it is.
std::filesystem::path get_prefs_filename(std::string_view name);
// A name that begins with "/" as it is, any other in `directory`.
std::filesystem::path path_in(const std::filesystem::path& directory, std::string_view name);
std::filesystem::path get_workingdir_filename(std::string_view name);
std::filesystem::path get_scriptdir_filename(std::string_view name);
// The rule for the file names that a phone book entry gives (its script, capture, key and translate
// files), which may come from a stranger's phone book: a name that begins with "/" is used as it is,
// any other is taken inside its own directory. False for a name whose ".." leads out of it.
bool stays_in_directory(std::string_view name);

// Opens a file of the working directory for appending (a name starting with "/" is used as it is).
// `full_path` is the path tried, empty for an empty name; null when the name is empty or the open
// fails (errno set), and the caller reports it with the path.
file_ptr open_workingdir_file(std::string_view name, std::filesystem::path& full_path);
// The same in the preferences directory, with the given fopen mode.
file_ptr open_prefs_file(std::string_view name, std::filesystem::path& full_path, const char* mode);

// False only when the path certainly does not exist (a path that cannot be examined exists).
bool file_exists(const std::filesystem::path& path);
bool directory_exists(const std::filesystem::path& path);

// Every non-overlapping occurrence of `pattern` (not empty) replaced, left to right.
std::string substitute_string(std::string_view text, std::string_view pattern, std::string_view replacement);
std::wstring substitute_wcs(std::wstring_view text, std::wstring_view pattern, std::wstring_view replacement);

// `format` with its two "%s" filled by `name` and the text of errno, whatever their length: the notice
// of a file or device that failed.
std::string error_with_name(const char* format, const std::string& name);

// A count of seconds as HH:MM:SS, the hours going on past 99; a negative count shows as 00:00:00.
std::string clock_text(std::int64_t seconds);

// `text` without the spaces, tabs, carriage returns and line feeds at its ends.
std::string_view trim_blanks(std::string_view text);

// A text longer than `width` characters (UTF-8 code points) cut to `width`, its last three becoming
// "..."; a character is never cut in two.
void shorten_string(std::string& text, std::size_t width);

// Text in the locale's multibyte form as wide characters; a byte the locale cannot read becomes the
// character of the same value, so nothing is lost.
std::wstring mbs_to_wcs(std::string_view text);
// The same for text that is to be written back to its file: a byte the locale cannot read is kept as
// the character U+DC80 to U+DCFF, which wcs_to_mbs writes back as that byte, so that a name in another
// encoding comes back byte for byte.
std::wstring mbs_to_wcs_keeping_bytes(std::string_view text);
// Wide characters in the locale's multibyte form; a byte kept by mbs_to_wcs_keeping_bytes is written as
// it was read, and any other character the locale cannot write becomes '?'.
std::string wcs_to_mbs(std::wstring_view wide);
// A byte from 0x80 up that could not be read as part of a character, kept as the character U+DC80 to
// U+DCFF; a byte below stands for itself.
wchar_t kept_byte(unsigned char byte);
// The byte that `ch` keeps, when it is one of those characters.
std::optional<unsigned char> byte_kept_in(wchar_t ch);
// The character the screen shows for `ch`: a kept byte from 0xA0 up shows as the character of its value,
// as a byte that is not UTF-8 does elsewhere; one below, a control character there, as U+FFFD.
wchar_t displayed_character(wchar_t ch);

// The words of a text, split at blanks, tabs and line ends; no quoting.
std::vector<std::string> tokenize_command_line(std::string_view text);

// The words that run a command through a runner such as "xterm -e $COMMAND": a runner word that is
// "$COMMAND" gives way to the command's own words, so each stays one word; inside a longer word the
// command is written shell-quoted, for a runner that hands it to a shell. An empty runner runs the
// command as it is, and one without "$COMMAND" runs alone.
std::vector<std::string> substitute_command_words(std::string_view runner,
                                                  const std::vector<std::string>& command);
