#include "host_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/main_loop.h"
#include "core/keys.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "link/net.h"
#include "platform/clock.h"
#include "platform/signals.h"

void prepare_host_mode(const scratch_directory& directory, unique_fd& keyboard_read,
                       unique_fd& keyboard_write) {
    int keys[2];
    EXPECT_EQ(::pipe(keys), 0);
    keyboard_read.reset(keys[0]);
    keyboard_write.reset(keys[1]);
    reset_status();
    clear_shutdown_request();
    mv_keyboard_fd = keyboard_read.get();
    set_option_value(MV_OPTION_HOST_MODE_DIR, directory.path.string());
    set_option_value(MV_OPTION_HOST_USERNAME, "guest");
    set_option_value(MV_OPTION_HOST_PASSWORD, "sesame");
}

const call_ending call_endings[3] = {
    {"the sysop's Alt-H", [] { host_keyboard_handler('h', MV_KEY_FLAG_ALT); }},
    {"the login limit", [] { clock_advance(121'000'000); }},
    {"idle_timeout",
     [] {
         mv_status.idle_timeout = 30;
         clock_advance(31'000'000);
     }},
};

std::string run_until_heard(std::string& heard, std::string_view text,
                            const std::function<void()>& read_more) {
    for (int pass = 0; pass < 400; ++pass) {
        read_more();
        if (auto at = heard.find(text); at != std::string::npos) {
            std::string got = heard.substr(0, at + text.size());
            heard.erase(0, at + text.size());
            return got;
        }
        data_handler();
    }
    ADD_FAILURE() << "never heard \"" << text << "\"; heard: " << heard;
    return heard;
}

logged_session::logged_session() : file(std::fopen(path.c_str(), "a")) {
    EXPECT_NE(file, nullptr);
    mv_status.logging_file = file;
    mv_status.logging = file != nullptr;
}

logged_session::~logged_session() {
    if (mv_status.logging_file == file) {
        mv_status.logging_file = nullptr;
        mv_status.logging = false;
    }
    if (file) std::fclose(file);
}

std::string logged_session::text() const {
    return contents(path);
}

host_fixture::host_fixture(host_type type) {
    prepare_host_mode(directory, keyboard_read, keyboard_write);
    mv_program_state = MV_STATE_HOST;
    host_start(type, "NEXT");
    EXPECT_TRUE(mv_host_active);
    std::string where = net_listen_string();
    port = std::stoi(where.substr(where.rfind(':') + 1));
}

host_fixture::~host_fixture() {
    host_stop();
    mv_status = {};
    mv_keyboard_fd = STDIN_FILENO;
}
