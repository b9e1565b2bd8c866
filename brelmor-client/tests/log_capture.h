// LogCapture: the process logger's lines kept in memory for a test, from
// install() until the fixture puts the environment's logger back.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/core/log.h"

namespace brelmor::client::testing {

class LogCapture {
 public:
  // Clears what was kept and sends every line here, without colour.
  static void install() {
    {
      std::lock_guard lock(mutex());
      lines().clear();
    }
    log::Config config;
    config.colour = false;
    config.sink = capture;
    log::install(config);
  }
  static void uninstall() { log::install(log::config_from_env()); }

  static std::vector<std::string> logged() {
    std::lock_guard lock(mutex());
    return lines();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> kept;
    return kept;
  }
  static void capture(std::string_view line) {
    std::lock_guard lock(mutex());
    lines().emplace_back(line);
  }
};

}  // namespace brelmor::client::testing
