// What these tests' definitions of the upward calls have recorded.
#pragma once

#include <string>
#include <vector>

#include "support/noted_core.h"

// Every direct write to the connection, one string a write.
extern std::vector<std::string> bytes_sent;
