// The shell's setup hook, up to the window: finds and creates the
// configuration folder, runs the client start-up, and works out the address
// and session cookie the main window will use. Nothing here needs a display,
// so it is tested on its own; the window itself is in main_window.h.
#pragma once

#include <functional>
#include <string>

#include "brelmor/core/result.h"
#include "config_dir.h"
#include "startup_seam.h"

namespace brelmor::shell {

inline constexpr const char* kSettingsFileName = "brelmor-client.json";
inline constexpr const char* kSessionFileName = "brelmor-session.json";
// The web view's cookies for the run (the session cookie alone).
inline constexpr const char* kCookieFileName = "brelmor-cookies.db";
inline constexpr const char* kListenAddress = "127.0.0.1:0";
inline constexpr const char* kSessionCookieName = "brelmor_session";

struct MainWindowPlan {
  std::string config_dir;
  std::string settings_path;
  std::string session_file;  // removed when the window is closed
  std::string cookie_file;   // likewise
  std::string url;           // "http://{address}/"
  std::string host;          // the cookie's host: the URL's host
  std::string session_token;
  std::function<void()> finish;  // the start-up's own, run before the end
};

struct SetupFailure {
  std::string text;  // what follows "error encountered during setup hook: "
  // Set when the start-up had succeeded: its session file names a secret
  // that no window will use, and goes with the failed start.
  std::string session_file_to_remove;
};

// Runs the hook's steps before the window. `start` is called only once the
// folder exists, and never when an earlier step failed.
Expected<MainWindowPlan, SetupFailure> prepare_main_window(const std::string& identifier,
                                                           const ConfigDirInputs& inputs,
                                                           const StartClientFn& start);

// "http://{address}/" checked as a URL; the error text of the URL parser, or
// the URL and its host.
Expected<std::pair<std::string, std::string>, std::string> window_url(const std::string& address);

}  // namespace brelmor::shell
