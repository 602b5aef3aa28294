/*
 * Puts the program's global state online with a child process, feeds it received bytes, and runs a
 * script against remote output held in a string. go_online comes first, since it resets the status
 * and screen that the others work on.
 */
#include "script_support.h"

#include <poll.h>

#include <array>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstring>

#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/screen.h"
#include "link/child.h"
#include "outside.h"
#include "terminal/incoming.h"
#include "terminal/scripts.h"
#include "ui/screen.h"

bool go_online(const std::filesystem::path& scripts_dir, std::string& why) {
    std::setlocale(LC_ALL, "C.UTF-8");
    mv_status = {};
    mv_program_state = MV_STATE_CONSOLE;
    HEIGHT = 25;
    WIDTH = 80;
    STATUS_HEIGHT = 1;
    set_screen_size(25, 80, 1);
    clear_screen_buffer();
    set_option_value(MV_OPTION_SCRIPTS_DIR, scripts_dir.string());
    notices.clear();
    bytes_sent.clear();
    mv_status.online = true;
    // cat swallows what is sent and prints nothing, so what the remote side shows comes from the
    // test alone. The 24 rows are the 25 less the status line.
    return child_connect({"sh", "-c", "cat >/dev/null"}, {}, 24, 80, why);
}

script_run run_script(const std::string& name, std::string screen) {
    script_run run;
    run.started = script_start(name);
    std::array<std::uint8_t, 4096> received{}, queue{};
    // Without a time limit, a script waiting for text that never comes would keep this loop going
    // forever.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mv_status.script_running && std::chrono::steady_clock::now() < deadline) {
        std::size_t n = std::min(screen.size(), received.size());
        std::memcpy(received.data(), screen.data(), n);
        std::size_t remaining = n, queued = 0;
        script_process_data(std::span(received).first(n), remaining, queue, queued);
        // Only what the script took is dropped: with 100 bytes offered and 30 remaining, 70 go and
        // the 30 are offered again.
        screen.erase(0, n - remaining);
        run.sent.append(reinterpret_cast<const char*>(queue.data()), queued);
        auto pipes = script_wait_descriptors();
        ::poll(pipes.data(), pipes.size(), 20);
    }
    run.status = script_exit_status();
    return run;
}

void show_received(std::string_view text) {
    // A copy is needed because the console is handed writable bytes, which a string_view cannot
    // give.
    std::string bytes(text);
    console_process_incoming_data({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
}
