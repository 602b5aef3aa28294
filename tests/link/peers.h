// Helpers that drive a network connection of link/ against the servers of support/servers.h.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "link/net.h"
#include "support/servers.h"

// Opens a connection with the current method and drives it until it is up or has failed, waiting on
// its descriptor as the main loop would.
net_connect_result connect_and_wait(const std::string& host, const std::string& port,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The bytes of all the data that `read` gives until `wanted` is among them; what came when it fails.
using reader = ssize_t (*)(int fd, unsigned char* buffer, std::size_t count);
std::string read_until(reader read, const std::string& wanted,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Writes all of `bytes`, trying again while the writer says "later".
bool write_all(ssize_t (*write)(int fd, const unsigned char* bytes, std::size_t count),
               const std::string& bytes);
// Writes one key at a time until the writer has said "later" 20 times in a row, `most` keys were
// taken, or `stop` says so; gives how many were taken. Any other refusal fails the test.
std::size_t write_keys_until_refused(ssize_t (*write)(int fd, const unsigned char* bytes, std::size_t count),
                                     std::size_t most, const std::function<bool()>& stop = {});
// The 256 byte values in order.
std::string all_byte_values();
