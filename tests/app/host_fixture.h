// Host mode listening on a loopback port with a throwaway directory and one account, guest/sesame;
// the keyboard is a pipe that the test may write to.
#pragma once

#include "host/host.h"
#include "platform/descriptor.h"
#include "support/scratch.h"

// A fresh status with host mode's directory and its one account, guest/sesame, set, and the keyboard
// read from a new pipe, whose ends are put in `keyboard_read` and `keyboard_write`.
void prepare_host_mode(const scratch_directory& directory, unique_fd& keyboard_read,
                       unique_fd& keyboard_write);

struct host_fixture {
    scratch_directory directory;
    unique_fd keyboard_read, keyboard_write;
    int port = 0;

    explicit host_fixture(host_type type = MV_HOST_MODE_SOCKET);
    ~host_fixture();
};
