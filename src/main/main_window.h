// GTK start, the setup hook and the main window. Used by run_program.
#pragma once

#include "shell_config.h"
#include "startup_seam.h"

namespace brelmor::shell {

// Initialises GTK (fatal without a display), runs the setup hook once the
// event loop is ready, and stays in the loop until the window is closed;
// then removes the session file and ends the process with status 0.
[[noreturn]] void run_shell(ShellConfig config, StartClientFn start);

}  // namespace brelmor::shell
