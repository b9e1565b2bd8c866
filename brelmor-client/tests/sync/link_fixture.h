// A state with a real store in a fresh folder and a single-threaded context
// to run the link's coroutines on, stepped by the test and always bounded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/store/local_store.h"
#include "brelmor/core/log.h"
#include "temp_dir.h"

namespace brelmor::client::testing {

class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = open_local_store(dir_.path());
    ASSERT_TRUE(pool) << pool.error().full();
    state_ = make_app_state(dir_ / "brelmor-client.json", dir_.path(), default_client_config(), {}, *pool);
    {
      std::lock_guard lock(log_mutex());
      log_lines().clear();
    }
    log::Config config;
    config.colour = false;
    config.sink = capture;
    log::install(config);
  }
  void TearDown() override { log::install(log::config_from_env()); }

  // Runs the context until `done` holds, for at most ten seconds.
  template <class P>
  bool run_until(P done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ctx_.restart();
      ctx_.run_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Lets whatever is ready run for a short while (to show that nothing moves).
  void run_a_little() {
    ctx_.restart();
    ctx_.run_for(std::chrono::milliseconds(50));
  }

  static std::vector<std::string> logged() {
    std::lock_guard lock(log_mutex());
    return log_lines();
  }

  TempDir dir_;
  boost::asio::io_context ctx_;
  AppState state_;

 private:
  static std::mutex& log_mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& log_lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void capture(std::string_view line) {
    std::lock_guard lock(log_mutex());
    log_lines().emplace_back(line);
  }
};

}  // namespace brelmor::client::testing
