// Runs a piece of a test with no privilege over files, as an ordinary user runs the program.
#pragma once

#include <functional>
#include <string>

// Runs `body` in a child process that a file's mode bars as it bars an ordinary user (run as root, the
// child gives up its capabilities first) and gives what `body` returned, or why it could not run.
std::string as_ordinary_user(const std::function<std::string()>& body);
