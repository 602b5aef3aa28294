// Plays the modem that host mode answers: whatever the modem says, and however little room the output
// has, the host queues only whole init and answer strings, answers only a RING, goes on line only on a
// CONNECT after its answer, and takes nothing the modem said as the caller's login.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"

#include "app/main_loop.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "host/host.h"
#include "link/modem.h"

namespace {
constexpr std::string_view init = "ATE1Q0V1M1H0S0=0\r";
constexpr std::string_view answer = "ATA\r";

void setup() {
    static const bool done = [] {
        std::setlocale(LC_ALL, "C.UTF-8");
        int keys[2];
        if (::pipe(keys) != 0) std::abort();
        ::close(keys[1]);
        reset_status();
        mv_keyboard_fd = keys[0];
        set_option_value(MV_OPTION_HOST_USERNAME, "guest");
        set_option_value(MV_OPTION_HOST_PASSWORD, "sesame");
        return true;
    }();
    (void)done;
}

// Whether the modem's words, folded to upper case, hold a word.
bool said(const std::string& heard, std::string_view word) {
    return heard.find(word) != std::string::npos;
}

std::string upper(std::string_view bytes) {
    std::string text(bytes);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
}  // namespace

// The first byte is the output's free room and whether the DTE speed follows the modem's; then each
// record is a length byte and that many bytes from the modem, handed to host mode as the main loop
// does: what it leaves unconsumed comes first in the next pass, and what it queued has gone out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    setup();
    mv_modem_config = default_modem_config();
    mv_modem_config.hangup_string = "";
    mv_status.online = false;
    mv_status.serial_open = true;  // the port as the host found it open; nothing is written to it
    mv_status.serial.lock_dte_baud = (data[0] & 1) != 0;
    mv_program_state = MV_STATE_HOST;
    host_start(MV_HOST_MODE_MODEM, "");
    if (!mv_host_active) fuzz_fail("host mode did not start on an open port");

    std::array<std::uint8_t, 4096> output{};
    const std::size_t room = std::max<std::size_t>(data[0] >> 1, 1);
    // The bytes kept for the next pass; all the modem said; what it said since the host's init string.
    std::string pending, heard, since_init;
    bool answered = false;
    std::size_t at = 1;
    while (at < size && mv_host_active && mv_program_state == MV_STATE_HOST) {
        std::size_t length = data[at++];
        length = std::min(length, size - at);
        std::string_view bytes(reinterpret_cast<const char*>(data + at), length);
        at += length;
        pending.append(bytes);
        heard += upper(bytes);
        since_init += upper(bytes);
        bool was_online = host_online();

        std::size_t remaining = pending.size();
        std::size_t output_n = output.size() - room, before = output_n;
        host_process_data({reinterpret_cast<const std::uint8_t*>(pending.data()), pending.size()}, remaining,
                          output, output_n);
        if (remaining > pending.size()) fuzz_fail("more left unconsumed than was given");
        if (output_n > output.size()) fuzz_fail("queued past the output's end");
        pending.erase(0, pending.size() - remaining);

        std::string_view queued(reinterpret_cast<const char*>(output.data()) + before, output_n - before);
        if (!queued.empty() && was_online) fuzz_fail("queued for the modem during a call");
        if (queued == answer) {
            if (!said(since_init, "RING")) fuzz_fail("answered without a RING");
            answered = true;
        } else if (queued == init) {
            answered = false;
            since_init.clear();  // what came before the init string is dropped with it
        } else if (!queued.empty()) {
            fuzz_fail("queued something that is neither the init nor the answer string");
        }
        if (host_online() && !was_online) {
            if (!answered || !said(since_init, "CONNECT")) fuzz_fail("on line without a CONNECT");
            if (host_current_state() != HOST_LOGIN) fuzz_fail("the call did not start at the login");
        }
        if (host_online() && host_current_state() >= HOST_MAIN_MENU && host_current_state() != HOST_GOODBYE &&
            !said(heard, "SESAME"))
            fuzz_fail("a menu before the login");
    }
    if (mv_host_active) host_stop();
    mv_status.serial_open = false;
    mv_status.online = false;
    return 0;
}
