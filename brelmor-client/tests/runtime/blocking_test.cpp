// run_blocking: the call runs on the blocking pool, its result or exception
// comes back to the awaiting coroutine, and captures taken by value survive
// the trip (they are destroyed exactly once).
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/runtime/runtime_pool.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace brelmor::client::runtime {
namespace {

namespace asio = boost::asio;

// Counts live copies, so a double destruction or a leak shows as a count
// other than zero once everything has ended.
struct Tracked {
  static inline std::atomic<int> live{0};
  std::string text;
  explicit Tracked(std::string t) : text(std::move(t)) { ++live; }
  Tracked(const Tracked& o) : text(o.text) { ++live; }
  Tracked(Tracked&& o) noexcept : text(std::move(o.text)) { ++live; }
  ~Tracked() { --live; }
};

template <class T>
T run_on_context(asio::awaitable<T> task) {
  asio::io_context ctx;
  std::optional<T> out;
  std::exception_ptr error;
  asio::co_spawn(ctx, std::move(task), [&](std::exception_ptr e, T v) {
    error = e;
    out = std::move(v);
  });
  ctx.run();
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

TEST(RunBlocking, RunsOnThePoolAndResumesOnTheCallersThread) {
  auto ids = run_on_context([]() -> asio::awaitable<std::vector<std::thread::id>> {
    auto before = std::this_thread::get_id();
    auto inside = co_await run_blocking([] { return std::this_thread::get_id(); });
    co_return std::vector<std::thread::id>{before, inside, std::this_thread::get_id()};
  }());
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(ids[0], ids[2]);
}

TEST(RunBlocking, ValueCapturesComeBackWholeAndAreDestroyedOnce) {
  Tracked::live = 0;
  auto joined = run_on_context([]() -> asio::awaitable<std::string> {
    std::string all;
    for (int i = 0; i < 200; ++i) {
      std::filesystem::path path = std::filesystem::path("/tmp") / ("tuile-" + std::to_string(i) + ".png");
      Tracked tracked("t" + std::to_string(i));
      std::vector<std::string> rows(3, std::string(100, 'x'));
      auto call = [path, tracked, rows] { return path.filename().string() + tracked.text + rows[2].substr(0, 1); };
      auto got = co_await run_blocking(call);
      all = got;
    }
    co_return all;
  }());
  EXPECT_EQ(joined, "tuile-199.pngt199x");
  EXPECT_EQ(Tracked::live.load(), 0);
}

// A caller whose session is cancelled during the call resumes only after
// it: the locals the call reads by reference are still there.
TEST(RunBlocking, ACancelledCallerWaitsForTheCallToEnd) {
  asio::io_context ctx;
  asio::cancellation_signal cancel;
  std::string seen;
  bool ended = false;
  auto caller = [&]() -> asio::awaitable<void> {
    std::string local(1000, 'z');
    co_await run_blocking([&local, &seen] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      seen = local;
    });
    ended = true;
  };
  asio::co_spawn(ctx, caller(), asio::bind_cancellation_slot(cancel.slot(), [](std::exception_ptr) {}));
  asio::steady_timer timer(ctx, std::chrono::milliseconds(20));
  timer.async_wait([&](boost::system::error_code) { cancel.emit(asio::cancellation_type::terminal); });
  ctx.run();
  EXPECT_EQ(seen, std::string(1000, 'z'));
  EXPECT_TRUE(ended);
}

TEST(RunBlocking, VoidCallsAndExceptionsReachTheCaller) {
  std::atomic<int> ran{0};
  auto message = run_on_context([&ran]() -> asio::awaitable<std::string> {
    auto count = [&ran, label = std::string(64, 'a')] { ran += static_cast<int>(label.size()); };
    co_await run_blocking(count);
    try {
      co_await run_blocking([]() -> int { throw std::runtime_error("disque plein"); });
    } catch (const std::runtime_error& e) {
      co_return std::string(e.what());
    }
    co_return std::string();
  }());
  EXPECT_EQ(ran.load(), 64);
  EXPECT_EQ(message, "disque plein");
}

// A runtime stopped while a call is under way (a test's client torn down
// during a login attempt) waits for the call to hand its outcome back: the
// call must never resume its caller into an io_context that is gone.
TEST(RunBlocking, ARuntimeStoppedDuringACallWaitsForTheCallToEnd) {
  std::atomic<bool> call_ended{false};
  {
    RuntimePool pool(2);
    std::promise<void> started;
    auto caller = [&]() -> asio::awaitable<void> {
      co_await run_blocking([&] {
        started.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        call_ended = true;
      });
    };
    asio::co_spawn(pool.context(), caller(), asio::detached);
    started.get_future().wait();
  }
  EXPECT_TRUE(call_ended.load());
  EXPECT_TRUE(finish_blocking_calls(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace brelmor::client::runtime
