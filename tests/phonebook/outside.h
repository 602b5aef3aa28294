// What these tests' definitions of the upward calls have recorded.
#pragma once

#include <string>
#include <vector>

#include "support/noted_core.h"
