#include "terminal/notices.h"

#include <string>

#include "core/outside.h"
#include "ui/notify.h"
#include "ui/screen.h"

void report_error(std::string_view text) {
    if (screen_active())
        notify_form(text, 0);
    else
        core_error(std::string(text) + "\n");
}

void confirm(std::string_view text) {
    if (screen_active()) notify_form(text, 1.5);
}
