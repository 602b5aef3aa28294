// Opens one dialog of ui/ on the terminal and, once it closes, prints what it gave, so that the
// end-to-end tests can drive the dialogs from the keyboard the way a user does.
//   ui_driver notice SECONDS      a timed status box, read in a state whose keys block
//   ui_driver text-notice         a notice of lines, as core/ and link/ give them, the first too wide
//   ui_driver question            a question box that takes Y or N
//   ui_driver params              the serial parameters dialog
//   ui_driver batch DIRECTORY     the Batch Entry Window
//   ui_driver path                the path dialog, asking for a file with the overwrite check
//   ui_driver directory           the path dialog, asking for a directory
//   ui_driver port                the TCP listen port dialog
//   ui_driver code | unicode      the character code dialog, decimal or hexadecimal
//   ui_driver find                the Find Text dialog
//   ui_driver capture | save | host   the format and host mode type pickers
//   ui_driver browse DIRECTORY    the directory browser
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/options.h"
#include "core/status.h"
#include "platform/signals.h"
#include "ui/batch_entry.h"
#include "ui/input.h"
#include "ui/notify.h"
#include "ui/parameters.h"
#include "ui/pickers.h"
#include "ui/prompts.h"
#include "ui/screen.h"

namespace {
std::string run(std::string_view dialog, const char* argument) {
    if (dialog == "notice") {
        set_blocking_input(true);
        return std::to_string(notify_form("Phone book saved", std::stod(argument)));
    }
    if (dialog == "long-notice")
        return std::to_string(notify_form(std::string("Error opening file \"/home/somebody/mivro/scripts/") +
                                              std::string(40, 'x') +
                                              ".pl\" for writing: No such file or directory",
                                          0));
    if (dialog == "text-notice")
        return std::to_string(notify_text_long(std::string("Error opening file \"/home/somebody/") +
                                                   std::string(60, 'x') +
                                                   "/mivrorc.txt\" for reading: Not a directory\n",
                                               0));
    if (dialog == "question")
        return std::to_string(notify_prompt_form("Hang Up", "Hang up? (Y/N)", " Y/N ", true, 0, "YyNn"));
    if (dialog == "params") {
        serial_settings settings;
        settings.baud = MV_BAUD_9600;
        bool done = comm_parameters_form("Comm Parameters", settings);
        return std::to_string(done) + " baud " + std::to_string(settings.baud) + " parity " +
               std::to_string(settings.parity) + " data " + std::to_string(settings.data_bits) + " stop " +
               std::to_string(settings.stop_bits);
    }
    if (dialog == "batch") {
        auto files = batch_entry_window(argument, false);
        if (!files) return "none";
        std::string text;
        for (const auto& f : *files) text += f.name + " ";
        return text;
    }
    if (dialog == "path") return pathname_form("Download File", "", false, true).value_or("none");
    if (dialog == "directory") return pathname_form("Download Directory", "", true, false).value_or("none");
    if (dialog == "port") return listen_port_form().value_or("none");
    if (dialog == "code") return std::to_string(alt_code_form(false));
    if (dialog == "unicode") return std::to_string(alt_code_form(true));
    if (dialog == "find") {
        auto text = find_text_form();
        return text ? utf8_encode(*text) : "none";
    }
    if (dialog == "capture") return std::to_string(capture_type_form());
    if (dialog == "save") return std::to_string(save_type_form());
    if (dialog == "host") {
        int type = -1;
        bool chosen = host_mode_type_form(type);
        return std::to_string(chosen) + " type " + std::to_string(type);
    }
    if (dialog == "browse") {
        auto file = view_directory_form(argument, "");
        return file ? file->name + " size " + std::to_string(file->size) : "none";
    }
    return "unknown dialog";
}
}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc < 2) return 2;
    install_shutdown_signals();
    reset_status();
    load_options();
    // The tests signal the driver by the number it leaves here.
    if (const char* home = std::getenv("HOME"))
        std::ofstream(std::string(home) + "/driver.pid") << getpid() << "\n";
    if (!screen_setup()) return 1;
    std::string result = run(argv[1], argc > 2 ? argv[2] : "");
    screen_teardown();
    std::printf("result: %s\n", result.c_str());
    return 0;
}
