// Host mode listening on a loopback port with a throwaway directory and one account, guest/sesame;
// the keyboard is a pipe that the test may write to.
#pragma once

#include "host/host.h"
#include "platform/descriptor.h"
#include "support/scratch.h"

struct host_fixture {
    scratch_directory directory;
    unique_fd keyboard_read, keyboard_write;
    int port = 0;

    explicit host_fixture(host_type type = MV_HOST_MODE_SOCKET);
    ~host_fixture();
};
