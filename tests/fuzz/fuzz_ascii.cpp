// Drives an ASCII transfer, sending or capturing, under every line-end policy and translation, with
// whatever the other side sends and time that jumps. What is captured, and what a finished upload
// sent, must be exactly the bytes under the policies: nothing lost, doubled or reordered.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "core/options.h"
#include "transfer/ascii.h"
#include "transfer_harness.h"

namespace {
std::vector<std::uint8_t> contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void expect_same(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& wanted,
                 const char* what) {
    if (got == wanted) return;
    std::fprintf(stderr, "%s: %zu bytes where %zu were due\n", what, got.size(), wanted.size());
    std::abort();
}
}  // namespace

// The first byte chooses the direction, the policies and the translation; then each record is a length
// byte (0 jumps the clock) and that many bytes from the other side.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static constexpr const char* policy_names[] = {"none", "strip", "add", "none"};
    static constexpr ascii_policy policies[] = {ASCII_POLICY_NONE, ASCII_POLICY_STRIP, ASCII_POLICY_ADD,
                                                ASCII_POLICY_NONE};
    const std::uint8_t first = data[0];
    const bool sending = first & 1;
    const int cr = (first >> 1) & 3, lf = (first >> 3) & 3;
    set_option_value(sending ? MV_OPTION_ASCII_UPLOAD_CR_POLICY : MV_OPTION_ASCII_DOWNLOAD_CR_POLICY,
                     policy_names[cr]);
    set_option_value(sending ? MV_OPTION_ASCII_UPLOAD_LF_POLICY : MV_OPTION_ASCII_DOWNLOAD_LF_POLICY,
                     policy_names[lf]);
    set_option_value(
        sending ? MV_OPTION_ASCII_UPLOAD_USE_XLATE_TABLE : MV_OPTION_ASCII_DOWNLOAD_USE_XLATE_TABLE,
        first & 0x20 ? "true" : "false");
    begin_fuzz_transfer(MV_PROTOCOL_ASCII, sending);
    std::vector<std::uint8_t> line, fed, sent;
    std::size_t at = 1;
    while (at < size && transfer_running()) {
        std::size_t length = data[at++];
        if (length == 0) advance_fuzz_clock(5);
        length = std::min(length, size - at);
        line.insert(line.end(), data + at, data + at + length);
        fed.insert(fed.end(), data + at, data + at + length);
        at += length;
        pump_fuzz_transfer(line, &sent);
    }
    const bool finished = mv_transfer_stats.state == MV_TRANSFER_STATE_END;
    end_fuzz_transfer();
    // The translation tables are the identity here, so only the policies change the bytes.
    std::vector<std::uint8_t> wanted;
    if (!sending) {
        apply_crlf_policy(fed, wanted, policies[cr], policies[lf]);
        expect_same(contents(transfer_scratch().download / "chosen"), wanted, "the capture");
    } else if (finished) {
        apply_crlf_policy(contents(transfer_scratch().upload), wanted, policies[cr], policies[lf]);
        expect_same(sent, wanted, "the upload");
    }
    return 0;
}
