// The ui tests' own definitions of the calls that ui/ makes upward.
#include "ui/outside.h"

void ui_screen_resized(int old_height) {}
