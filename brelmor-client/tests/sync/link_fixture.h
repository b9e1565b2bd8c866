// A state with a real store in a fresh folder and a single-threaded context
// to run the link's coroutines on, stepped by the test and always bounded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/http/tls_roots.h"
#include "brelmor/client/store/local_store.h"
#include "brelmor/client/sync/ws_link.h"
#include "brelmor/core/log.h"
#include "log_capture.h"
#include "temp_dir.h"

namespace brelmor::client::testing {

// Opens a WebSocket link to `url` into `link` (left empty if it fails).
inline boost::asio::awaitable<void> open_into(std::string url, std::unique_ptr<sync::WsLink>& link) {
  const http::TlsRoots roots;
  auto opened = co_await sync::open_ws_link(std::move(url), roots);
  if (opened) link = std::move(*opened);
}

class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = store::open_local_store(dir_.path());
    ASSERT_TRUE(pool) << pool.error().full();
    state_ = make_app_state(dir_ / "brelmor-client.json", dir_.path(), config::default_client_config(), {}, *pool);
    LogCapture::install();
  }
  void TearDown() override { LogCapture::uninstall(); }

  // Runs the context until `done` holds, for at most thirty seconds (a bound
  // that a loaded machine meets).
  template <class P>
  bool run_until(P done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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

  static std::vector<std::string> logged() { return LogCapture::logged(); }

  TempDir dir_;
  boost::asio::io_context ctx_;
  AppState state_;
};

}  // namespace brelmor::client::testing
