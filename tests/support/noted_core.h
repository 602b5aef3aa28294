// What the noting definitions of core/'s upward calls have recorded.
#pragma once

#include <string>
#include <vector>

// Each notice and error of core/, and of any other folder whose test definitions add theirs.
extern std::vector<std::string> notices;
