// Logs a fixed set of events through the process-wide logger, configured from
// the environment as the program does; the logger tests read its output.
// With the argument "threads", eight threads each log 2,000 long lines.
#include <string>
#include <thread>
#include <vector>

#include "brelmor/core/log.h"

int main(int argc, char** argv) {
  namespace log = brelmor::log;
  log::install(log::config_from_env());
  if (argc > 1 && std::string(argv[1]) == "threads") {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([t] {
        std::string payload(300, static_cast<char>('a' + t));
        for (int i = 0; i < 2000; ++i) log::info("probe", payload, {{"n", std::to_string(i)}});
      });
    }
    for (auto& th : threads) th.join();
    return 0;
  }
  log::trace("brelmor::probe", "trace event");
  log::debug("brelmor::probe", "debug event");
  log::info("brelmor::probe", "info event", {{"port", "8080"}});
  log::warn("brelmor::other", "warn event");
  {
    log::Span span("session", {{"id", "7"}});
    log::error("brelmor::probe", "error event");
  }
  return 0;
}
