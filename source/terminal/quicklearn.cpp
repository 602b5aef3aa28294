#include "terminal/quicklearn.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/codepage.h"
#include "core/common.h"
#include "core/session_log.h"
#include "core/states.h"
#include "core/translate.h"
#include "emulation/emulation.h"
#include "platform/clock.h"
#include "terminal/console.h"
#include "terminal/notices.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace {
// What the remote side showed since its last line end: enough to know the prompt by.
constexpr std::size_t shown_limit = 32;
// A line sent is recorded whole; one that never ends (a paste, a flood) is written out in pieces of
// about this size, which replay as the same bytes.
constexpr std::size_t sent_piece = 1024;
constexpr std::size_t sent_limit = 64 * 1024;

struct quicklearn_state {
    bool skip_writes = false;
    file_ptr file;
    std::filesystem::path path;
    int write_error = 0;  // errno of the first write that failed
    std::u32string shown;
    std::string sent;
};
quicklearn_state state;

constexpr const char* stamp_format = "QuickLearn Script Generated %a, %d %b %Y %H:%M:%S %z";

std::string stamp() {
    std::time_t now = static_cast<std::time_t>(clock_seconds());
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, stamp_format, &local));
}

// The script's own helpers: waitfor() reads the screen's characters until the text has come, and
// sendkeys() types a text.
constexpr std::string_view script_helpers = R"perl(use strict;
use utf8;


# Flush stdout and stderr by default
select(STDERR); $| = 1;
select(STDOUT); $| = 1;

# Set stdin and stdout to utf8
binmode STDIN, ":encoding(utf8)";
binmode STDOUT, ":encoding(utf8)";

# waitfor() - wait for specific string to appear in stdin
sub waitfor {
    my @args     = @_;
    my $string   = $args[0];

    my $chars = "";
    my $rc = 1;
    while ($rc != 0) {
        # Read the next character to the end of $chars
        if (length($chars) > 0) {
            $rc = read(STDIN, $chars, 1, length($chars));
        } else {
            $rc = read(STDIN, $chars, 1, 0);
        }
        if (!defined($rc)) {
            # Error reading
            print STDERR "Error waiting for \"$string\": $^E $!\n";
            die "Error waiting for \"$string\": $^E $!";
        }
        if (length($chars) >= length($string)) {
            $chars = substr($chars, length($chars) - length($string));
        }
        if ($string eq $chars) {
            # Match
            return;
        }
    }
}

# sendkeys() - send specific string to stdout as though typed on the keyboard
sub sendkeys {
    my @args     = @_;
    my $string   = $args[0];
    print STDOUT $string;
}

# ---- Main loop below ----

)perl";

void put(std::string_view text) {
    if (!state.file) return;
    if (std::fwrite(text.data(), 1, text.size(), state.file.get()) != text.size() && !state.write_error)
        state.write_error = errno ? errno : EIO;
}

// A character inside a double-quoted Perl string. Only ASCII that Perl takes as itself is written as
// it is; everything else is an escape, so that nothing the remote side prints can end the string,
// interpolate a variable or depend on the file's encoding.
void append_escaped(std::string& out, char32_t ch) {
    char text[16];
    if (ch == U'\r') {
        out += "\\r";
    } else if (ch == U'\n') {
        out += "\\x0A";
    } else if (ch < 0x20 || ch == 0x7F) {
        std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned>(ch));
        out += text;
    } else if (ch == U'@' || ch == U'$' || ch == U'"' || ch == U'\\') {
        out += '\\';
        out += static_cast<char>(ch);
    } else if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else {
        std::snprintf(text, sizeof text, "\\x{%x}", static_cast<unsigned>(ch));
        out += text;
    }
}

std::string call_line(const char* name, std::u32string_view text) {
    std::string line = name;
    line += "(\"";
    for (char32_t ch : text) append_escaped(line, ch);
    line += "\");\n";
    return line;
}

// The byte that the 8-bit output table turns into `sent`: a script's output passes the table again.
std::uint8_t before_output_table(std::uint8_t sent) {
    if (translate_8bit_output(sent) == sent) return sent;
    for (int byte = 0; byte < 256; ++byte)
        if (translate_8bit_output(static_cast<std::uint8_t>(byte)) == sent)
            return static_cast<std::uint8_t>(byte);
    return sent;
}

// The character that the Unicode output table turns into `ch`, for the same reason.
char32_t before_unicode_output(char32_t ch) {
    auto wide = static_cast<wchar_t>(ch);
    if (translate_unicode_output(wide) == wide) return ch;
    for (const auto& pair : translate_table_unicode_output)
        if (translate_unicode_output(pair.in_char) == wide) return static_cast<char32_t>(pair.in_char);
    return ch;
}

// The characters a script prints to have these bytes sent: UTF-8 text in the UTF-8 emulations, one
// character of the code page for each byte in the others. A UTF-8 sequence that is not whole has no
// character and gives U+FFFD.
std::u32string replay_characters(std::string_view sent, emulation_type emulation, codepage_type codepage) {
    std::u32string chars;
    if (is_utf8_emulation(emulation)) {
        std::string bytes;
        for (char byte : sent)
            bytes += static_cast<char>(before_output_table(static_cast<std::uint8_t>(byte)));
        for (wchar_t ch : utf8_decode(bytes)) chars += before_unicode_output(static_cast<char32_t>(ch));
        return chars;
    }
    for (char raw : sent) {
        std::uint8_t byte = before_output_table(static_cast<std::uint8_t>(raw));
        if (byte < 0x80) {
            chars += static_cast<char32_t>(byte);
            continue;
        }
        char32_t ch = before_unicode_output(static_cast<char32_t>(codepage_char(codepage, byte)));
        chars += ch;
    }
    return chars;
}

void write_waitfor() {
    put(quicklearn_waitfor_line(state.shown));
    state.shown.clear();
}

void write_sendkeys() {
    put(quicklearn_sendkeys_line(state.sent, mv_status.emulation, mv_status.codepage));
    state.sent.clear();
}

// A long line is cut only after a byte that ends a character, so that each piece replays alone.
bool piece_is_due() {
    if (state.sent.size() >= sent_limit) return true;
    if (state.sent.size() < sent_piece) return false;
    return !is_utf8_emulation(mv_status.emulation) || static_cast<std::uint8_t>(state.sent.back()) < 0x80;
}

void outgoing_byte(std::uint8_t byte) {
    if (!state.shown.empty() && state.sent.empty()) write_waitfor();
    state.sent += static_cast<char>(byte);
    if (byte == '\r' || byte == '\n') {
        write_sendkeys();
        state.shown.clear();
    } else if (piece_is_due()) {
        write_sendkeys();
    }
}

// Made for its owner alone, also where a file of that name was readable by others.
file_ptr create_private(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && ::fchmod(fd, 0600) != 0)) {
        int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "w");
    if (!file) ::close(fd);
    return file_ptr(file);
}
}  // namespace

std::string quicklearn_waitfor_line(std::u32string_view shown) {
    return call_line("waitfor", shown);
}

std::string quicklearn_sendkeys_line(std::string_view sent, emulation_type emulation,
                                     codepage_type codepage) {
    return call_line("sendkeys", replay_characters(sent, emulation, codepage));
}

bool start_quicklearn(const std::filesystem::path& path) {
    if (path.empty()) return false;
    session_log("QuickLearn writing to %s\n", path.c_str());
    if (mv_status.quicklearn) return true;
    file_ptr file = create_private(path);
    if (!file) {
        char text[512];
        std::snprintf(text, sizeof text, "Error opening file \"%s\" for writing: %.128s", path.c_str(),
                      std::strerror(errno));
        report_error(text);
        cursor_on();
        return false;
    }
    state = {};
    state.file = std::move(file);
    state.path = path;
    put("#!/usr/bin/perl -w\n");
    put("# * - * Mivro 1.0beta " + stamp() + " BEGIN * - *\n\n");
    put(script_helpers);
    mv_status.quicklearn = true;
    mv_status.doorway = MV_DOORWAY_OFF;
    mv_status.split_screen = false;
    set_status_line(true);
    mv_screen_dirty = true;
    return true;
}

void stop_quicklearn() {
    if (!mv_status.quicklearn) return;
    put("\n# * - * Mivro 1.0beta " + stamp() + " END * - *\n");
    if (std::fflush(state.file.get()) != 0 && !state.write_error) state.write_error = errno;
    if (std::fclose(state.file.release()) != 0 && !state.write_error) state.write_error = errno;
    int error = state.write_error;
    mv_status.quicklearn = false;
    mv_screen_dirty = true;
    session_log("QuickLearn finished.\n");
    if (error) {
        report_error("The QuickLearn script \"" + state.path.string() +
                     "\" could not be written whole: " + std::strerror(error));
        session_log("QuickLearn script %s not written whole: %s\n", state.path.c_str(), std::strerror(error));
    }
    state = {};
}

void quicklearn_incoming_char(char32_t ch) {
    if (!mv_status.quicklearn) return;
    if (ch == U'\r' || ch == U'\n') {
        if (!state.sent.empty()) write_sendkeys();
        state.shown.clear();
        return;
    }
    if (state.shown.size() >= shown_limit) state.shown.erase(0, 1);
    state.shown += ch;
}

void quicklearn_skip_writes(bool skip) {
    state.skip_writes = skip;
}

void quicklearn_outgoing_bytes(std::span<const std::uint8_t> bytes) {
    if (!mv_status.quicklearn || state.skip_writes) return;
    for (std::uint8_t byte : bytes) outgoing_byte(byte);
}
