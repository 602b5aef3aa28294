// The ui tests' own definitions of the calls that ui/ makes upward; the folders below get the quiet
// ones of tests/support. None of them is reached by the tests; they let the ui modules link on their
// own.
#include "ui/outside.h"

void ui_screen_resized(int old_height) {}
void ui_redraw_behind() {}
