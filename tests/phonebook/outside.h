// What these tests' definitions of the upward calls have recorded.
#pragma once

#include <string>
#include <vector>

extern std::vector<std::string> notices;
