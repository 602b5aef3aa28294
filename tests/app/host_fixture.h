// Host mode listening on a loopback port with a throwaway directory and one account, guest/sesame;
// the keyboard is a pipe that the test may write to.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "platform/descriptor.h"
#include "support/scratch.h"

// A fresh status with host mode's directory and its one account, guest/sesame, set, and the keyboard
// read from a new pipe, whose ends are put in `keyboard_read` and `keyboard_write`.
void prepare_host_mode(const scratch_directory& directory, unique_fd& keyboard_read,
                       unique_fd& keyboard_write);

// The end of every main menu that host mode sends.
inline constexpr const char* main_menu_prompt = "--------------------\r\n\r\nYour choice?  ";

// Runs the main loop, calling `read_more` to add what the far end received to `heard` before each pass,
// until `heard` holds `text`; gives what was heard up to its end and takes that from `heard`. Fails
// the test after 400 passes without it, giving all that was heard.
std::string run_until_heard(std::string& heard, std::string_view text,
                            const std::function<void()>& read_more);

// The three ways a call that a caller holds must still end, each run on a frozen clock: the sysop's
// Alt-H, the login limit and `idle_timeout`.
struct call_ending {
    const char* how;
    void (*end)();
};
extern const call_ending call_endings[3];

// The session log written to a file of its own for as long as this lives.
struct logged_session {
    scratch_directory directory;
    std::filesystem::path path = directory.path / "session_log.txt";
    std::FILE* file = nullptr;

    logged_session();
    ~logged_session();
    std::string text() const;
};

struct host_fixture {
    scratch_directory directory;
    unique_fd keyboard_read, keyboard_write;
    int port = 0;

    explicit host_fixture(host_type type = MV_HOST_MODE_SOCKET);
    ~host_fixture();
};
