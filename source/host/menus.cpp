/*
 * Runs the caller's side of the host menus: entering, saving, browsing and deleting messages,
 * listing and transferring files, paging the operator and chat lines. Dialogues that need typed
 * input are step machines. A call prints a prompt, records the next step in the shared state,
 * starts a line with host_start_line and returns, and a later call picks up the finished line from
 * host_line_text. Messages live in one text file that is appended to on save and rewritten whole
 * on delete. Transfers fill the transfer module's globals, switch the program state and then
 * start, in that order.
 */
#include "host/menus.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <fstream>

#include "core/options.h"
#include "core/states.h"
#include "emulation/music.h"
#include "host/host.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "transfer/received_file.h"
#include "ui/pickers.h"

namespace {
enum message_step { MSG_INIT = 0, MSG_FROM = 1, MSG_TO = 2, MSG_BODY = 3 };
// A request moves from FILENAME to FILENAME_WAIT once the prompt is out, on to FILENAME_RESUME
// only for an upload whose name exists, and to TRANSFER when the transfer starts.
enum request_step { FILENAME = 0, FILENAME_WAIT = 1, FILENAME_RESUME = 2, TRANSFER = 3 };

// Sits in the host directory among the callers' files, so the listing hides this name and
// upload_file refuses it.
constexpr const char* messages_name = "messages.txt";
constexpr std::int64_t page_seconds = 15;
constexpr std::int64_t page_repeat_seconds = 3;

struct new_message {
    std::wstring from, to;
    std::vector<std::wstring> body;
};

struct menus_state {
    message_step entry = MSG_INIT;
    std::optional<new_message> message;  // the message being entered, until saved, dropped or replaced
    // Unset means not read yet, which differs from a read file holding no messages. While set it
    // serves as a cache, and saving a message does not update it.
    std::optional<std::vector<std::vector<std::wstring>>> list;  // read for Read Messages
    // Zero-based index into the list; show_current_message pulls it back into range before it is
    // used.
    int current = 0;
    request_step request = FILENAME;
    std::string transfer_path;  // where an upload goes once a resume was agreed
    bool paging = false;
    std::int64_t page_start = 0, page_last = 0;
};
menus_state state;

std::string host_directory() {
    return get_option(MV_OPTION_HOST_MODE_DIR);
}

// Encodes in the current C locale. A character the locale cannot express is left out of the result
// rather than failing the whole line.
std::string to_multibyte(std::wstring_view text) {
    std::string out;
    std::mbstate_t mb{};
    char buffer[MB_LEN_MAX];
    for (wchar_t ch : text) {
        std::size_t n = std::wcrtomb(buffer, ch, &mb);
        if (n != static_cast<std::size_t>(-1)) out.append(buffer, n);
    }
    return out;
}

// Decodes in the current C locale and never fails. In a UTF-8 locale the bytes "a", 0xC3 come out
// as "a?", because the sequence is cut short.
std::wstring to_wide(std::string_view text) {
    std::wstring out;
    std::mbstate_t mb{};
    for (std::size_t i = 0; i < text.size();) {
        wchar_t ch = 0;
        std::size_t n = std::mbrtowc(&ch, text.data() + i, text.size() - i, &mb);
        // mbrtowc returns 0 for a null byte; counting it as one byte keeps the loop moving.
        if (n == 0) n = 1;
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            // After a bad or incomplete sequence the conversion state cannot be used further, so
            // it is cleared and decoding resumes at the next byte.
            mb = {};
            ch = L'?';
            n = 1;
        }
        out.push_back(ch);
        i += n;
    }
    return out;
}

void send(std::string_view text) {
    host_output(text);
}

// The error code is passed by value, so callers hand over errno before any output here can change
// it.
void send_error(const char* what, const std::filesystem::path& path, int error) {
    send(std::string("Error opening file \"") + path.string() + "\" for " + what + ": " +
         std::strerror(error));
}

// A stored line that would read back as a message boundary (or as an escaped one) gets one more
// leading period; reading takes it off again.
std::string stored_line(std::wstring_view line) {
    std::string text = to_multibyte(line);
    // Skips the same characters parse_messages trims, since a line such as "  ." would be a
    // boundary after trimming. It is stored as "  ..", trimmed on reading to ".." and unescaped to
    // ".".
    std::size_t first = text.find_first_not_of(" \r\n");
    if (first != std::string::npos && text[first] == '.') text.insert(first, ".");
    return text;
}

// The boundary goes before the message, not after it, so appending works the same for a new file
// and a filled one.
void write_message(std::FILE* file, const std::vector<std::wstring>& lines) {
    std::fputs(".\n", file);
    for (const auto& line : lines) std::fprintf(file, "%s\n", stored_line(line).c_str());
}

// The header and the two rules are stored as ordinary lines, so reading needs no notion of sender
// or recipient and a message is shown just as it was saved.
std::vector<std::wstring> stored_lines(const new_message& message) {
    std::vector<std::wstring> lines = {L"From: " + message.from, L"To:   " + message.to,
                                       std::wstring(40, L'-')};
    lines.insert(lines.end(), message.body.begin(), message.body.end());
    lines.push_back(std::wstring(40, L'-'));
    return lines;
}

// A missing file is not an error. The list then stays unset, as it does after a failed read, and
// the next show_current_message tries again.
void read_messages() {
    std::filesystem::path path = messages_path();
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return;
    std::optional<std::vector<std::string>> lines = read_lines(path);
    if (!lines) {
        send_error("reading", path, errno);
        return;
    }
    state.list = parse_messages(*lines);
}

int message_count() {
    return state.list ? static_cast<int>(state.list->size()) : 0;
}

// The index must be within the list unless the list is empty. Index 0 of three messages is headed
// "Message #1 of 3".
void send_message(int index) {
    if (message_count() == 0) {
        send("No messages.\r\n");
        return;
    }
    char head[64];
    std::snprintf(head, sizeof head, "Message #%d of %d\r\n", index + 1, message_count());
    send(head);
    // The cut at 255 characters affects only what is shown; the list and the file keep the full
    // line.
    for (const auto& line : (*state.list)[static_cast<std::size_t>(index)])
        send(to_multibyte(line.substr(0, 255)) + "\r\n");
}

// Needs a list that has been read. The file is rebuilt from that list alone, so a message appended
// after the list was read is not carried over. Each line is escaped again because parse_messages
// took the extra period off.
bool rewrite_messages() {
    std::string text;
    std::filesystem::path path = messages_path();
    for (const auto& message : *state.list) {
        text += ".\n";
        for (const auto& line : message) text += stored_line(line) + "\n";
    }
    if (!replace_file(path, text)) {
        send_error("writing", path, errno);
        return false;
    }
    return true;
}
}  // namespace

std::filesystem::path messages_path() {
    return std::filesystem::path(host_directory()) / messages_name;
}

// Splits the file at lines that are a lone period once trimmed. The lines ".", "Hi", "..x", ".",
// "Yo" give two messages, {"Hi", ".x"} and {"Yo"}. Blank lines inside a message are kept as empty
// lines.
std::vector<std::vector<std::wstring>> parse_messages(const std::vector<std::string>& lines) {
    std::vector<std::vector<std::wstring>> messages;
    for (const std::string& raw : lines) {
        std::size_t first = raw.find_first_not_of(" \r\n");
        std::size_t last = raw.find_last_not_of(" \r\n");
        std::string line = first == std::string::npos ? "" : raw.substr(first, last - first + 1);
        if (line == ".") {
            messages.emplace_back();
            continue;
        }
        if (messages.empty()) continue;  // before the first message
        if (line.starts_with("..")) line.erase(0, 1);
        messages.back().push_back(to_wide(line));
    }
    return messages;
}

// Replacing the whole state drops a half-entered message, the cached list, a pending file request
// and a running page together.
void reset_menus() {
    state = {};
}

// Makes the next show_current_message read the file again and start from the first message.
void free_message_list() {
    state.list.reset();
    state.current = 0;
}

void send_save_prompt() {
    send("\r\nS)ave This Message   K)ill (Abort) This Message\r\nYour choice?  ");
}

// The call in MSG_INIT only prompts and ignores the input line; each later call consumes one
// finished line. The line is a reference to the host's own text, so it is copied before
// host_start_line clears it.
void enter_message() {
    const std::wstring& line = host_line_text();
    switch (state.entry) {
        case MSG_INIT:
            state.message = new_message{};
            send("\r\nEnter New Message\r\n\r\n-----------------\r\n\r\nFrom: ");
            state.entry = MSG_FROM;
            break;
        case MSG_FROM:
            state.message->from = line;
            send("\r\nTo: ");
            state.entry = MSG_TO;
            break;
        case MSG_TO:
            state.message->to = line;
            send("\r\nEnter a single period (.) and enter to finish this message.\r\n");
            state.entry = MSG_BODY;
            break;
        case MSG_BODY:
            // Only an exact period ends the message; " ." is body text. The step returns to
            // MSG_INIT so that the next entry begins afresh, while the message itself stays for
            // save_message or free_new_message.
            if (line == L".") {
                send_save_prompt();
                host_set_state(HOST_SAVE_MESSAGE);
                state.entry = MSG_INIT;
                return;
            }
            state.message->body.push_back(line);
            send("\r\n");
            break;
    }
    host_start_line();
}

void save_message() {
    std::filesystem::path path = messages_path();
    std::FILE* file = std::fopen(path.c_str(), "ae");
    if (!file || !state.message) {
        if (file) std::fclose(file);
        if (!file) send_error("writing", path, errno);
        // On failure the message is kept and the state stays at the save prompt, so the caller can
        // choose again.
        host_set_state(HOST_SAVE_MESSAGE);
        return;
    }
    write_message(file, stored_lines(*state.message));
    std::fclose(file);
    state.message.reset();
    host_main_menu();
}

void free_new_message() {
    state.message.reset();
    host_main_menu();
}

void show_current_message() {
    if (!state.list) read_messages();
    int count = message_count();
    // With the index at 2 and two messages left, the index becomes 1. An empty list is left to
    // send_message, which reports it.
    if (count > 0 && state.current >= count) {
        send("\r\nA message was deleted, displaying last message.\r\n");
        state.current = count - 1;
    }
    send("\r\n");
    send_message(state.current);
    send("\r\n P)revious   N)ext   K)ill/Delete   E)nter New Message   Q)uit To Main Menu\r\nYour choice?  ");
}

void previous_message() {
    if (state.current > 0) --state.current;
    show_current_message();
}

void next_message() {
    if (state.current < message_count() - 1) ++state.current;
    show_current_message();
}

void kill_message() {
    int count = message_count();
    if (count > 0) {
        // The copy lets the list be put back when the file cannot be written, so that memory
        // matches what is stored.
        auto kept = *state.list;
        state.list->erase(state.list->begin() + state.current);
        // Deleting the last of three messages moves the index from 2 to 1. Deleting the second
        // leaves it at 1, which now names the former third.
        if (state.current >= count - 1 && state.current > 0) --state.current;
        if (!rewrite_messages()) state.list = std::move(kept);
    }
    show_current_message();
}

// Accepts a single path component only, so that joining it to the host directory cannot lead to
// another directory.
bool plain_host_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

namespace {
// One entry of the listing. The mode is the entry's own, so that a link (which is never sent) shows as
// one; its size, or "<dir>", is that of what it names, when that can be read.
void send_file_line(const std::string& name, const std::string& path, const struct stat& own) {
    struct stat status = own;
    // A link whose target cannot be read falls back to the link's own size and time.
    if (S_ISLNK(own.st_mode) && ::stat(path.c_str(), &status) != 0) status = own;
    char line[512];
    if (S_ISDIR(status.st_mode))
        std::snprintf(line, sizeof line, " %-30s        <dir>", name.c_str());
    else
        std::snprintf(line, sizeof line, " %-30s %12llu", name.c_str(),
                      static_cast<unsigned long long>(status.st_size));
    std::string text = line;
    std::tm local{};
    std::time_t when = status.st_mtime;
    localtime_r(&when, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "  %d/%b/%Y %H:%M:%S", &local);
    text += stamp;
    text += " " + file_mode_string(own.st_mode) + "\r\n";
    send(text);
}
}  // namespace

void list_host_files() {
    std::string directory = host_directory();
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error);
    if (error) {
        send("Unable to display files in " + directory + "\r\n");
        return;
    }
    send("\r\nFiles in host directory:\r\n");
    int counted = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with(".") || name == messages_name) continue;
        // Counted before the lstat, so an entry that fails it gets its own error line and "No
        // files." is not added.
        ++counted;
        std::string path = directory + "/" + name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            send("Can't stat " + path + ": " + std::strerror(errno) + "\r\n");
            continue;
        }
        send_file_line(name, path, status);
        if (error) break;
    }
    if (counted == 0) send("\r\n     No files.\r\n");
    host_main_menu();
}

namespace {
constexpr const char* menu_body =
    "\r\n\r\n-----------\r\n\r\n X)modem\r\n Y)modem\r\n Z)modem\r\n K)ermit\r\n\r\n Q)uit To Main Menu\r\n"
    "-----------\r\n\r\nYour choice?  ";

// The typed name's entry in the host directory, looked at without following a link.
struct host_entry {
    std::string path;
    bool exists = false;
    bool regular = false;
    int error = 0;  // errno of a failed look, ENOENT aside
    struct stat status {};
};

host_entry look_up(const std::string& name) {
    host_entry entry;
    entry.path = host_directory() + "/" + name;
    // lstat reports a link as a link, so it exists but is not regular. A missing name sets neither
    // flag and leaves the error at 0.
    if (::lstat(entry.path.c_str(), &entry.status) == 0) {
        entry.exists = true;
        entry.regular = S_ISREG(entry.status.st_mode);
    } else if (errno != ENOENT) {
        entry.error = errno;
    }
    return entry;
}

std::string typed_name() {
    return to_multibyte(host_line_text());
}

// Returns true only when a typed name is ready. The first call prompts and returns false; the call
// after Enter finds FILENAME_WAIT and returns true.
bool ask_name(const char* prompt) {
    if (host_local_logon()) return false;
    // A finished transfer leaves the step at TRANSFER, which here means that a new request starts
    // with the prompt.
    if (state.request == TRANSFER) state.request = FILENAME;
    if (state.request != FILENAME) return true;
    send(prompt);
    state.request = FILENAME_WAIT;
    host_start_line();
    return false;
}

void back_to_download_menu(const char* text) {
    send(text);
    state.request = FILENAME;
    host_set_state(HOST_DOWNLOAD_MENU);
    send_download_menu();
}

void back_to_upload_menu(const char* text) {
    send(text);
    state.request = FILENAME;
    state.transfer_path.clear();
    host_set_state(HOST_UPLOAD_MENU);
    send_upload_menu();
}

bool batch_protocol(transfer_protocol protocol) {
    return protocol != MV_PROTOCOL_XMODEM;
}

// The path is a directory for batch protocols and a full file name for Xmodem. The caller's upload
// is a download on this side, hence MV_STATE_DOWNLOAD.
void start_upload(transfer_protocol protocol, const std::string& path) {
    state.request = TRANSFER;
    mv_transfer_path = path;
    mv_transfer_stats.protocol = protocol;
    // In a batch protocol the sender supplies the file name, so upload_file's check of the typed
    // name does not cover it; the reserved name is passed along for that reason.
    mv_reserved_received_name = messages_name;
    host_set_state(HOST_UPLOAD_MENU);
    switch_state(MV_STATE_DOWNLOAD);
    start_file_transfer();
}
}  // namespace

void send_download_menu() {
    send(std::string("\r\nDownload File") + menu_body);
}

void send_upload_menu() {
    send(std::string("\r\nUpload File") + menu_body);
}

void download_file(transfer_protocol protocol) {
    if (host_local_logon()) {
        send("\r\nCannot download on local logon.\r\n");
        host_set_state(HOST_MAIN_MENU);
        host_main_menu();
        return;
    }
    if (!ask_name("\r\nEnter filename to download: ")) return;
    std::string name = typed_name();
    // A name that is not plain is never looked up; the empty entry gives it the same answer as a
    // missing file.
    host_entry entry = plain_host_name(name) ? look_up(name) : host_entry{};
    if (entry.error != 0) return back_to_download_menu("\r\nHost mode error checking for file.\r\n");
    // Only a plain file is sent: a link, a directory or a device in the host directory is not.
    if (!entry.exists || !entry.regular) return back_to_download_menu("\r\nFile does not exist.\r\n");
    state.request = TRANSFER;
    mv_transfer_stats.protocol = protocol;
    host_set_state(HOST_DOWNLOAD_MENU);
    // Batch protocols take a file list with size and time from the lstat, while Xmodem takes just
    // the path.
    if (batch_protocol(protocol)) {
        file_info file{entry.path, static_cast<std::uint64_t>(entry.status.st_size), entry.status.st_mtime};
        set_upload_file_list({file});
        switch_state(MV_STATE_UPLOAD_BATCH);
    } else {
        mv_transfer_path = entry.path;
        switch_state(MV_STATE_UPLOAD);
    }
    start_file_transfer();
}

void upload_file(transfer_protocol protocol) {
    if (host_local_logon()) {
        send("\r\nCannot upload on local logon.\r\n");
        host_set_state(HOST_MAIN_MENU);
        host_main_menu();
        return;
    }
    // Must come before ask_name, which would return true at this step and let the answer "y" be
    // taken for a file name.
    if (state.request == FILENAME_RESUME) {
        std::wstring answer = host_line_text();
        if (answer.empty() || (answer[0] != L'y' && answer[0] != L'Y')) return back_to_upload_menu("");
        return start_upload(protocol, host_directory());
    }
    if (!ask_name("\r\nEnter filename to upload: ")) return;
    std::string name = typed_name();
    if (name.empty()) return back_to_upload_menu("");
    if (!plain_host_name(name) || name == messages_name)
        return back_to_upload_menu("\r\nHost mode error checking for file.\r\n");
    host_entry entry = look_up(name);
    if (entry.error != 0) return back_to_upload_menu("\r\nHost mode error checking for file.\r\n");
    if (!entry.exists)
        return start_upload(protocol, batch_protocol(protocol) ? host_directory() : entry.path);
    if (protocol == MV_PROTOCOL_XMODEM || protocol == MV_PROTOCOL_YMODEM)
        return back_to_upload_menu("\r\nFile already exists, cannot resume with this protocol.\r\n");
    send("\r\nFile already exists, resume? ");
    state.request = FILENAME_RESUME;
    host_start_line();
}

bool host_paging() {
    return state.paging;
}

void stop_paging() {
    state.paging = false;
}

// Meant to be called repeatedly while the page runs: the first call starts it, later ones compare
// the clock. Started at second 100, it repeats from 103 on and gives up at 115. The time limit is
// tested first, so the last call does not page again.
void page_sysop() {
    std::int64_t now = clock_seconds();
    if (!state.paging) {
        send("\r\n ** Paging sysop... **\r\n");
        host_refresh();
        host_set_state(HOST_PAGE_SYSOP);
        state.paging = true;
        state.page_start = state.page_last = now;
        play_sequence(MV_MUSIC_PAGE_SYSOP);
        return;
    }
    if (now - state.page_start >= page_seconds) {
        host_set_state(HOST_MAIN_MENU);
        state.paging = false;
        send("\r\n ** Sysop did not respond to page. **\r\n");
        host_main_menu();
    } else if (now - state.page_last >= page_repeat_seconds) {
        send(" ** Paging sysop... **\r\n");
        host_refresh();
        state.page_last = now;
        play_sequence(MV_MUSIC_PAGE_SYSOP);
    }
}

void host_chat_line() {
    send("\r\n");
    host_start_line();
}
