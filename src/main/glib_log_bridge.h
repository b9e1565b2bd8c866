// Sends the messages of GLib, GTK and WebKit (in this process) through the
// program's logger, so that they follow its filter and line layout instead of
// going to standard error on their own.
#pragma once

#include <string>
#include <string_view>

#include "brelmor/core/log.h"

namespace brelmor::shell {

// The logger level of a GLib log level.
log::Level level_of_glib(int glib_level);

// The logger target of a GLib log domain ("glib" when there is none); any
// character a target may not hold becomes '_'.
std::string target_of_glib_domain(const char* domain);

// Installs the bridge for the whole process; call once, early.
void install_glib_log_bridge();

}  // namespace brelmor::shell
