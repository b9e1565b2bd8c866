// The one seam between the desktop shell and the client start-up.
//
// The shell calls a StartClientFn exactly once, on the main thread, after it
// has created the configuration folder and before any window exists. The
// function gets the settings file path and the listen address
// ("127.0.0.1:0"), starts everything the client runs, and returns the address
// its local HTTP server is bound to (for example "127.0.0.1:45873") together
// with the local session secret that the server's guard requires; or, when
// the start-up fails, the outermost message of its error, which the shell
// prints before it stops the program with status 101.
//
// The function may leave tasks running: they live until the process ends.
// It is expected to write "brelmor-session.json" beside the settings file;
// the shell removes that file when the window is closed.
#pragma once

#include <functional>
#include <string>

#include "brelmor/core/result.h"

namespace brelmor::shell {

struct StartedClient {
  std::string address;        // host:port of the local server, IPv4 or [IPv6]
  std::string session_token;  // the local session secret, never logged
  // Called once the window is closed, before the process ends: lets the
  // work the client left to the background finish.
  std::function<void()> finish;
};

using StartResult = Expected<StartedClient, std::string>;

using StartClientFn =
    std::function<StartResult(const std::string& config_path, const std::string& listen_address)>;

}  // namespace brelmor::shell
