/*
 * Keeps the phone book in memory and turns it into the text of its file and back. Saving writes
 * one "[entry]" block of key=value lines per entry; loading feeds the lines to an entry_reader,
 * whose fields are filled through a table of keys, so a key missing from the file leaves its field
 * at the default. Two global pointers, the bar and the current call, may stand on entries of the
 * list, so a load that replaces the list has to move both, in a fixed order.
 */
#include "phonebook/phonebook_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/codepage.h"
#include "core/common.h"
#include "core/outside.h"
#include "emulation/emulation.h"
#include "phonebook/dial.h"
#include "platform/files.h"

phonebook mv_phonebook;
// Not an owner: it may point into mv_phonebook.entries, at kept_current_entry below or at an entry
// outside the book, so its address is compared with the list's before anything relies on which it
// is. Null is allowed.
phonebook_entry* mv_current_dial_entry = nullptr;

namespace {
// The place of a word is the value of its enumerator: write_entry indexes by it and the reader
// casts the index back, so "115200" at place 8 is the serial_baud of value 8. Reordering this
// table or the three serial ones below would tie the words to other enumerators.
constexpr std::array<std::string_view, 10> speeds{"300",   "1200",  "2400",  "4800",   "9600",
                                                  "19200", "38400", "57600", "115200", "230400"};
constexpr std::array<std::string_view, 4> data_bits{"8", "7", "6", "5"};
constexpr std::array<std::string_view, 2> stop_bits{"1", "2"};
constexpr std::array<std::string_view, 5> parities{"none", "even", "odd", "mark", "space"};
// Used for writing alone. The reader tests the words one by one, so a new word has to be added in
// both places.
constexpr std::array<std::string_view, 4> doorways{"config", "always", "mixed", "never"};

// The carriage return counts as a blank, so the lines of a CR LF file parse like those of an LF
// file.
std::string_view trim_end(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

std::string_view trim(std::string_view line) {
    line = trim_end(line);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    // The size is tested first because a string_view need not end in a zero byte, and strncasecmp
    // could read past a text shorter than the prefix.
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view yes_no(bool flag) {
    return flag ? "true" : "false";
}

// The decimal number at the start of a value (after its blanks) when it fits `T`; none for a sign, no
// digits or too many, so that a number out of range keeps the field's default instead of wrapping.
template <typename T>
std::optional<T> decimal(std::string_view value) {
    // For an empty or blank value find_first_not_of gives npos; the min turns that into the whole
    // length, since removing more than there is would be undefined.
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    T number{};
    // from_chars takes the leading digits and ignores what follows, so "12 calls" gives 12, while
    // "+5" fails. For a signed type it would accept a minus sign, hence the separate test.
    if (std::from_chars(value.data(), value.data() + value.size(), number).ec != std::errc() ||
        value.starts_with('-'))
        return std::nullopt;
    return number;
}

// A note line that would read back as the end of the notes, or as such a line escaped, gets one more
// backslash in front; the reader takes one away again.
bool is_end_or_escaped_end(std::string_view line) {
    while (!line.empty() && line.front() == '\\') line.remove_prefix(1);
    // A line of nothing but backslashes ends up empty here and is not a match, so it is stored as
    // it stands.
    return line == "END";
}

// Trailing blanks are cut before the test because the reader cuts them too: "END  " would
// otherwise be written without its backslash and end the notes on reading. "END" is stored as
// "\END", and "\END" as "\\END".
std::string escape_note(std::string_view line) {
    std::string text(trim_end(line));
    return is_end_or_escaped_end(text) ? "\\" + text : text;
}

// The reader leans on the order of these lines: emulation comes before codepage, because the
// emulation line resets the codepage, and keybindings_filename comes last, because it closes the
// entry. A new key has to go above that last one to be read back.
void write_entry(std::string& out, const phonebook_entry& entry) {
    auto line = [&out](std::string_view key, std::string_view value) {
        out.append(key).append("=").append(value).append("\n");
    };
    out += "[entry]\n";
    line("name", wcs_to_mbs(entry.name));
    line("address", entry.address);
    line("port", entry.port);
    line("username", wcs_to_mbs(entry.username));
    line("password", wcs_to_mbs(entry.password));
    line("tagged", yes_no(entry.tagged));
    // The remainder keeps the index inside the table, so a value out of range is written as one of
    // the known words instead of making at() throw. The serial settings below do the same.
    line("doorway", doorways.at(static_cast<std::size_t>(entry.doorway) % doorways.size()));
    line("method", method_string(entry.method));
    line("emulation", emulation_string(entry.emulation));
    line("codepage", codepage_string(entry.codepage));
    line("quicklearn", yes_no(entry.quicklearn));
    line("use_modem_cfg", yes_no(entry.use_modem_cfg));
    line("baud", speeds.at(static_cast<std::size_t>(entry.serial.baud) % speeds.size()));
    line("data_bits", data_bits.at(static_cast<std::size_t>(entry.serial.data_bits) % data_bits.size()));
    line("parity", parities.at(static_cast<std::size_t>(entry.serial.parity) % parities.size()));
    line("stop_bits", stop_bits.at(static_cast<std::size_t>(entry.serial.stop_bits) % stop_bits.size()));
    line("xonxoff", yes_no(entry.serial.xonxoff));
    line("rtscts", yes_no(entry.serial.rtscts));
    line("lock_dte_baud", yes_no(entry.serial.lock_dte_baud));
    line("times_on", std::to_string(entry.times_on));
    line("use_default_toggles", yes_no(entry.use_default_toggles));
    line("toggles", std::to_string(entry.toggles));
    line("last_call", std::to_string(entry.last_call));
    // An entry without notes gets no block at all, which keeps it distinct from one with an empty
    // list of notes after a reload.
    if (entry.notes) {
        out += "notes=<<<END\n";
        for (const auto& note : *entry.notes) out += escape_note(wcs_to_mbs(note)) + "\n";
        out += "END\n";
    }
    line("script_filename", entry.script_filename);
    line("capture_filename", entry.capture_filename);
    line("translate_8bit_filename", entry.translate_8bit_filename);
    line("translate_unicode_filename", entry.translate_unicode_filename);
    line("keybindings_filename", entry.keybindings_filename);
    out += "\n";
}

// One entry being read: the port stays unset until a port line gives one, so that a method line can
// supply the method's default port.
struct entry_reader {
    phonebook_entry entry;
    // An empty "port=" line counts as given, so the method's default does not replace it.
    std::optional<std::string> port;
    // While this is set the parser passes lines on untested, so "[entry]" or "# x" inside a note
    // stays note text.
    bool in_notes = false;
    bool finished = false;  // past keybindings_filename: the rest up to the next "[entry]" is ignored
};

using value_handler = void (*)(entry_reader& reader, const std::string& value);

struct key_handler {
    std::string_view key;
    value_handler handle;
};

template <typename T, std::size_t N>
std::optional<std::size_t> index_of(const std::array<T, N>& values, const T& value) {
    // The whole word has to match: "9600" gives 4, but "9600 baud" gives nothing and the field
    // keeps its default.
    for (std::size_t i = 0; i < N; ++i)
        if (values[i] == value) return i;
    return std::nullopt;
}

// Tried in this order, each key matching by its beginning.
const key_handler key_handlers[] = {
    {"name", [](entry_reader& r, const std::string& v) { r.entry.name = mbs_to_wcs_keeping_bytes(v); }},
    {"address", [](entry_reader& r, const std::string& v) { r.entry.address = v; }},
    {"port", [](entry_reader& r, const std::string& v) { r.port = v; }},
    {"username",
     [](entry_reader& r, const std::string& v) { r.entry.username = mbs_to_wcs_keeping_bytes(v); }},
    {"password",
     [](entry_reader& r, const std::string& v) { r.entry.password = mbs_to_wcs_keeping_bytes(v); }},
    {"tagged", [](entry_reader& r, const std::string& v) { r.entry.tagged = starts_with_nocase(v, "true"); }},
    {"doorway",
     [](entry_reader& r, const std::string& v) {
         // "doorway" is read as a second word for always, though write_entry does not produce it.
         // A word not tested here means the config choice.
         if (starts_with_nocase(v, "doorway") || starts_with_nocase(v, "always"))
             r.entry.doorway = MV_PHONEBOOK_DOORWAY_ALWAYS;
         else if (starts_with_nocase(v, "mixed"))
             r.entry.doorway = MV_PHONEBOOK_DOORWAY_MIXED;
         else if (starts_with_nocase(v, "never"))
             r.entry.doorway = MV_PHONEBOOK_DOORWAY_NEVER;
         else
             r.entry.doorway = MV_PHONEBOOK_DOORWAY_CONFIG;
     }},
    {"method",
     [](entry_reader& r, const std::string& v) {
         r.entry.method = method_from_string(v);
         // write_entry puts the port before the method, so a port from the file is already set
         // here and stays. Without one the method's default goes in, and a port line further down
         // still replaces it.
         if (!r.port) r.port = default_port(r.entry.method);
     }},
    {"emulation",
     [](entry_reader& r, const std::string& v) {
         r.entry.emulation = emulation_from_string(v);
         // Gives an entry that has no codepage line the default of its emulation; a codepage line
         // after this one overrides it.
         r.entry.codepage = default_codepage(r.entry.emulation);
     }},
    {"codepage",
     [](entry_reader& r, const std::string& v) {
         codepage_type codepage = codepage_from_string(v);
         // An unknown name is noticed by turning the result back into text: when that differs from
         // the value read, the emulation's default is taken.
         r.entry.codepage = codepage_string(codepage) == v ? codepage : default_codepage(r.entry.emulation);
     }},
    {"quicklearn", [](entry_reader& r, const std::string& v) { r.entry.quicklearn = v.starts_with("true"); }},
    {"use_modem_cfg",
     [](entry_reader& r, const std::string& v) { r.entry.use_modem_cfg = !v.starts_with("false"); }},
    {"use_default_toggles",
     [](entry_reader& r, const std::string& v) { r.entry.use_default_toggles = !v.starts_with("false"); }},
    {"toggles",
     [](entry_reader& r, const std::string& v) {
         if (auto n = decimal<std::uint32_t>(v)) r.entry.toggles = *n;
     }},
    {"xonxoff",
     [](entry_reader& r, const std::string& v) { r.entry.serial.xonxoff = v.starts_with("true"); }},
    {"rtscts",
     [](entry_reader& r, const std::string& v) { r.entry.serial.rtscts = !v.starts_with("false"); }},
    {"baud",
     [](entry_reader& r, const std::string& v) {
         if (auto i = index_of(speeds, std::string_view(v)))
             r.entry.serial.baud = static_cast<serial_baud>(*i);
     }},
    {"data_bits",
     [](entry_reader& r, const std::string& v) {
         if (auto i = index_of(data_bits, std::string_view(v)))
             r.entry.serial.data_bits = static_cast<serial_data_bits>(*i);
     }},
    {"parity",
     [](entry_reader& r, const std::string& v) {
         if (auto i = index_of(parities, std::string_view(v)))
             r.entry.serial.parity = static_cast<serial_parity>(*i);
     }},
    {"stop_bits",
     [](entry_reader& r, const std::string& v) {
         if (auto i = index_of(stop_bits, std::string_view(v)))
             r.entry.serial.stop_bits = static_cast<serial_stop_bits>(*i);
     }},
    {"lock_dte_baud",
     [](entry_reader& r, const std::string& v) {
         // Two exact tests, so any other word leaves the default, whereas the flags above look at
         // the beginning of the value and take one side for everything else.
         if (v == "true") r.entry.serial.lock_dte_baud = true;
         if (v == "false") r.entry.serial.lock_dte_baud = false;
     }},
    {"times_on",
     [](entry_reader& r, const std::string& v) {
         if (auto n = decimal<std::uint64_t>(v)) r.entry.times_on = *n;
     }},
    {"last_call",
     [](entry_reader& r, const std::string& v) {
         if (auto n = decimal<std::int64_t>(v)) r.entry.last_call = *n;
     }},
    {"notes",
     [](entry_reader& r, const std::string&) {
         // The list exists from here on even when "END" follows at once, and a second notes line
         // in the same entry starts it afresh.
         r.entry.notes.emplace();
         r.in_notes = true;
     }},
    {"script_filename", [](entry_reader& r, const std::string& v) { r.entry.script_filename = v; }},
    {"capture_filename", [](entry_reader& r, const std::string& v) { r.entry.capture_filename = v; }},
    {"translate_8bit_filename",
     [](entry_reader& r, const std::string& v) { r.entry.translate_8bit_filename = v; }},
    {"translate_unicode_filename",
     [](entry_reader& r, const std::string& v) { r.entry.translate_unicode_filename = v; }},
    {"keybindings_filename",
     [](entry_reader& r, const std::string& v) {
         r.entry.keybindings_filename = v;
         r.finished = true;
     }},
};

// Takes the raw line, so a note keeps its leading blanks and loses its trailing ones.
void read_note_line(entry_reader& reader, std::string_view raw) {
    std::string_view line = trim_end(raw);
    if (line == "END") {
        reader.in_notes = false;
        return;
    }
    // A plain "END" has already returned, so a line that passes this test begins with a backslash,
    // and it is safe to drop one character.
    if (is_end_or_escaped_end(line)) line.remove_prefix(1);
    reader.entry.notes->push_back(mbs_to_wcs_keeping_bytes(line));
}

void read_key_line(entry_reader& reader, std::string_view line) {
    // The first equals sign divides the line and later ones belong to the value: "password=a=b"
    // gives "a=b". A line without one is ignored.
    auto equals = line.find('=');
    if (equals == std::string_view::npos) return;
    std::string_view key = line.substr(0, equals);
    std::string value(line.substr(equals + 1));
    // The first handler whose name begins the key wins, so "baud_rate" would be read as baud. A
    // new key that begins with an existing one has to stand before it in the table.
    for (const auto& handler : key_handlers) {
        if (key.starts_with(handler.key)) {
            handler.handle(reader, value);
            return;
        }
    }
}

// Moves the entry out, so the reader must be replaced or dropped afterwards, as phonebook_parse
// does.
phonebook_entry finish(entry_reader& reader) {
    reader.entry.port = reader.port.value_or("");
    return std::move(reader.entry);
}

std::filesystem::path file_of(bool backup) {
    auto path = mv_phonebook.filename;
    // Appended to the whole name: fonebook.txt becomes fonebook.txt.bak, not fonebook.bak.
    if (backup) path += ".bak";
    return path;
}

phonebook_entry sample(std::wstring name, dial_method method, std::string address, emulation_type emulation) {
    phonebook_entry entry;
    entry.name = std::move(name);
    entry.method = method;
    entry.address = std::move(address);
    entry.port = default_port(method);
    entry.emulation = emulation;
    entry.codepage = default_codepage(emulation);
    return entry;
}
}  // namespace

std::string phonebook_text(const std::list<phonebook_entry>& entries) {
    std::string out = "# Mivro Phonebook\n#\n";
    for (const auto& entry : entries) write_entry(out, entry);
    return out;
}

std::list<phonebook_entry> phonebook_parse(const std::vector<std::string>& lines) {
    std::list<phonebook_entry> entries;
    // Empty until the first "[entry]", so the header and stray lines before it are skipped.
    std::optional<entry_reader> reader;
    for (const auto& raw : lines) {
        if (reader && reader->in_notes) {
            read_note_line(*reader, raw);
            continue;
        }
        std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#') continue;
        // Outside the notes "[entry]" always begins a new entry, so an entry that lacks its last
        // line cannot swallow the next one.
        if (line.starts_with("[entry]")) {
            if (reader) entries.push_back(finish(*reader));
            reader.emplace();
            continue;
        }
        if (reader && !reader->finished) read_key_line(*reader, line);
    }
    // The last entry has no "[entry]" after it to close it.
    if (reader) entries.push_back(finish(*reader));
    return entries;
}

namespace {
// The entry of a call in progress, while the book it came from is replaced.
phonebook_entry kept_current_entry;

// The text that last failed to reach a file of the book, and that file.
struct {
    std::filesystem::path path;
    std::string text;
} unsaved;

// A file with text that has neither the header nor an entry is some other file, which loading would
// then save over.
bool looks_like_phonebook(const std::vector<std::string>& lines) {
    // An empty file or one of blanks passes as a book without entries, while a file that holds
    // just "hello" is refused.
    bool any_text = false;
    for (const auto& line : lines) {
        if (line == "[entry]" || line.starts_with("# Mivro Phonebook")) return true;
        any_text |= line.find_first_not_of(" \t") != std::string::npos;
    }
    return !any_text;
}

bool points_into_book(const phonebook_entry* entry) {
    for (const auto& e : mv_phonebook.entries)
        if (&e == entry) return true;
    return false;
}

// The call's entry must outlive the list it is in: it is copied aside before the list goes.
void keep_current_entry() {
    // Null, a manual call or the copy from an earlier load is not in the list, so replacing the
    // list does not touch it.
    if (!points_into_book(mv_current_dial_entry)) return;
    kept_current_entry = *mv_current_dial_entry;
    mv_current_dial_entry = &kept_current_entry;
}

// After a load the call counts on the new book's entry of the same name and address, if it has one.
void find_current_entry() {
    // When no entry matches, the pointer stays on the copy: the call can go on, but
    // phonebook_record_call then finds it outside the book and does not save.
    if (mv_current_dial_entry != &kept_current_entry) return;
    for (auto& e : mv_phonebook.entries)
        if (e.name == kept_current_entry.name && e.address == kept_current_entry.address) {
            mv_current_dial_entry = &e;
            return;
        }
}
}  // namespace

bool load_phonebook(bool backup) {
    auto path = file_of(backup);
    auto lines = read_lines(path);
    // Both refusals come before the first change to mv_phonebook, so after a failed load the list,
    // the bar and the current call are as they were.
    if (!lines) {
        core_notice("Error opening file \"" + path.string() + "\" for reading: " + std::strerror(errno));
        return false;
    }
    if (!looks_like_phonebook(*lines)) {
        core_notice("\"" + path.string() + "\" is not a phone book.");
        return false;
    }
    // Has to come before the assignment, which destroys the old entries. The bar is then set anew,
    // and the call is looked up once the new list is in place.
    keep_current_entry();
    mv_phonebook.entries = phonebook_parse(*lines);
    mv_phonebook.view_mode = 0;
    mv_phonebook.selected = mv_phonebook.entries.empty() ? nullptr : &mv_phonebook.entries.front();
    find_current_entry();
    return true;
}

bool save_phonebook(bool backup) {
    auto path = file_of(backup);
    std::string text = phonebook_text(mv_phonebook.entries);
    if (!replace_file(path, text, true)) {
        // A dial saves twice, and a book its user keeps read-only fails each time: the notice is given
        // again only when there is something new that did not reach the file.
        if (unsaved.path != path || unsaved.text != text)
            core_notice("Error opening file \"" + path.string() + "\" for writing: " + std::strerror(errno));
        unsaved = {path, std::move(text)};
        return false;
    }
    // Forgets the last failure, so that the same text is reported again if it fails after a save
    // that worked.
    unsaved = {};
    return true;
}

void create_phonebook() {
    auto& entries = mv_phonebook.entries;
    entries.clear();
    entries.push_back(sample(L"Local shell", MV_DIAL_METHOD_LOCAL, "", MV_EMUL_XTERM_UTF8));
    entries.push_back(sample(L"Harbour Lights BBS", MV_DIAL_METHOD_TELNET, "bbs.example.com", MV_EMUL_ANSI));
    // A std::list keeps references to its entries valid while more are added, so fields can be
    // filled in through them.
    auto& unix_system = entries.emplace_back(
        sample(L"Example Public Unix", MV_DIAL_METHOD_SSH, "unix.example.org", MV_EMUL_XTERM_UTF8));
    unix_system.username = L"new";
    entries.push_back(
        sample(L"Weather Underground Line", MV_DIAL_METHOD_TELNET, "weather.example.net", MV_EMUL_VT102));
    entries.push_back(
        sample(L"Night Owl BBS", MV_DIAL_METHOD_TELNET, "nightowl.example.com", MV_EMUL_XTERM_UTF8));
    auto& guest = entries.emplace_back(
        sample(L"Lighthouse SSH BBS", MV_DIAL_METHOD_SSH, "ssh.example.net", MV_EMUL_XTERM_UTF8));
    guest.username = L"guest";
    guest.password = L"guest";
    entries.push_back(
        sample(L"Retro Hub BBS", MV_DIAL_METHOD_TELNET, "retro.example.org", MV_EMUL_XTERM_UTF8));
    entries.push_back(sample(L"Dial Tone BBS", MV_DIAL_METHOD_TELNET, "dialtone.example.com", MV_EMUL_ANSI));
    entries.push_back(sample(L"Dial Tone BBS (modem)", MV_DIAL_METHOD_MODEM, "555-0142", MV_EMUL_ANSI));
    mv_phonebook.view_mode = 0;
    mv_phonebook.selected = &entries.front();
    save_phonebook(false);
}

int phonebook_tagged_count() {
    int count = 0;
    for (const auto& entry : mv_phonebook.entries) count += entry.tagged ? 1 : 0;
    return count;
}

// With no current entry nothing is counted. An entry outside the book, such as a manual call, is
// counted in memory without a save.
void phonebook_record_call(std::int64_t now) {
    if (!mv_current_dial_entry) return;
    mv_current_dial_entry->times_on += 1;
    mv_current_dial_entry->last_call = now;
    for (const auto& entry : mv_phonebook.entries)
        if (&entry == mv_current_dial_entry) save_phonebook(false);
}
