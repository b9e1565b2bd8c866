// Router<State>: builds the route table of the local server from groups of
// routes, then binds the shared state into every handler.
//
// A handler is either a plain function `Response(const Request&, State&)` or
// a coroutine `asio::awaitable<Response>(Request, State)`. Every call gets its
// own copy of the state (for the application state, a copy of its handles),
// made when the request reaches the handler and dropped when it ends.
//
//   Router<AppState> main;
//   main.get("/api/health", health_handler)
//       .post("/api/tracks", upsert_track_handler, BodyRead::json);
//   Router<AppState> relay;
//   relay.any("/api/v1/zones/{*rest}", relay_request, BodyRead::bytes).body_limit(kRelayBodyLimit);
//   main.merge(std::move(relay));
//   auto table = std::move(main).bind(std::move(state));
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/http/route_table.h"

namespace brelmor::client::http {

template <class State>
class Router {
 public:
  using BoundHandler = std::function<boost::asio::awaitable<Response>(Request, const std::shared_ptr<const State>&)>;
  using BoundJoined =
      std::function<boost::asio::awaitable<JoinedResponse>(Request, const std::shared_ptr<const State>&)>;

  template <class F>
  Router& route(std::string method, std::string pattern, F fn, BodyRead body = BodyRead::none) {
    entries_.push_back(
        {std::move(pattern), std::move(method), body, wrap(std::move(fn)), kDefaultBodyLimit, {}, {}, false});
    return *this;
  }
  template <class F>
  Router& get(std::string pattern, F fn) {
    return route("GET", std::move(pattern), std::move(fn));
  }
  template <class F>
  Router& post(std::string pattern, F fn, BodyRead body = BodyRead::none) {
    return route("POST", std::move(pattern), std::move(fn), body);
  }
  template <class F>
  Router& del(std::string pattern, F fn) {
    return route("DELETE", std::move(pattern), std::move(fn));
  }
  // GET (and HEAD) of a built-in file, sent from where it lies.
  Router& get_static(std::string pattern, StaticBody file) {
    BoundHandler copy = [file](Request, const std::shared_ptr<const State>&) -> boost::asio::awaitable<Response> {
      co_return static_response(file);
    };
    entries_.push_back({std::move(pattern), "GET", BodyRead::none, std::move(copy), kDefaultBodyLimit, file, {}, false});
    return *this;
  }
  // GET (and HEAD) of an answer made of shared texts, a coroutine
  // `asio::awaitable<JoinedResponse>(Request, State)`: sent without joining
  // them first.
  template <class F>
  Router& get_joined(std::string pattern, F fn) {
    BoundJoined joined = [fn = std::move(fn)](Request req, const std::shared_ptr<const State>& state)
        -> boost::asio::awaitable<JoinedResponse> {
      State copy = *state;
      co_return co_await fn(std::move(req), std::move(copy));
    };
    BoundHandler copy = [joined](Request req, const std::shared_ptr<const State>& state)
        -> boost::asio::awaitable<Response> {
      JoinedResponse res = co_await joined(std::move(req), state);
      co_return joined_response(res);
    };
    entries_.push_back(
        {std::move(pattern), "GET", BodyRead::none, std::move(copy), kDefaultBodyLimit, {}, std::move(joined), false});
    return *this;
  }
  // Every method, HEAD and OPTIONS included, goes to one handler.
  template <class F>
  Router& any(std::string pattern, F fn, BodyRead body = BodyRead::none) {
    return route("", std::move(pattern), std::move(fn), body);
  }

  // Sets the body limit of every route registered in this group so far.
  Router& body_limit(std::size_t limit) {
    for (auto& e : entries_) e.body_limit = limit;
    return *this;
  }

  // Makes every route registered in this group so far give up its call
  // when the caller closes the connection (see MethodRoute).
  Router& cancel_on_close() {
    for (auto& e : entries_) e.cancel_on_close = true;
    return *this;
  }

  // Appends another group's routes after this one's, keeping their limits.
  Router& merge(Router other) {
    for (auto& e : other.entries_) entries_.push_back(std::move(e));
    return *this;
  }

  // The finished table; the state is kept by the table from now on.
  std::shared_ptr<const RouteTable> bind(State state) && {
    auto shared = std::make_shared<const State>(std::move(state));
    auto table = std::make_shared<RouteTable>();
    for (auto& e : entries_) {
      Handler h = [fn = std::move(e.handler), shared](Request req) { return fn(std::move(req), shared); };
      JoinedHandler j;
      if (e.joined) j = [fn = std::move(e.joined), shared](Request req) { return fn(std::move(req), shared); };
      table->add(e.pattern,
                 MethodRoute{std::move(e.method), e.body, std::move(h), e.file, std::move(j), e.cancel_on_close},
                 e.body_limit);
    }
    return table;
  }

 private:
  struct Entry {
    std::string pattern;
    std::string method;
    BodyRead body;
    BoundHandler handler;
    std::size_t body_limit;
    std::optional<StaticBody> file;
    BoundJoined joined;
    bool cancel_on_close;
  };

  template <class F>
  static BoundHandler wrap(F fn) {
    if constexpr (std::is_invocable_r_v<boost::asio::awaitable<Response>, F&, Request, State>) {
      return [fn = std::move(fn)](Request req, const std::shared_ptr<const State>& state)
                 -> boost::asio::awaitable<Response> {
        // Copy before the first suspension: the copy is the call's own.
        State copy = *state;
        co_return co_await fn(std::move(req), std::move(copy));
      };
    } else {
      static_assert(std::is_invocable_r_v<Response, F&, const Request&, State&>,
                    "a handler is Response(const Request&, State&) or awaitable<Response>(Request, State)");
      return [fn = std::move(fn)](Request req, const std::shared_ptr<const State>& state)
                 -> boost::asio::awaitable<Response> {
        State copy = *state;
        co_return fn(req, copy);
      };
    }
  }

  std::vector<Entry> entries_;
};

}  // namespace brelmor::client::http
