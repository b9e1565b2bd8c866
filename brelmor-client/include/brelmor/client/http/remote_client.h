// RemoteHttpClient: the one HTTP client of the program's calls to the remote
// COP server (login, chat channels, account, relay, tiles).
//
// What it promises, whatever the caller asks:
// - http and https only; TLS 1.3 at least, the server's certificate checked
//   against the given roots and its name against the URL's host;
// - every request has a time limit (15 s) that counts from its hand-over
//   (or from when its local caller began waiting, when that was earlier):
//   the wait for a place counts;
// - a request starts only with at least a third of its limit left: one
//   still waiting two thirds into its limit fails as never sent, so that a
//   call is never sent with too little time to be answered (for a write,
//   sent and then unanswered is the worst outcome: the caller cannot know
//   whether the server applied it);
// - a read (GET, HEAD) ends within its limit, the whole answer body read;
//   a write (any other method) that starts has a whole limit of its own
//   for its transfer, whatever it waited before, so it ends within one and
//   two thirds of its limit at the most;
// - no redirect is followed: a 3xx is an answer like any other;
// - the request goes out as given: any method, the URL's path byte for
//   byte (never normalised), the headers and the body unchanged; the client
//   adds no Content-Type and no "Expect" of its own;
// - an answer body longer than the request's cap is a failure, not a
//   truncated answer;
// - interim answers (1xx) are skipped for the final one; one that nothing
//   final follows (a 101, which no request of ours asks for, or a 100 and
//   then a close or silence) is the answer, with its status and no body;
// - nothing is printed: not the headers (which carry the bearer token), not
//   the body.
//
// Requests wait on the network without a thread of their own: every
// transfer of the program runs on the one "remote calls" thread (see
// runtime/threads.h). Each kind of call has its own places
// (remote_call_places); a request waits only behind requests of its kind,
// and one still waiting two thirds into its limit fails as never sent. `send`
// is awaited from a coroutine, which resumes on its own executor; it may be
// cancelled: a request still waiting then never starts, a transfer under way
// is dropped, and the coroutine resumes with operation_aborted. Copies of
// the shared handle share one client, and its idle connections, between
// tasks.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/error.h"
#include "brelmor/client/http/tls_roots.h"
#include "brelmor/core/result.h"

namespace brelmor::client::http {

// The longest time one request may take, connecting and reading included.
inline constexpr std::chrono::seconds kRemoteRequestTimeout{15};

// The kinds of calls, each with its own places: the link's own calls (the
// login and the chat channels read after it), the page's account calls (the
// account read, with its channels, and the avatar upload), tiles, the
// relay's drain, and the page's relayed calls. The link's calls are a kind
// apart from the page's account calls so that a login never waits behind
// them, however slow the server is with those.
enum class RemoteCallKind { link, account, tiles, drain, relay };

// Transfers of a kind under way at once, for the whole program; why these
// numbers: runtime/threads.h.
constexpr size_t remote_call_places(RemoteCallKind kind) {
  switch (kind) {
    case RemoteCallKind::link:
      return 2;
    case RemoteCallKind::account:
      return 6;
    case RemoteCallKind::tiles:
      return 6;
    case RemoteCallKind::drain:
      return 1;
    case RemoteCallKind::relay:
      return 16;
  }
  return 1;
}

// How long a call may wait for its place, out of its limit: two thirds, so
// that it always starts with at least a third left for its transfer.
constexpr std::chrono::milliseconds latest_start(std::chrono::milliseconds limit) { return limit - limit / 3; }

// The local caller a call is made for, when one waits for it.
struct LocalCaller {
  // The caller's connection to the local server (Request::caller_socket),
  // or -1: the call is not started once the caller has closed it.
  int socket = -1;
  // When the caller began waiting, if that was before the hand-over (a
  // write that first waited for its turn behind the relay's drain): the
  // call's latest start, and a read's whole limit, count from then.
  std::optional<std::chrono::steady_clock::time_point> since;
};

// Answer caps: a login, channel or account answer; a tile; a relayed or
// forwarded answer.
inline constexpr size_t kAccountAnswerLimit = size_t{4} << 20;
inline constexpr size_t kTileAnswerLimit = size_t{4} << 20;
inline constexpr size_t kRelayedAnswerLimit = size_t{64} << 20;

using HeaderField = std::pair<std::string, std::string>;

struct RemoteRequest {
  std::string method = "GET";
  std::string url;  // absolute http:// or https:// URL, sent as it is
  std::vector<HeaderField> headers;
  std::string body;  // sent when not empty, or when the method is not GET/HEAD
  size_t max_answer_bytes = kAccountAnswerLimit;
  RemoteCallKind kind = RemoteCallKind::link;
  LocalCaller caller;
};

struct RemoteAnswer {
  unsigned status = 0;
  std::vector<HeaderField> headers;  // as received, in order
  std::string body;

  // The first header of that name (ASCII case ignored), or null.
  const std::string* header(std::string_view name) const;
};

// How a request failed. `not_sent`: it surely never reached the server (the
// URL was refused, the name did not resolve, connecting or TLS failed);
// otherwise the server may have received it.
enum class RemoteFailure { not_sent, no_answer, answer_too_large };

struct RemoteError {
  Error error;
  RemoteFailure kind = RemoteFailure::no_answer;
};

class RemoteHttpClient : public std::enable_shared_from_this<RemoteHttpClient> {
 public:
  struct Options {
    TlsRoots roots;  // the authorities for https; the system's when empty
    std::chrono::milliseconds timeout = kRemoteRequestTimeout;
  };

  // A new client; fails only when the HTTP library cannot be set up.
  static Expected<std::shared_ptr<RemoteHttpClient>, Error> create(Options options);

  ~RemoteHttpClient();
  RemoteHttpClient(const RemoteHttpClient&) = delete;
  RemoteHttpClient& operator=(const RemoteHttpClient&) = delete;

  boost::asio::awaitable<Expected<RemoteAnswer, RemoteError>> send(RemoteRequest request);

  // The time limit of each of its requests.
  std::chrono::milliseconds timeout() const { return options_.timeout; }

 private:
  struct Shared;
  class Call;
  explicit RemoteHttpClient(Options options);

  Options options_;
  std::unique_ptr<Shared> shared_;
};

// "401 Unauthorized"; "599 <unknown status code>" for a number with no
// standard reason phrase.
std::string status_with_reason(unsigned status);

// `url` less every trailing "/".
std::string_view trim_trailing_slashes(std::string_view url);

}  // namespace brelmor::client::http
