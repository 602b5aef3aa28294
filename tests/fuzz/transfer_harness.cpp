/*
 * Sets up, drives and ends one simulated file transfer for the protocol fuzzers, on a scratch tree
 * that is made once and shared by every run in the process. A run begins the transfer, then pumps
 * peer bytes through the engine and moves the frozen clock as often as it likes, and finally ends
 * it, which also checks that nothing was written where it should not be. The check of finished
 * files reads the download directory, so it must come before the next begin, which empties that
 * directory.
 */
#include "transfer_harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "core/states.h"
#include "core/status.h"
#include "fuzz_scratch.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "transfer/received_file.h"

void switch_state(program_state state) {
    mv_program_state = state;
}

namespace {
namespace fs = std::filesystem;

const std::string reserved_text = "the message base\n";
// What the working directory held when the tree was made; a name that turns up there later fails
// the run.
std::set<std::string> working_directory_names;

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

transfer_tree make_tree() {
    transfer_tree tree;
    tree.root = make_fuzz_directory("fuzz-transfer");
    tree.download = tree.root / "download";
    tree.upload = tree.root / "upload.bin";
    tree.small = tree.root / "small.txt";
    fs::create_directory(tree.download);
    std::string upload;
    // As 7 is odd, the pattern passes through all 256 byte values before it repeats, so the upload
    // holds every control byte.
    for (int i = 0; i < 5000; ++i) upload += static_cast<char>(i * 7 % 256);
    write_file(tree.upload, upload);
    write_file(tree.small, "two\r\nlines\n");
    // Relative names a peer sends must not land in the working directory either.
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
        working_directory_names.insert(entry.path().filename().string());
    mv_reserved_received_name = "messages.txt";
    return tree;
}

// Puts the download directory back as every run expects it.
void reset_download(const transfer_tree& tree) {
    for (const auto& entry : fs::directory_iterator(tree.download)) fs::remove_all(entry.path());
    // A part-received file for a Zmodem offer of "a" to resume; its text equals the start of the
    // honest Zmodem sender's file.
    write_file(tree.download / "a", resumable_text());
    write_file(tree.download / mv_reserved_received_name, reserved_text);
}

void check_tree(const transfer_tree& tree) {
    for (const auto& entry : fs::directory_iterator(tree.root)) {
        auto name = entry.path().filename().string();
        if (name != "download" && name != "upload.bin" && name != "small.txt")
            fuzz_fail("written outside the download directory: " + entry.path().string());
    }
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
        if (!working_directory_names.contains(entry.path().filename().string()))
            fuzz_fail("written into the working directory: " + entry.path().string());
    for (const auto& entry : fs::directory_iterator(tree.download))
        if (!entry.is_regular_file() || entry.is_symlink())
            fuzz_fail("not a plain file: " + entry.path().string());
    // A deleted file reads as empty here, so it fails just as a changed one does.
    if (read_file(tree.download / mv_reserved_received_name).value_or("") != reserved_text)
        fuzz_fail("reserved file changed");
}
}  // namespace

const std::string& resumable_text() {
    static const std::string text(3000, 'r');
    return text;
}

const transfer_tree& transfer_scratch() {
    static const transfer_tree tree = make_tree();
    // Registered after the tree is built, so at exit it runs before the tree's paths are
    // destroyed.
    static const int cleaned = std::atexit([] { fs::remove_all(transfer_scratch().root); });
    (void)cleaned;
    return tree;
}

void begin_fuzz_transfer(transfer_protocol protocol, bool sending) {
    const auto& tree = transfer_scratch();
    reset_download(tree);
    // A fixed start time, in microseconds, keeps timeouts the same whenever an input is replayed.
    clock_freeze(1700000000LL * 1000000);
    mv_status.online = false;
    mv_saved_state = MV_STATE_CONSOLE;
    mv_transfer_stats.protocol = protocol;
    bool batch = describe_protocol(protocol).batch;
    if (sending) {
        std::vector<file_info> files = {*read_file_info(tree.upload.string())};
        if (batch) files.push_back(*read_file_info(tree.small.string()));
        set_upload_file_list(files);
        mv_transfer_path = batch ? "" : tree.upload.string();
        mv_program_state = batch ? MV_STATE_UPLOAD_BATCH : MV_STATE_UPLOAD;
    } else {
        // A batch sender names its own files, so the path is a directory; otherwise it is the full
        // name of the one file.
        mv_transfer_path = batch ? tree.download.string() : (tree.download / "chosen").string();
        mv_program_state = MV_STATE_DOWNLOAD;
    }
    start_file_transfer();
}

// Runs the engine until a pass gives no output, at most 256 times. There is always one pass, even
// on empty input, so a clock jump alone can take effect. Bytes not taken stay in `input` for the
// next call: with 10 given and 3 remaining, the first 7 are erased.
void pump_fuzz_transfer(std::vector<std::uint8_t>& input, std::vector<std::uint8_t>* sent) {
    std::vector<std::uint8_t> output(4096, 0);
    for (int passes = 0; passes < 256; ++passes) {
        std::size_t output_n = 0, remaining = 0;
        protocol_process_data(input, remaining, output, output_n);
        // Must precede the erase and the insert, which would otherwise run past the vectors' ends.
        if (output_n > output.size() || remaining > input.size()) fuzz_fail("pump contract broken");
        input.erase(input.begin(), input.end() - static_cast<std::ptrdiff_t>(remaining));
        if (sent)
            sent->insert(sent->end(), output.begin(), output.begin() + static_cast<std::ptrdiff_t>(output_n));
        if (output_n == 0) break;
    }
}

std::vector<std::uint8_t> honest_bytes(std::uint8_t (*file_byte)(std::size_t), std::size_t from,
                                       std::size_t to) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = from; i < to; ++i) bytes.push_back(file_byte(i));
    return bytes;
}

void check_finished_files(const std::map<std::string, std::set<std::size_t>>& offered,
                          std::uint8_t (*file_byte)(std::size_t), const std::string& failure) {
    for (const auto& entry : fs::directory_iterator(transfer_scratch().download)) {
        struct stat status {};
        // Only a file bearing the announced time counts as complete; partial files and those the
        // harness wrote are passed over.
        if (::stat(entry.path().c_str(), &status) != 0 || status.st_mtime != announced_time) continue;
        std::string name = entry.path().filename().string();
        auto contents = read_file(entry.path()).value_or("");
        // The name is cut at its first dot, so "a.1" is held against the sizes offered for "a".
        auto sizes = offered.find(name.substr(0, name.find('.')));
        auto expected = honest_bytes(file_byte, 0, contents.size());
        // The size needs its own test, because `expected` is only as long as the file: a cut-off
        // file would match it byte for byte.
        if (sizes == offered.end() || !sizes->second.contains(contents.size()) ||
            std::string(expected.begin(), expected.end()) != contents)
            fuzz_fail(failure + ": " + name);
    }
}

void advance_fuzz_clock(int seconds) {
    clock_advance(std::int64_t{seconds} * 1000000);
}

void end_fuzz_transfer() {
    // Cancelling comes first, so the tree check also covers whatever the cancel leaves on disk.
    if (transfer_running()) cancel_file_transfer();
    clock_thaw();
    check_tree(transfer_scratch());
}
