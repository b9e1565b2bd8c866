#include "brelmor/client/update/app_update.h"

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brelmor/client/http/remote_client.h"
#include "brelmor/client/runtime/select.h"
#include "brelmor/client/runtime/task_end.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/log.h"
#include "brelmor/core/white_space.h"

extern char** environ;

namespace brelmor::client::update {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kLogTarget = "brelmor_client::update";

std::optional<uint64_t> parse_part(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string current_download_url(const AppState& state) {
  return state.client_config->read([](const config::ClientConfig& c) { return download_url(c.server_url); });
}

}  // namespace

std::optional<std::vector<uint64_t>> parse_version(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<uint64_t> parts;
  for (;;) {
    const size_t dot = text.find('.');
    auto part = parse_part(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

bool is_outdated(std::string_view current, const std::optional<std::string>& latest) {
  if (!latest) return false;
  const auto mine = parse_version(current);
  const auto theirs = parse_version(*latest);
  if (!mine || !theirs) return false;
  // Lexicographic order: at the first difference the smaller is older; a
  // prefix is older than the longer list.
  return *mine < *theirs;
}

std::string download_url(std::string_view server_url) {
  return std::string(http::trim_trailing_slashes(server_url)) + "/telecharger";
}

http::Response app_update_info(const http::Request&, AppState& state) {
  const std::optional<std::string> latest =
      state.sync_status->read([](const SyncStatus& s) { return s.server_version; });
  const bool outdated = is_outdated(kCurrentVersion, latest);
  const std::string url = current_download_url(state);
  std::string body;
  json::Writer w(body);
  w.begin_object();
  w.key("current");
  w.string(kCurrentVersion);
  w.key("latest");
  if (latest)
    w.string(*latest);
  else
    w.null();
  w.key("outdated");
  w.boolean(outdated);
  w.key("download_url");
  w.string(url);
  w.end_object();
  return http::json_response(http::beast_http::status::ok, std::move(body));
}

namespace {

// The first look at a child whose end was not heard of, and the longest
// pause between two looks.
constexpr std::chrono::milliseconds kFirstLook{100};
constexpr std::chrono::milliseconds kLongestPause = std::chrono::seconds(5);

// Reaps the child if it has ended; true once there is nothing left to wait
// for (reaped now, or no longer a child of ours).
bool reaped(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r == 0) return false;
    if (errno != EINTR) return true;
  }
}

// Ends when `fd` is readable, or at once when it cannot be waited on.
asio::awaitable<void> readable(asio::posix::stream_descriptor& fd) {
  co_await fd.async_wait(asio::posix::stream_descriptor::wait_read, asio::as_tuple(asio::use_awaitable));
}

// Waits on `executor` for the child to end, then reaps it. The pidfd turns
// readable when the child ends, like a socket with data, but that can come
// a moment before the child can be reaped: a single look then finds nothing
// and the child stays a zombie for good. So the child is looked at again
// after a pause that doubles up to a few seconds, or when the pidfd speaks,
// whichever comes first. Once the pidfd has spoken (or failed) without the
// child being ready to reap, only the pauses are waited for, so a readiness
// that stays cannot keep the thread busy. Without a pidfd (a kernel older
// than 5.3) the child is left to the end of the process.
asio::awaitable<void> reap_when_ended(pid_t pid, int pidfd) {
  asio::posix::stream_descriptor ended(co_await asio::this_coro::executor, pidfd);
  bool heard = false;
  for (auto pause = kFirstLook; !reaped(pid); pause = std::min(pause * 2, kLongestPause)) {
    const auto look = std::chrono::steady_clock::now() + pause;
    if (heard) {
      co_await runtime::time_reached(look);
      continue;
    }
    runtime::Branch end(readable(ended));
    runtime::Branch later(runtime::time_reached(look));
    heard = co_await runtime::select(std::move(end), std::move(later)) == 0;
  }
}

}  // namespace

Expected<pid_t, std::string> spawn_detached(const asio::any_io_executor& executor, const char* program,
                                            const std::string& argument) {
  std::string arg = argument;
  char* argv[] = {const_cast<char*>(program), arg.data(), nullptr};
  pid_t pid = 0;
  if (const int err = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ); err != 0)
    return Unexpected{std::system_category().message(err)};
  // The opener usually hands the address to a browser and ends at once; no
  // thread waits for it, its end is watched with the program's sockets.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) asio::co_spawn(executor, reap_when_ended(pid, pidfd), runtime::log_task_end("xdg-open"));
  return pid;
}

asio::awaitable<http::Response> open_download_page(http::Request, AppState state) {
  const std::string url = current_download_url(state);
  if (!url.starts_with("https://") && !url.starts_with("http://"))
    co_return http::empty_response(http::beast_http::status::bad_request);
  auto executor = co_await asio::this_coro::executor;
  auto started = spawn_detached(executor, "xdg-open", url);
  if (!started) {
    log::warn(kLogTarget, "Ouverture du navigateur impossible : " + started.error());
    co_return http::empty_response(http::beast_http::status::internal_server_error);
  }
  co_return http::empty_response(http::beast_http::status::no_content);
}

}  // namespace brelmor::client::update
