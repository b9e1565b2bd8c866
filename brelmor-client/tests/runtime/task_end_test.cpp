/*
 * Checks which task ends reach the log: a failure must leave one error line naming the task and
 * its cause, while normal ends and cancellations leave none. The same rule is tried on a plain
 * co_spawn, on sessions and on background jobs. The fixture routes the log into a shared list,
 * which errors() filters, so a test must wait for its tasks to end before it calls errors().
 */
#include "brelmor/client/runtime/task_end.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/runtime/session.h"
#include "brelmor/client/runtime/wake_signal.h"
#include "brelmor/core/log.h"
#include "runtime/test_support.h"

namespace brelmor::client::runtime {
namespace {

using namespace testing;

// Guards g_lines, since the sink can run on a pool thread while the test thread reads.
std::mutex g_mu;
std::vector<std::string> g_lines;

class TaskEndLog : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard lock(g_mu);
      g_lines.clear();
    }
    log::Config c;
    c.filter = *log::Filter::parse("info");
    c.colour = false;
    // The sink receives a view, so the text is copied into a string before the call returns.
    c.sink = [](std::string_view line) {
      std::lock_guard lock(g_mu);
      g_lines.emplace_back(line);
    };
    log::install(c);
  }
  // Puts the environment's logging back, so that later tests do not write into g_lines.
  void TearDown() override { log::install(log::config_from_env()); }

  static std::vector<std::string> errors() {
    std::lock_guard lock(g_mu);
    std::vector<std::string> out;
    // Error lines are recognised by this fixed wording, which has to change together with the
    // logged message.
    for (const auto& l : g_lines)
      if (l.find("Tâche arrêtée sur une erreur") != std::string::npos) out.push_back(l);
    return out;
  }
};

TEST_F(TaskEndLog, ATaskEndedByAnErrorIsLoggedOnceWithItsNameAndCause) {
  asio::io_context ctx;
  asio::co_spawn(ctx, []() -> asio::awaitable<void> {
    throw std::runtime_error("port série perdu");
    // Never reached, but it makes the lambda a coroutine, so the exception arises inside the task.
    co_return;
  }, log_task_end("acquisition"));
  ctx.run();
  auto lines = errors();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("acquisition"), std::string::npos);
  EXPECT_NE(lines[0].find("port série perdu"), std::string::npos);
}

TEST_F(TaskEndLog, NormalEndsAndCancellationsAreNotErrors) {
  asio::io_context ctx;
  asio::co_spawn(ctx, []() -> asio::awaitable<void> { co_return; }, log_task_end("sync"));
  ctx.run();
  RuntimePool pool(2);
  WakeSignal never;
  auto s = spawn_session(pool.executor(), [&]() -> asio::awaitable<void> { co_await never.wait(); }, "source");
  s->cancel();
  pool.block_on(s->finished());
  // The session still keeps the cancellation as its error; only the log stays silent.
  EXPECT_TRUE(aborted(s->error()));
  EXPECT_TRUE(errors().empty());
}

TEST_F(TaskEndLog, ASessionThatThrowsIsLoggedOnce) {
  RuntimePool pool(2);
  auto s = spawn_session(pool.executor(), []() -> asio::awaitable<void> {
    throw std::runtime_error("boom");
    co_return;
  }, "source GPS");
  // The task's exception does not come out of this wait: it is kept in the session and logged.
  pool.block_on(s->finished());
  auto lines = errors();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("source GPS"), std::string::npos);
}

TEST_F(TaskEndLog, BackgroundJobsRunInTheirOrderAndAreAllWaitedFor) {
  std::mutex mu;
  std::vector<int> ran;
  auto note = [&](int n) {
    std::lock_guard lock(mu);
    ran.push_back(n);
  };
  // The first is held until the test lets it go: the others wait behind it,
  // and so does the wait for them all.
  std::promise<void> started;
  std::promise<void> release;
  // The jobs borrow locals of this test, so they must all have ended before it returns.
  run_in_background("cache", [&, gate = release.get_future().share()] {
    started.set_value();
    gate.wait();
    note(1);
  });
  // The failure must cost one log line and nothing else: the job queued after it still runs.
  run_in_background("cache", [] { throw std::runtime_error("disque plein"); });
  run_in_background("cache", [&] {
    note(2);
    // A job given by a job is waited for as well.
    run_in_background("cache", [&] { note(3); });
  });
  started.get_future().wait();
  // A zero timeout makes this a plain question, and the held first job makes the answer no.
  EXPECT_FALSE(finish_background_jobs(std::chrono::milliseconds(0)));
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(ran.empty());
  }
  release.set_value();
  ASSERT_TRUE(finish_background_jobs(std::chrono::seconds(30)));
  {
    std::lock_guard lock(mu);
    // Job 3 is queued from inside job 2, hence its place at the end.
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  }
  auto lines = errors();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cache"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("disque plein"), std::string::npos) << lines[0];
  EXPECT_TRUE(finish_background_jobs(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace brelmor::client::runtime
