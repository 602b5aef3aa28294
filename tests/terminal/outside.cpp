// The calls that the folders below make upward, as these tests see them: notices are recorded.
#include "outside.h"

#include "terminal/outside.h"

std::vector<std::string> host_starts;

void terminal_start_host(int type, const std::string& port) {
    host_starts.push_back(std::to_string(type) + " " + port);
}

void terminal_end_closed_connection() {}
void terminal_area_resized() {}

void terminal_type_ahead(int, int) {}
