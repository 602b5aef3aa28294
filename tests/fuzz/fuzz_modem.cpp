// Plays a modem answering the dialer: any bytes, cut into pieces as reads of the line cut them. The
// dialer sends nothing but "AT" and the dial command, takes no more than it was given, and once it
// sees the call up leaves the CONNECT line in front for TERMINAL mode to show.
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"

#include "core/states.h"
#include "core/status.h"
#include "link/modem.h"
#include "phonebook/dial.h"
#include "phonebook/dialer.h"
#include "phonebook/phonebook_file.h"

namespace {
constexpr std::size_t buffer_size = 4096;  // the main loop's input buffer

phonebook_entry& modem_entry() {
    static phonebook_entry entry = [] {
        std::setlocale(LC_ALL, "C.UTF-8");
        phonebook_entry made;
        made.method = MV_DIAL_METHOD_MODEM;
        made.address = "555-0142";
        return made;
    }();
    return entry;
}

void check_sent(std::string_view sent) {
    if (sent.empty() || sent == "AT\r" || sent == "ATDT555-0142\r") return;
    fuzz_fail("the dialer sent \"" + std::string(sent) + "\"");
}

// The call is up: what is left starts with the CONNECT line, after the blanks and line ends before it.
void check_connect_left(std::string_view left) {
    std::size_t start = left.find_first_not_of(std::string_view(" \r\n\0", 4));
    std::string_view line = start == std::string_view::npos ? "" : left.substr(start);
    line = line.substr(0, line.find_first_of("\r\n"));
    if (line.find("CONNECT") == std::string_view::npos)
        fuzz_fail("the CONNECT line was not left for TERMINAL mode: \"" + std::string(left) + "\"");
}
}  // namespace

// The first byte chooses how many bytes each read brings (1 to 64); the rest is what the modem says.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::size_t piece = data[0] % 64 + 1;
    std::string_view said(reinterpret_cast<const char*>(data + 1), size - 1);

    mv_status = {};
    mv_status.serial.lock_dte_baud = false;
    mv_modem_config = default_modem_config();
    mv_current_dial_entry = &modem_entry();
    mv_dial_state = MV_DIAL_DIALING;
    mv_program_state = MV_STATE_DIALER;
    dialer_modem_reset();

    std::string buffer;
    for (std::size_t at = 0; mv_dial_state == MV_DIAL_DIALING;) {
        std::size_t take = std::min({piece, said.size() - at, buffer_size - buffer.size()});
        buffer.append(said.substr(at, take));
        at += take;
        std::size_t remaining = buffer.size();
        std::string out(buffer_size, '\0');
        std::size_t sent = 0;
        dialer_process_data(std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()),
                            remaining, std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()),
                            sent);
        if (remaining > buffer.size() || sent > out.size()) fuzz_fail("the dialer counted past its buffers");
        check_sent(std::string_view(out).substr(0, sent));
        buffer.erase(0, buffer.size() - remaining);
        // The modem has said all it will, or fills the buffer with a line that never ends.
        if (take == 0 && sent == 0) break;
    }
    if (mv_dial_state == MV_DIAL_CONNECTED) check_connect_left(buffer);
    mv_current_dial_entry = nullptr;
    return 0;
}
