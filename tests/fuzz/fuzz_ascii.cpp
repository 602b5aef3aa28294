// Drives an ASCII transfer, sending or capturing, under every line-end policy and translation, with
// whatever the other side sends and time that jumps.
#include <cstdint>
#include <span>
#include <vector>

#include "core/options.h"
#include "transfer_harness.h"

// The first byte chooses the direction, the policies and the translation; then each record is a length
// byte (0 jumps the clock) and that many bytes from the other side.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static constexpr const char* policies[] = {"none", "strip", "add", "none"};
    const std::uint8_t first = data[0];
    const bool sending = first & 1;
    set_option_value(sending ? MV_OPTION_ASCII_UPLOAD_CR_POLICY : MV_OPTION_ASCII_DOWNLOAD_CR_POLICY,
                     policies[(first >> 1) & 3]);
    set_option_value(sending ? MV_OPTION_ASCII_UPLOAD_LF_POLICY : MV_OPTION_ASCII_DOWNLOAD_LF_POLICY,
                     policies[(first >> 3) & 3]);
    set_option_value(
        sending ? MV_OPTION_ASCII_UPLOAD_USE_XLATE_TABLE : MV_OPTION_ASCII_DOWNLOAD_USE_XLATE_TABLE,
        first & 0x20 ? "true" : "false");
    begin_fuzz_transfer(MV_PROTOCOL_ASCII, sending);
    std::vector<std::uint8_t> line;
    std::size_t at = 1;
    while (at < size && transfer_running()) {
        std::size_t length = data[at++];
        if (length == 0) advance_fuzz_clock(5);
        length = std::min(length, size - at);
        line.insert(line.end(), data + at, data + at + length);
        at += length;
        pump_fuzz_transfer(line);
    }
    end_fuzz_transfer();
    return 0;
}
