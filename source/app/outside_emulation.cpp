// The calls that emulation/ declares in its outside.h.
#include "emulation/outside.h"

#include "app/states.h"
#include "link/connection.h"
#include "terminal/capture.h"
#include "ui/screen.h"

void emulation_reply(std::string_view bytes) {
    mivro_write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, true);
}

void emulation_bell() {
    screen_beep();
}

void emulation_redraw() {
    refresh_handler();
}

void emulation_printed(char32_t ch, cell_attr attr, int column, bool double_width) {
    capture_character(ch, attr, column, double_width);
}

void emulation_text_event(screen_event event) {
    if (event != screen_event::carriage_return) capture_line_end();
}
