// The known-hosts file: its format, lookups, changes, and files that cannot be read or written.
#include <gtest/gtest.h>

#include <fstream>

#include "core/options.h"
#include "link/known_hosts.h"
#include "platform/files.h"
#include "support/scratch.h"

namespace {
// Points the known-hosts option at a path in a scratch directory. The framework builds a new
// fixture for each test, so no test sees another's entries, and the file does not exist until a
// test writes it.
class KnownHosts : public ::testing::Test {
  protected:
    void SetUp() override {
        path = scratch.path / "known_hosts";
        set_option_value(MV_OPTION_KNOWNHOSTS_FILE, path.string());
    }
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the next load.
    void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // A failed load is recorded without stopping the test and gives an empty list, so callers
    // assert the size before they index into it.
    std::vector<knownhost_entry> load() {
        std::string error;
        auto entries = load_knownhosts(error);
        EXPECT_TRUE(entries) << error;
        return entries.value_or(std::vector<knownhost_entry>{});
    }
    scratch_directory scratch;
    std::filesystem::path path;
};

// Steps of 17 make neighbouring bytes differ: from 0 they run 0, 17, 34 and so on, and the cast
// wraps them past 255 (the seventeenth is 272, stored as 16).
std::vector<std::uint8_t> counting(int n, int from = 0) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(from + i * 17));
    return bytes;
}
}  // namespace

TEST_F(KnownHosts, WritesItsFormatAndReadsItBack) {
    std::string error;
    ASSERT_TRUE(create_knownhost_entry("example.org", "22", counting(20), error)) << error;
    ASSERT_TRUE(create_knownhost_entry("10.0.0.1", "2222", counting(20, 5), error)) << error;
    std::string text = read_file(path).value();
    // The entry made last stands first in the file. Its bytes start at 5, so the text begins with
    // 5 and 5 + 17 = 22, written \x05\x16.
    EXPECT_TRUE(text.starts_with(
        "# Mivro Known Hosts File\n#\n[entry]\nhost=10.0.0.1\nport=2222\nfingerprint=\\x05\\x16"))
        << text;
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto entries = load();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].host, "example.org");
    EXPECT_EQ(entries[1].fingerprint, counting(20));
    // Twenty bytes take two digits each with a colon between neighbours: 40 + 19 = 59.
    EXPECT_EQ(format_fingerprint(counting(20)).size(), 59u);
    EXPECT_EQ(format_fingerprint({0x0a, 0xff}), "0a:ff");
}

TEST_F(KnownHosts, LooksUpExactTextsAndFindsTheNewestFirst) {
    std::string error;
    ASSERT_TRUE(create_knownhost_entry("host", "22", counting(20), error));
    ASSERT_TRUE(create_knownhost_entry("host", "22", counting(20, 1), error));
    auto entries = load();
    struct row {
        const char* host;
        const char* port;
        bool found;
    };
    // Host and port are compared as text: another case, a leading zero or an address in place of
    // the name is a different entry.
    for (const auto& [host, port, found] : std::vector<row>{
             {"host", "22", true}, {"HOST", "22", false}, {"host", "022", false}, {"127.0.0.1", "22", false}})
        EXPECT_EQ(find_knownhost_entry(entries, host, port) != nullptr, found) << host << ":" << port;
    EXPECT_EQ(find_knownhost_entry(entries, "host", "22")->fingerprint, counting(20, 1));
}

TEST_F(KnownHosts, ReadsFingerprintsByFourCharactersAndCapsThem) {
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "\\xAb";
    // The twenty escapes of four characters give twenty bytes; the three characters left over,
    // "\x1", add none. In the second entry, 400 characters would make a hundred groups, more than
    // is kept.
    write("# Mivro Known Hosts File\n#\n  [entry]  \r\nhost=a\nport=1\nfingerprint=" + twenty +
          "\\x1\n\n[entry]\nhost=b\n"
          "# a comment\nport=2\nfingerprint=" +
          std::string(400, 'x') + "\n");
    auto entries = load();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].fingerprint, std::vector<std::uint8_t>(20, 0xab));
    EXPECT_EQ(entries[1].port, "2");
    EXPECT_EQ(entries[1].fingerprint.size(), KNOWNHOST_FINGERPRINT_MAX);
}

TEST_F(KnownHosts, RemovingAnEntryKeepsTheOthersInOrder) {
    std::string error;
    // Each new entry goes to the front, so adding c, b, a leaves the file in the order a, b, c.
    for (const char* host : {"c", "b", "a"})
        ASSERT_TRUE(create_knownhost_entry(host, "22", counting(20), error));
    std::string before = read_file(path).value();
    // Removing an entry that is not there succeeds and leaves the file's text as it was.
    ASSERT_TRUE(delete_knownhost_entry("x", "22", error));
    EXPECT_EQ(read_file(path).value(), before);
    ASSERT_TRUE(delete_knownhost_entry("b", "22", error));
    auto entries = load();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].host, "a");
    EXPECT_EQ(entries[1].host, "c");
}

TEST_F(KnownHosts, AFileThatCannotBeReadOrWrittenIsReportedAndLeftAlone) {
    std::filesystem::create_directory(path);  // exists, and reads fail
    std::string error;
    EXPECT_FALSE(load_knownhosts(error));
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_FALSE(create_knownhost_entry("a", "22", counting(20), error));
    EXPECT_FALSE(delete_knownhost_entry("a", "22", error));
    EXPECT_TRUE(std::filesystem::is_directory(path));

    // Readable, but nothing can be written beside it.
    set_option_value(MV_OPTION_KNOWNHOSTS_FILE, "/proc/self/status");
    // Cleared so that the check below cannot be met by a message from the directory case.
    error.clear();
    // This file loads as text without entries, so the add gets past reading and fails only when it
    // writes.
    EXPECT_FALSE(create_knownhost_entry("a", "22", counting(20), error));
    EXPECT_NE(error.find("Cannot write"), std::string::npos) << error;
}
