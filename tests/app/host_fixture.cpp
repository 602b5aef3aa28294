#include "host_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/main_loop.h"
#include "core/options.h"
#include "core/states.h"
#include "core/status.h"
#include "link/net.h"
#include "platform/signals.h"

host_fixture::host_fixture(host_type type) {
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
