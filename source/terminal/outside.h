// What TERMINAL mode asks of the parts of the program above it.
#pragma once

#include <string>

// Enters host mode of a type (the host_type values) on a port text ("NEXT" or a number; ignored for
// the modem and serial types).
void terminal_start_host(int type, const std::string& port);
// Ends at once the connection that TERMINAL mode has just closed (close_connection), as the read of its
// end would end it, so that the status line shows the program offline before any notice.
void terminal_end_closed_connection();
// The terminal area grew or shrank by the status line's row: the remote side hears of its new size as
// it does of a resize.
void terminal_area_resized();
// A key typed while a window over TERMINAL mode waited to close, handed on now that it has, as if
// typed now.
void terminal_type_ahead(int key, int flags);
