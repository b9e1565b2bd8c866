// run_blocking: the call runs on the blocking pool, its result or exception
// comes back to the awaiting coroutine, and captures taken by value survive
// the trip (they are destroyed exactly once).
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/runtime/runtime_pool.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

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

// The call's own copy of its captures is destroyed before the caller goes
// on: after each call only the caller's two copies (its local and its
// closure's) are left.
TEST(RunBlocking, ValueCapturesComeBackWholeAndAreDestroyedOnce) {
  Tracked::live = 0;
  std::vector<int> left_after_call;
  auto joined = run_on_context([&left_after_call]() -> asio::awaitable<std::string> {
    std::string all;
    for (int i = 0; i < 200; ++i) {
      std::filesystem::path path = std::filesystem::path("/tmp") / ("tuile-" + std::to_string(i) + ".png");
      Tracked tracked("t" + std::to_string(i));
      std::vector<std::string> rows(3, std::string(100, 'x'));
      auto call = [path, tracked, rows] { return path.filename().string() + tracked.text + rows[2].substr(0, 1); };
      auto got = co_await run_blocking(call);
      left_after_call.push_back(Tracked::live.load());
      all = got;
    }
    co_return all;
  }());
  EXPECT_EQ(joined, "tuile-199.pngt199x");
  EXPECT_EQ(left_after_call, std::vector<int>(200, 2));
  EXPECT_EQ(Tracked::live.load(), 0);
}

// A caller whose session is cancelled during the call resumes only after
// it: the locals the call reads by reference are still there.
TEST(RunBlocking, ACancelledCallerWaitsForTheCallToEnd) {
  asio::io_context ctx;
  auto work = asio::make_work_guard(ctx);
  std::thread runner([&] { ctx.run(); });
  asio::cancellation_signal cancel;
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::string seen;
  std::atomic<bool> ended{false};
  auto caller = [&]() -> asio::awaitable<void> {
    std::string local(1000, 'z');
    co_await run_blocking([&local, &seen, &started, &gate] {
      started.set_value();
      gate.wait();
      seen = local;
    });
    ended = true;
  };
  asio::co_spawn(ctx, caller(), asio::bind_cancellation_slot(cancel.slot(), [](std::exception_ptr) {}));
  started.get_future().wait();
  // The cancellation comes on the caller's context while the call is held;
  // whatever it makes ready there has run once the next handler has.
  std::promise<void> cancelled;
  asio::post(ctx, [&] { cancel.emit(asio::cancellation_type::terminal); });
  asio::post(ctx, [&] { cancelled.set_value(); });
  cancelled.get_future().wait();
  EXPECT_FALSE(ended.load()) << "the caller went on while its call was under way";
  release.set_value();
  work.reset();
  runner.join();
  EXPECT_EQ(seen, std::string(1000, 'z'));
  EXPECT_TRUE(ended.load());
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
// during a login attempt) waits for the call to end before its caller goes:
// the call must never resume its caller into an io_context that is gone,
// nor outlive the frame it borrows from.
TEST(RunBlocking, ARuntimeStoppedDuringACallWaitsForTheCallToEnd) {
  std::atomic<bool> call_ended{false};
  std::atomic<bool> stopped{false};
  std::promise<void> stopping;
  std::shared_future<void> stop_asked = stopping.get_future().share();
  auto pool = std::make_unique<RuntimePool>(2);
  std::promise<void> started;
  auto caller = [&]() -> asio::awaitable<void> {
    co_await run_blocking([&] {
      started.set_value();
      // Held until the runtime is asked to stop; the call then counts on its
      // context to take its outcome back.
      stop_asked.wait();
      EXPECT_FALSE(stopped.load()) << "the runtime stopped before its call ended";
      call_ended = true;
    });
  };
  asio::co_spawn(pool->context(), caller(), asio::detached);
  started.get_future().wait();
  // The call is under way; it ends once let go, whether the stop below has
  // begun by then or not, and the stop waits for it either way.
  stopping.set_value();
  pool.reset();
  stopped = true;
  EXPECT_TRUE(call_ended.load());
}

}  // namespace
}  // namespace brelmor::client::runtime
