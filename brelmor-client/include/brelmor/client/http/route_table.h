// RouteTable: the finished, immutable routes the server serves, with the
// shared state already bound into each handler.
//
// A route is a path pattern, its methods in registration order (or "every
// method") with one handler each, what each handler reads of the body, and
// the route's body limit. Lookup picks, among the patterns that match, the
// most specific one (literal before capture before remainder), then the
// method (HEAD finds GET); captures are percent-decoded after the match.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/http/message.h"
#include "brelmor/client/http/path.h"

namespace brelmor::client::http {

inline constexpr std::size_t kDefaultBodyLimit = 2'097'152;
inline constexpr std::size_t kRelayBodyLimit = 8'388'608;

// What a handler takes from the body: nothing (never read), the raw bytes,
// or a JSON text (refused with 415 unless sent with a JSON content type).
enum class BodyRead { none, bytes, json };

using Handler = std::function<boost::asio::awaitable<Response>(Request)>;
using JoinedHandler = std::function<boost::asio::awaitable<JoinedResponse>(Request)>;

struct MethodRoute {
  std::string method;  // "GET", "POST", ...; empty for every method
  BodyRead body = BodyRead::none;
  Handler handler;
  // Set for a built-in file: the server sends these bytes itself, without
  // calling the handler (which answers the same, copied).
  std::optional<StaticBody> file;
  // Set for an answer made of shared texts: the server sends them as they
  // lie, instead of calling `handler` (which answers the same, joined).
  JoinedHandler joined;
  // While the handler runs, the server watches the connection: when the
  // caller closes it, the handler is cancelled and nothing is answered.
  // For handlers that wait on the COP server on the caller's behalf.
  bool cancel_on_close = false;
};

struct Route {
  std::string pattern;
  std::vector<PatternSegment> segments;
  std::vector<MethodRoute> methods;
  std::size_t body_limit = kDefaultBodyLimit;

  // The `Allow` value: the methods in registration order, "GET" followed by
  // "HEAD", joined by "," without spaces.
  std::string allow() const;
};

struct Lookup {
  enum class Kind { found, not_found, method_not_allowed, bad_capture };
  Kind kind = Kind::not_found;
  const Route* route = nullptr;
  const MethodRoute* method = nullptr;
  std::vector<PathParam> params;  // when found
  std::string bad_capture;        // the capture's name when bad_capture
};

class RouteTable {
 public:
  // Adds a handler; a second handler for a pattern already present joins that
  // route. Throws std::logic_error when the pattern already has that method.
  void add(std::string_view pattern, MethodRoute method, std::size_t body_limit);

  Lookup lookup(std::string_view method, std::string_view path) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace brelmor::client::http
