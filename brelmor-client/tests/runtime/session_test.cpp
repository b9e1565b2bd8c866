/*
 * Runs sessions on a real thread pool and checks how they end: normally, or by a cancellation that
 * reaches whatever wait the task is in. cancel() only asks for the end, so each test blocks on
 * finished() before it reads error(). That wait also keeps the locals the tasks capture by
 * reference alive for as long as they are used.
 */
#include "brelmor/client/runtime/session.h"

#include <gtest/gtest.h>

#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/runtime/select.h"
#include "brelmor/client/runtime/wake_signal.h"
#include "runtime/test_support.h"

namespace brelmor::client::runtime {
namespace {

using namespace testing;

TEST(Session, CancelEndsEveryWaitOfTheTask) {
  RuntimePool pool(2);
  WakeSignal never;
  std::atomic<int> reached{0};
  auto s = spawn_session(pool.executor(), [&]() -> asio::awaitable<void> {
    ++reached;
    // A select over a long timer and a signal that nobody fires.
    co_await select(Branch(sleep_for(std::chrono::milliseconds(3'600'000))), wake_branch(never));
    ++reached;
  });
  EXPECT_FALSE(s->is_finished());
  s->cancel();
  pool.block_on(s->finished());
  EXPECT_TRUE(s->is_finished());
  EXPECT_TRUE(aborted(s->error()));
  // The cancellation may land before the body first runs (0) or during the select (1); 2 would
  // mean the task went on past a cancelled wait.
  EXPECT_LE(reached.load(), 1);
  // Cancelling again, after the end, is harmless.
  s->cancel();
}

TEST(Session, NormalEndIsReportedWithoutError) {
  RuntimePool pool(2);
  auto s = spawn_session(pool.executor(), []() -> asio::awaitable<void> { co_return; });
  pool.block_on(s->finished());
  EXPECT_TRUE(s->is_finished());
  EXPECT_FALSE(s->error());
}

TEST(Session, CancelReachesATaskInsideNestedCoroutines) {
  RuntimePool pool(2);
  WakeSignal sig;
  auto inner = [&]() -> asio::awaitable<void> {
    // The loop has no exit of its own, so the session can end only if the cancellation passes out
    // of this wait and through the outer coroutine.
    for (;;) co_await sig.wait();
  };
  auto s = spawn_session(pool.executor(), [&]() -> asio::awaitable<void> { co_await inner(); });
  sig.fire();
  sig.fire();
  s->cancel();
  pool.block_on(s->finished());
  EXPECT_TRUE(aborted(s->error()));
}

TEST(RuntimePool, BlockOnReturnsTheTaskResultAndRunsOnThePool) {
  RuntimePool pool(3);
  EXPECT_EQ(pool.thread_count(), 3u);
  const auto caller = std::this_thread::get_id();
  auto id = pool.block_on(run_lambda([]() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); }));
  EXPECT_NE(id, caller);
  pool.stop();
  pool.stop();
}

}  // namespace
}  // namespace brelmor::client::runtime
