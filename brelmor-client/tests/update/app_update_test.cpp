// The update check's version comparison and download address, and the
// opener's child process.
#include "brelmor/client/update/app_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "child_state.h"
#include "wait_until.h"

namespace brelmor::client::update {
namespace {

TEST(AppUpdate, AnnouncedVersionsAgainstOurOwn) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false},
      {"1.7.2", false},
      {"1.7.3", true},
      {"1.8", true},
      {"2", true},
      {"1.10.0", true},
      {"1.7.10", true},
      {"1.7.1", false},
      {"1.7", false},
      {"1.6.99", false},
      {"1.7.2.0", true},
      {"v1.8.0", true},
      {"vv1.8.0", true},
      {"  1.8.0\t", true},
      {"\u00a01.8.0\u2003", true},
      {"V1.8.0", false},
      {"1.8.0-beta", false},
      {"1..8", false},
      {"1.8.", false},
      {"", false},
      {"-1.8", false},
      {"+1.8", true},
      {"1.+8", true},
      {"1.++8", false},
      {"1.800000000000000000000", false},
      {"18446744073709551615", true},
      {"18446744073709551616", false},
      {"1.8 .0", false},
  };
  for (const auto& [latest, want] : cases)
    EXPECT_EQ(is_outdated(kCurrentVersion, latest), want) << (latest ? *latest : "<null>");
}

TEST(AppUpdate, VersionPartsAreReadInOrder) {
  // The "v" is dropped, the zero in "07" does not count and the plus is allowed, which leaves 1, 7
  // and 2.
  EXPECT_EQ(parse_version("v1.07.+2"), (std::vector<uint64_t>{1, 7, 2}));
  EXPECT_FALSE(parse_version("v"));
  EXPECT_FALSE(parse_version("1.a"));
}

TEST(AppUpdate, TheDownloadAddressHasOneSlashBeforeItsPage) {
  EXPECT_EQ(download_url("https://cop.example.invalid"), "https://cop.example.invalid/telecharger");
  EXPECT_EQ(download_url("https://cop.example.invalid/"), "https://cop.example.invalid/telecharger");
  // Several trailing slashes collapse into one, and the empty base below still gets its slash.
  EXPECT_EQ(download_url("https://cop.example.invalid//"), "https://cop.example.invalid/telecharger");
  EXPECT_EQ(download_url(""), "/telecharger");
  EXPECT_EQ(download_url("HTTPS://cop"), "HTTPS://cop/telecharger");
}

TEST(AppUpdate, AMissingProgramIsTheSystemsError) {
  // This context is never run, so the failure has to come back from the call itself and not from a
  // later handler.
  boost::asio::io_context io;
  auto started = spawn_detached(io.get_executor(), "brelmor-no-such-opener", "https://x.invalid/");
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().empty());
}

TEST(AppUpdate, AnOpenerThatEndedIsReapedByTheRuntime) {
  boost::asio::io_context io;
  // Without the guard, run() could return for lack of work before the child's wait is registered.
  auto work = boost::asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  auto started = spawn_detached(io.get_executor(), "true", "https://x.invalid/");
  ASSERT_TRUE(started) << started.error();
  const bool reaped = testing::wait_until([&] { return testing::child_reaped(*started); });
  work.reset();
  // Ends run() even if a wait for the child is still pending, so that the join cannot hang when
  // reaping failed.
  io.stop();
  runner.join();
  EXPECT_TRUE(reaped);
}

// The runtime's threads are several, as in the program. The end of a child
// can be heard on its pidfd a moment before the child can be reaped: among
// two thousand children ending fifty at a time, a few are heard that early
// (on this machine's kernel), and each must still be reaped.
TEST(AppUpdate, EveryOpenerThatEndedIsReapedByTheRuntime) {
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::thread runners[] = {std::thread([&] { io.run(); }), std::thread([&] { io.run(); })};
  std::vector<pid_t> children;
  // Forty batches of fifty make the two thousand; a failure stops further batches.
  for (int batch = 0; batch < 40 && !HasFailure(); ++batch) {
    const size_t first = children.size();
    for (int i = 0; i < 50; ++i) {
      auto started = spawn_detached(io.get_executor(), "true", "https://x.invalid/");
      if (!started) {
        // Breaks out instead of returning, because the runner threads must still be joined below.
        ADD_FAILURE() << started.error();
        break;
      }
      children.push_back(*started);
    }
    // The next fifty start once these have ended.
    EXPECT_TRUE(testing::wait_until([&] {
      return std::all_of(children.begin() + first, children.end(), testing::child_ended);
    }));
  }
  // Rebuilt on each poll, so after a timeout it holds just the children not yet reaped at the last
  // look.
  std::vector<pid_t> left;
  (void)testing::wait_until([&] {
    left.clear();
    std::copy_if(children.begin(), children.end(), std::back_inserter(left), [](pid_t p) { return !testing::child_reaped(p); });
    return left.empty();
  });
  work.reset();
  io.stop();
  for (std::thread& t : runners) t.join();
  EXPECT_TRUE(left.empty()) << left.size() << " of " << children.size() << " children never reaped";
}

}  // namespace
}  // namespace brelmor::client::update
