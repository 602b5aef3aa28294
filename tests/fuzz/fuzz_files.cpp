// Feeds any text to each reader of a file that a user may have edited or been given: the phone book,
// the configuration file, both translate tables, the colour file, a key file, the modem configuration,
// host mode's message base, the known hosts, the batch upload list and a serial device's UUCP lock
// file, which any program may have left. Where the program writes the
// file back, what it writes must read back to the same file: nothing a reader took in is lost or
// changed by a second round.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_scratch.h"

#include "core/common.h"
#include "core/options.h"
#include "core/translate.h"
#include "host/menus.h"
#include "link/known_hosts.h"
#include "link/modem.h"
#include "phonebook/phonebook_file.h"
#include "platform/files.h"
#include "platform/serial_device.h"
#include "terminal/keybindings.h"
#include "ui/batch_entry.h"
#include "ui/colors.h"

namespace {
namespace fs = std::filesystem;

const fs::path& prefs() {
    static const fs::path path = [] {
        std::setlocale(LC_ALL, "C.UTF-8");
        fs::path pattern = make_fuzz_directory("fuzz-files");
        mv_prefs_dir = pattern;
        return pattern;
    }();
    static const int cleaned = std::atexit([] { fs::remove_all(prefs()); });
    (void)cleaned;
    return path;
}

std::vector<std::string> lines_of(const fs::path& path) {
    return read_lines(path).value_or(std::vector<std::string>{});
}

void same(const std::string& first, const std::string& second, const char* what) {
    if (first != second)
        fuzz_fail(std::string(what) + " changed on a second round:\n" + first + "\n---\n" + second);
}

void phonebook(const fs::path& file) {
    std::string once = phonebook_text(phonebook_parse(lines_of(file)));
    std::ofstream(file, std::ios::trunc | std::ios::binary) << once;
    same(once, phonebook_text(phonebook_parse(lines_of(file))), "the phone book");
}

void options(const fs::path& file) {
    for (int type = 1; type <= MV_OPTION_COUNT; ++type) {
        auto option = static_cast<option_type>(type);
        set_option_value(option, get_option_default(option));
    }
    read_options_file(file);
    save_options(prefs() / "saved.txt");
}

void translate_8bit(const fs::path& file) {
    translate_8bit_table input{}, output{};
    if (!load_translate_8bit_file(file.string(), input, output)) return;
    write_translate_8bit_file("once.xl8", input, output);
    load_translate_8bit_file("once.xl8", input, output);
    write_translate_8bit_file("twice.xl8", input, output);
    same(read_file(prefs() / "once.xl8").value_or(""), read_file(prefs() / "twice.xl8").value_or(""),
         "the 8-bit table");
}

void translate_unicode(const fs::path& file) {
    translate_unicode_table input, output;
    if (!load_translate_unicode_file(file.string(), input, output)) return;
    write_translate_unicode_file("once.xlu", input, output);
    load_translate_unicode_file("once.xlu", input, output);
    write_translate_unicode_file("twice.xlu", input, output);
    same(read_file(prefs() / "once.xlu").value_or(""), read_file(prefs() / "twice.xlu").value_or(""),
         "the Unicode table");
}

void colours(const fs::path& file) {
    mv_color_table = builtin_color_table();
    load_colors(file);
}

void key_file(const fs::path& file) {
    key_bindings first, second;
    apply_keybindings_lines(lines_of(file), first);
    std::string once = keybindings_file_text(first);
    std::ofstream(file, std::ios::trunc | std::ios::binary) << once;
    apply_keybindings_lines(lines_of(file), second);
    same(once, keybindings_file_text(second), "the key file");
}

void modem(const fs::path& file) {
    mv_modem_config = default_modem_config();
    load_modem_config(file);
    save_modem_config(prefs() / "once.cfg");
    load_modem_config(prefs() / "once.cfg");
    save_modem_config(prefs() / "twice.cfg");
    same(read_file(prefs() / "once.cfg").value_or(""), read_file(prefs() / "twice.cfg").value_or(""),
         "the modem configuration");
}

void messages(const fs::path& file) {
    parse_messages(lines_of(file));
}

void known_hosts(const fs::path& file) {
    std::string error;
    set_option_value(MV_OPTION_KNOWNHOSTS_FILE, file.string());
    auto entries = load_knownhosts(error);
    if (!entries) return;
    std::string once = format_knownhosts(*entries);
    save_knownhosts(*entries, error);
    entries = load_knownhosts(error);
    if (!entries) fuzz_fail("the known hosts cannot be read back: " + error);
    same(once, format_knownhosts(*entries), "the known hosts");
}

void batch_list(const fs::path& file) {
    if (read_batch_list(file).size() > 20) fuzz_fail("more than twenty files in a batch list");
}

// The lock a device already has: one that names a live process keeps the device from us, any other is
// stale and taken over, and then names this process.
void lock_file(const fs::path& file) {
    fs::path locks = prefs() / "locks";
    fs::create_directories(locks);
    fs::rename(file, locks / "LCK..null");
    pid_t owner = uucp_lock_owner(read_file(locks / "LCK..null").value_or(""));
    bool alive = owner > 0 && (::kill(owner, 0) == 0 || errno == EPERM);
    // A device of this run's own: any other program's lock on /dev/null would be taken for the lock's.
    fs::path null_device = prefs() / "null";
    std::ofstream(null_device, std::ios::app);
    auto device = serial_open(null_device.string(), locks);
    if (device.has_value() == alive)
        fuzz_fail("a lock naming process " + std::to_string(owner) + " was misread");
    if (device && uucp_lock_owner(read_file(locks / "LCK..null").value_or("")) != ::getpid())
        fuzz_fail("a stale lock was not taken over");
    if (device) serial_close(*device);
    fs::remove(locks / "LCK..null");
}

constexpr void (*readers[])(const fs::path&) = {phonebook,   options,    translate_8bit, translate_unicode,
                                                colours,     key_file,   modem,          messages,
                                                known_hosts, batch_list, lock_file};
}  // namespace

// The first byte chooses the reader; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const fs::path file = prefs() / "input.txt";
    std::ofstream(file, std::ios::trunc | std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    readers[data[0] % std::size(readers)](file);
    return 0;
}
