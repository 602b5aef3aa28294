#include "app/command_line.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "core/codepage.h"

namespace {
constexpr std::string_view usage_text =
    "'mivro' is a terminal connection manager with scrollback, capture,\n"
    "and basic scripting support.\n"
    "\n"
    "Usage: mivro [OPTIONS] { [--connect] | [command line] }\n"
    "\n"
    "Options:\n"
    "\n"
    "If a long option shows an argument as mandatory, then it is mandatory\n"
    "for the equivalent short option also.  Similarly for optional arguments.\n"
    "\n"
    "      --dial n                        Immediately connect to the phonebook\n"
    "                                      entry numbered n.\n"
    "\n"
    "      --connect HOST                  Immediately open a connection to HOST.\n"
    "                                      The default connection method is \"ssh\".\n"
    "      --connect-method METHOD         Use METHOD to connect for the --connect\n"
    "                                      option.  Valid values are\n"
    "                                      \"ssh\", \"rlogin\", \"telnet,\",\n"
    "                                      and \"shell\".\n"
    "      --enable-capture FILENAME       Capture the entire session and save to\n"
    "                                      FILENAME.\n"
    "      --enable-logging FILENAME       Enable the session log and save to\n"
    "                                      FILENAME.\n"
    "      --username USERNAME             Log in as USERNAME\n"
    "      --play MUSIC                    Play MUSIC as ANSI Music\n"
    "      --play-exit                     Immediately exit after playing MUSIC\n"
    "      --version                       Display program version\n"
    "  -h, --help                          This help screen\n"
    "\n"
    "mivro can also open a raw shell with the command line given.\n"
    "So for example 'mivro --connect bbs.example.org --connect-method ssh' is\n"
    "equivalent to 'mivro ssh bbs.example.org' .  The --connect option cannot\n"
    "be used if a command line is specified.\n"
    "\n";

constexpr std::string_view version_text = "Mivro 1.0beta\n";

constexpr std::size_t name_limit = 127;

std::wstring wide_name(std::string_view text) {
    std::wstring wide = utf8_decode(text);
    if (wide.size() > name_limit) wide.resize(name_limit);
    return wide;
}

// By the beginning of the method's name; an unknown method leaves the method as it was.
void set_connect_method(command_line& line, std::string_view method) {
    line.port.clear();
    if (method.starts_with("ssh")) {
        line.method = MV_DIAL_METHOD_SSH;
        line.port = "22";
    } else if (method.starts_with("shell")) {
        line.method = MV_DIAL_METHOD_LOCAL;
        line.address = "";
        line.name = L"Local shell";  // the name that the session log and the status line give the call
    } else if (method.starts_with("rlogin")) {
        line.method = MV_DIAL_METHOD_RLOGIN;
    } else if (method.starts_with("telnet")) {
        line.method = MV_DIAL_METHOD_TELNET;
        line.port = "23";
    } else if (method.starts_with("socket")) {
        line.method = MV_DIAL_METHOD_SOCKET;
        line.port = "23";
    }
}

using option_handler = void (*)(command_line& line, const char* argument);

struct long_option {
    const char* name;
    bool takes_argument;
    option_handler apply;
};

// One row an option, in the order of the usage text.
constexpr long_option long_options[] = {
    {"dial", true, [](command_line& line, const char* n) { line.dial = std::atoi(n); }},
    {"connect", true,
     [](command_line& line, const char* host) {
         line.address = host;
         line.name = wide_name(host);
     }},
    {"connect-method", true,
     [](command_line& line, const char* method) { set_connect_method(line, method); }},
    {"enable-capture", true, [](command_line& line, const char* file) { line.capture_file = file; }},
    {"enable-logging", true, [](command_line& line, const char* file) { line.log_file = file; }},
    {"help", false,
     [](command_line& line, const char*) {
         line.printed += usage_text;
         line.exit_at_once = true;
     }},
    {"username", true, [](command_line& line, const char* name) { line.username = wide_name(name); }},
    {"play", true, [](command_line& line, const char* tune) { line.play = tune; }},
    {"play-exit", false, [](command_line& line, const char*) { line.play_exit = true; }},
    {"version", false,
     [](command_line& line, const char*) {
         line.printed += version_text;
         line.exit_at_once = true;
     }},
};
std::string option_error(int result, std::string_view word) {
    std::string text = "mivro: ";
    if (result == ':')
        text += "option '" + std::string(word) + "' requires an argument";
    else if (word.starts_with("--"))
        text += "unrecognized option '" + std::string(word) + "'";
    else
        text += "invalid option -- '" + std::string(1, static_cast<char>(optopt)) + "'";
    return text + "\nTry 'mivro --help' for more information.\n";
}
}  // namespace

std::string_view usage_string() {
    return usage_text;
}

std::string_view version_string() {
    return version_text;
}

int check_for_help(std::span<char* const> arguments) {
    for (const char* argument : arguments) {
        std::string_view word = argument;
        if (word.starts_with("--help") || word.starts_with("-h") || word.starts_with("-?")) {
            std::fwrite(usage_text.data(), 1, usage_text.size(), stdout);
            return 1;
        }
        if (word.starts_with("--version")) {
            std::fwrite(version_text.data(), 1, version_text.size(), stdout);
            return 2;
        }
    }
    return 0;
}

command_line parse_command_line(std::span<char* const> arguments, std::wstring login_name) {
    command_line line;
    line.username = std::move(login_name);

    std::vector<option> table;
    for (const auto& row : long_options)
        table.push_back({row.name, row.takes_argument ? required_argument : no_argument, nullptr, 0});
    table.push_back({nullptr, 0, nullptr, 0});

    // getopt_long permutes arguments unless told not to: "+" stops at the first word that is not an
    // option, so that a command line keeps its own options. ":" tells a missing argument from an
    // unknown option; the messages are our own.
    std::vector<char*> words(arguments.begin(), arguments.end());
    words.push_back(nullptr);
    optind = 0;
    opterr = 0;
    int index = -1;
    for (int result; (result = getopt_long(static_cast<int>(arguments.size()), words.data(), "+:h?",
                                           table.data(), &index)) != -1;
         index = -1) {
        if (result == 0 && index >= 0)
            long_options[index].apply(line, optarg);
        else if (line.error.empty())
            line.error = option_error(result, words[static_cast<std::size_t>(optind - 1)]);
    }

    // getopt_long has consumed a "--" that ends the options; every word after it is the command's own.
    std::size_t first = static_cast<std::size_t>(optind);
    if (first < arguments.size()) {
        line.connect_conflict = line.address.has_value();
        if (line.connect_conflict) line.exit_at_once = true;
        line.command_words.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first), arguments.end());
        line.method = MV_DIAL_METHOD_CMDLINE;
        line.address = joined_command_line(line.command_words);
        line.name = wide_name(*line.address);
    }
    return line;
}

std::string joined_command_line(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        text += ' ';
        text += word;
    }
    return text;
}
