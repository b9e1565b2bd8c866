// wait_until: the one way a test waits for what another thread does (the
// program's tasks, a server, a child process): ask again until it has
// happened. Never a sleep that hopes it has.
#pragma once

#include <chrono>
#include <thread>

namespace brelmor::client::testing {

// Asks `done` every 10 ms until it holds, for at most `limit`; returns its
// last answer. The limit only ends a test that is failing anyway: it is
// generous, so that a machine loaded by other builds and browsers meets it.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace brelmor::client::testing
