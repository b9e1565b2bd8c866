/*
 * Exercises AsyncMutex, a lock that coroutines await and that a guard gives back when it leaves
 * scope or is unlocked. Tests on a single io_context advance it with settle, which keeps their
 * order repeatable. The last test runs on several threads, where it can only look for overlap and
 * lost updates.
 */
#include "brelmor/client/runtime/async_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>

#include "brelmor/client/runtime/runtime_pool.h"
#include "runtime/test_support.h"

namespace brelmor::client::runtime {
namespace {

using namespace testing;

TEST(AsyncMutex, WaitersGetTheLockInOrderOfAsking) {
  asio::io_context ctx;
  AsyncMutex m;
  std::string trace;
  // Each holder writes its name on both sides of a yield. Without exclusion, the names would
  // interleave, as in "abcabc".
  auto holder = [&](char name) -> asio::awaitable<void> {
    auto guard = co_await m.lock();
    trace += name;
    // Give the others a chance to overtake while the lock is held.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    trace += name;
  };
  Outcome a, b, c;
  spawn(ctx, holder('a'), a);
  spawn(ctx, holder('b'), b);
  spawn(ctx, holder('c'), c);
  settle(ctx);
  EXPECT_EQ(trace, "aabbcc");
  EXPECT_FALSE(m.locked());
}

TEST(AsyncMutex, TryLockFailsWhileHeldAndGuardReleases) {
  AsyncMutex m;
  {
    auto g = m.try_lock();
    EXPECT_TRUE(g.owns_lock());
    EXPECT_FALSE(m.try_lock().owns_lock());
  }
  EXPECT_FALSE(m.locked());
  EXPECT_TRUE(m.try_lock().owns_lock());
}

TEST(AsyncMutex, CancelledWaiterLeavesTheQueue) {
  asio::io_context ctx;
  AsyncMutex m;
  // Taking the lock first forces the coroutine below to wait.
  auto held = m.try_lock();
  asio::cancellation_signal cancel;
  bool aborted_wait = false;
  asio::co_spawn(ctx, run_lambda([&]() -> asio::awaitable<void> { auto g = co_await m.lock(); }),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e) { aborted_wait = aborted(e); }));
  // The coroutine must have reached its wait before the signal is emitted, or there would be no
  // wait to cancel.
  settle(ctx);
  cancel.emit(asio::cancellation_type::terminal);
  settle(ctx);
  EXPECT_TRUE(aborted_wait);
  held.unlock();
  // Nobody was handed the lock: it is free.
  EXPECT_FALSE(m.locked());
}

TEST(AsyncMutex, ExcludesAcrossThreadsOfThePool) {
  RuntimePool pool(4);
  AsyncMutex m;
  int inside = 0;  // guarded by m
  std::atomic<bool> overlap{false};
  long total = 0;
  auto worker = [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 200; ++i) {
      auto g = co_await m.lock();
      // A lone holder raises the counter from 0 to 1; a second one inside would see 2.
      if (++inside != 1) overlap = true;
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      ++total;
      --inside;
    }
  };
  std::vector<std::future<void>> done;
  for (int i = 0; i < 8; ++i) done.push_back(asio::co_spawn(pool.context(), worker(), asio::use_future));
  // Waits for every worker before the locals they capture go away, and rethrows a worker's
  // exception.
  for (auto& f : done) f.get();
  EXPECT_FALSE(overlap);
  // The total is a plain long, so a lost update would leave it below 1600.
  EXPECT_EQ(total, 8 * 200);
}

}  // namespace
}  // namespace brelmor::client::runtime
