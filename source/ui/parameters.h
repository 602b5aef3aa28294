// Letter-driven dialogs that choose one setting: the serial line parameters, the capture and save
// formats and the host mode type.
#pragma once

#include "core/status.h"

// The serial settings with their letters; Enter stores the choices in `settings` and gives true.
// ESC, backquote or a screen too small leave them untouched and give false.
bool comm_parameters_form(const char* title, serial_settings& settings);

// The capture format: MV_CAPTURE_TYPE_NORMAL, _RAW or _HTML, or MV_CAPTURE_TYPE_ASK when none was chosen.
capture_type capture_type_form();
// The format of a screen dump or saved scrollback: NORMAL or HTML, or MV_CAPTURE_TYPE_ASK when none.
capture_type save_type_form();

// The host mode type, 0 modem to 4 sshd: true with the choice; false with 2 (socket) when cancelled.
bool host_mode_type_form(int& type);
