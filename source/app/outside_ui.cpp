// The calls that ui/ declares in its outside.h.
#include "ui/outside.h"

void ui_screen_resized(int old_height) {}
