// The desktop shell: the process entry's sequence, GTK, the setup hook and the
// only window, a GtkWindow holding a WebKitWebView that shows the page of the
// client's local HTTP server.
//
// run_program never returns. It ends the process with status 0 when the
// window is closed (after removing the session file), and with status 101
// and a line on standard error when the start fails before the window exists:
//   "Failed to initialize gtk backend!"            no usable display
//   "Failed to setup app: error encountered during setup hook: {text}"
//                                                  the setup hook failed
#pragma once

#include "shell_config.h"
#include "startup_seam.h"

namespace brelmor::shell {

inline constexpr int kFatalExitStatus = 101;
inline constexpr const char* kWindowTitle = "Brelmor — Poste de bord tactique";
inline constexpr int kWindowWidth = 1600;
inline constexpr int kWindowHeight = 950;
inline constexpr int kWindowMinWidth = 1024;
inline constexpr int kWindowMinHeight = 640;
// The scheme under which the shell serves its own boot page.
inline constexpr const char* kAppScheme = "brelmor";

// Standard streams reopened on /dev/null when closed, SIGPIPE ignored,
// standard output line-buffered. First thing the process does.
void prepare_process_streams();

// The whole program around the start-up: streams, logger, GLib bridge, the
// configuration built on its own 8 MiB thread, GTK, the setup hook calling
// `start`, the window, the event loop.
[[noreturn]] void run_program(StartClientFn start);

// Prints `line` and a line feed on standard error and ends the process with
// status 101.
[[noreturn]] void fatal(const std::string& line);

}  // namespace brelmor::shell
