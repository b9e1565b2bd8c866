// The update check's version comparison and download address, and the
// opener's child process.
#include "brelmor/client/update/app_update.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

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
  EXPECT_EQ(parse_version("v1.07.+2"), (std::vector<uint64_t>{1, 7, 2}));
  EXPECT_FALSE(parse_version("v"));
  EXPECT_FALSE(parse_version("1.a"));
}

TEST(AppUpdate, TheDownloadAddressHasOneSlashBeforeItsPage) {
  EXPECT_EQ(download_url("https://cop.example.invalid"), "https://cop.example.invalid/telecharger");
  EXPECT_EQ(download_url("https://cop.example.invalid/"), "https://cop.example.invalid/telecharger");
  EXPECT_EQ(download_url("https://cop.example.invalid//"), "https://cop.example.invalid/telecharger");
  EXPECT_EQ(download_url(""), "/telecharger");
  EXPECT_EQ(download_url("HTTPS://cop"), "HTTPS://cop/telecharger");
}

TEST(AppUpdate, AMissingProgramIsTheSystemsError) {
  boost::asio::io_context io;
  auto started = spawn_detached(io.get_executor(), "brelmor-no-such-opener", "https://x.invalid/");
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().empty());
}

TEST(AppUpdate, AnOpenerThatEndedIsReapedByTheRuntime) {
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  auto started = spawn_detached(io.get_executor(), "true", "https://x.invalid/");
  ASSERT_TRUE(started) << started.error();
  // A zombie is still our child; once reaped it is none (ECHILD). Looked at
  // without reaping it here.
  const bool reaped = testing::wait_until([&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(*started), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
  });
  work.reset();
  io.stop();
  runner.join();
  EXPECT_TRUE(reaped);
}

}  // namespace
}  // namespace brelmor::client::update
