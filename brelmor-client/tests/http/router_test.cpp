/*
 * Builds one route table from three merged routers and checks what lookup returns for it, how
 * captures are decoded, which body limit a route carries and how often the state is copied. Some
 * tests read the Lookup result directly; others go through run, which looks a path up, copies the
 * captures into a Request and drives the handler's coroutine to its end on a private io_context.
 * Routers are consumed by bind, and clashes between registrations surface there.
 */
#include "brelmor/client/http/router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace brelmor::client::http {
namespace {

namespace asio = boost::asio;
using beast_http::status;

// A state whose copies share one counter of live copies, like the handles of
// the application state.
struct CountedState {
  // Default construction makes a fresh counter and raises it to 1; copies and moves join the
  // counter of their source.
  std::shared_ptr<std::atomic<int>> live = std::make_shared<std::atomic<int>>(0);
  std::string label = "s";
  CountedState() { ++*live; }
  CountedState(const CountedState& o) : live(o.live), label(o.label) { ++*live; }
  // The pointer is copied, not moved: the moved-from object still runs its destructor, which
  // dereferences live. Its label may be moved, since nothing reads it there.
  CountedState(CountedState&& o) noexcept : live(o.live), label(std::move(o.label)) { ++*live; }
  ~CountedState() { --*live; }
};

Response ok_text(std::string t) { return text_response(status::ok, std::move(t)); }

// The pair must resolve to a found route, since the handler is taken from the result. The
// coroutine starts once ctx.run() turns the loop, and run() returns when no work is left, so
// f.get() does not block; it rethrows whatever the handler threw.
Response run(const RouteTable& table, std::string_view method, std::string_view path) {
  auto l = table.lookup(method, path);
  EXPECT_EQ(l.kind, Lookup::Kind::found) << method << " " << path;
  Request req;
  req.path = std::string(path);
  req.params = l.params;
  asio::io_context ctx;
  auto f = asio::co_spawn(ctx, l.method->handler(std::move(req)), asio::use_future);
  ctx.run();
  return f.get();
}

std::shared_ptr<const RouteTable> sample_table(CountedState state) {
  Router<CountedState> main;
  main.get("/", [](const Request&, CountedState&) { return ok_text("index"); })
      .get("/api/tracks", [](const Request&, CountedState&) { return ok_text("list"); })
      .post("/api/tracks", [](const Request&, CountedState&) { return ok_text("upsert"); }, BodyRead::json)
      .post("/api/tracks/merge", [](const Request&, CountedState&) { return ok_text("merge"); }, BodyRead::json)
      .get("/api/tracks/{id}", [](const Request& r, CountedState&) { return ok_text("get " + *r.param("id")); })
      .del("/api/tracks/{id}", [](const Request& r, CountedState&) { return ok_text("del " + *r.param("id")); })
      .get("/api/copies", [](const Request&, CountedState& s) { return ok_text(std::to_string(s.live->load())); })
      .get("/api/co", [](Request r, CountedState s) -> asio::awaitable<Response> {
        // Both parameters are taken by value, so they live in the coroutine frame and not in the
        // caller.
        co_return ok_text("co " + r.path + " " + s.label);
      });
  // The limit is set on this router before it is merged, so it belongs to these two routes and not
  // to those of main or account.
  Router<CountedState> relay;
  relay.any("/api/v1/zones", [](const Request&, CountedState&) { return ok_text("relay"); }, BodyRead::bytes)
      .any("/api/v1/zones/{*rest}", [](const Request& r, CountedState&) { return ok_text("relay " + *r.param("rest")); },
           BodyRead::bytes)
      .body_limit(kRelayBodyLimit);
  Router<CountedState> account;
  account.get("/api/account", [](const Request&, CountedState&) { return ok_text("account"); });
  main.merge(std::move(relay)).merge(std::move(account));
  return std::move(main).bind(std::move(state));
}

TEST(Router, LookupTable) {
  const auto table = sample_table(CountedState{});
  using K = Lookup::Kind;
  struct Case {
    const char* method;
    const char* path;
    K kind;
    // Expected in registration order, with HEAD directly after the GET that brings it.
    const char* allow;  // for 405
  };
  // The literal merge wins over {id} with no falling back: GET on it is 405 although {id} has a
  // GET. A capture needs at least one character, hence the 404 for a trailing slash, and method
  // names are case-sensitive.
  const std::vector<Case> cases = {
      {"GET", "/", K::found, ""},
      {"HEAD", "/api/tracks", K::found, ""},
      {"DELETE", "/api/tracks", K::method_not_allowed, "GET,HEAD,POST"},
      {"OPTIONS", "/api/tracks", K::method_not_allowed, "GET,HEAD,POST"},
      {"GET", "/api/tracks/merge", K::method_not_allowed, "POST"},
      {"DELETE", "/api/tracks/merge", K::method_not_allowed, "POST"},
      {"PUT", "/api/tracks/x", K::method_not_allowed, "GET,HEAD,DELETE"},
      {"GET", "/api/tracks/", K::not_found, ""},
      {"GET", "/api/trackz", K::not_found, ""},
      {"GET", "/api/tracks/%FF", K::bad_capture, ""},
      {"OPTIONS", "/api/v1/zones", K::found, ""},
      {"BREW", "/api/v1/zones/a/b", K::found, ""},
      {"GET", "/api/v1/zones/", K::not_found, ""},
      {"get", "/api/tracks", K::method_not_allowed, "GET,HEAD,POST"},
  };
  for (const auto& c : cases) {
    const auto l = table->lookup(c.method, c.path);
    EXPECT_EQ(l.kind, c.kind) << c.method << " " << c.path;
    if (c.kind == K::method_not_allowed) {
      // A 405 result still carries its route, from which the Allow value is taken.
      EXPECT_EQ(l.route->allow(), c.allow) << c.path;
    }
    if (c.kind == K::bad_capture) {
      EXPECT_EQ(l.bad_capture, "id");
    }
  }
}

TEST(Router, CapturesAreDecodedAfterMatching) {
  const auto table = sample_table(CountedState{});
  EXPECT_EQ(run(*table, "GET", "/api/tracks/TRK%20A").body(), "get TRK A");
  // Matching sees the raw path, so %2F does not split the segment; it becomes a slash once {id}
  // has been matched.
  EXPECT_EQ(run(*table, "GET", "/api/tracks/a%2Fb").body(), "get a/b");
  // An encoded literal is not the literal: it is a track whose id is merge.
  EXPECT_EQ(run(*table, "DELETE", "/api/tracks/merg%65").body(), "del merge");
  // {*rest} spans several segments and keeps the real slash between them.
  EXPECT_EQ(run(*table, "PATCH", "/api/v1/zones/a%20b/c").body(), "relay a b/c");
  const auto l = table->lookup("GET", "/api/tracks/a%2Fb");
  ASSERT_EQ(l.params.size(), 1u);
  EXPECT_EQ(l.params[0].raw, "a%2Fb");
}

TEST(Router, BodyLimitsFollowTheGroup) {
  const auto table = sample_table(CountedState{});
  EXPECT_EQ(table->lookup("POST", "/api/tracks").route->body_limit, kDefaultBodyLimit);
  EXPECT_EQ(table->lookup("POST", "/api/v1/zones").route->body_limit, kRelayBodyLimit);
  EXPECT_EQ(table->lookup("POST", "/api/v1/zones/x").route->body_limit, kRelayBodyLimit);
  // The account group was merged after the relay group's limit was set.
  EXPECT_EQ(table->lookup("GET", "/api/account").route->body_limit, kDefaultBodyLimit);
}

TEST(Router, EachCallGetsItsOwnCopyOfTheState) {
  CountedState original;
  auto live = original.live;
  const auto table = sample_table(original);
  const int held = live->load();  // `original` and the table's own copy
  // The handler reads the counter while its own copy is alive, so with 2 held the body says 3.
  EXPECT_EQ(run(*table, "GET", "/api/copies").body(), std::to_string(held + 1));
  EXPECT_EQ(live->load(), held);  // the call's copy was dropped
  EXPECT_EQ(run(*table, "GET", "/api/co").body(), "co /api/co s");
  EXPECT_EQ(live->load(), held);
}

TEST(Router, RegisteringAMethodTwiceIsAProgramError) {
  Router<CountedState> a;
  a.get("/x", [](const Request&, CountedState&) { return ok_text(""); });
  Router<CountedState> b;
  b.get("/x", [](const Request&, CountedState&) { return ok_text(""); });
  // Merging the clashing routes must pass quietly: a throw here, outside EXPECT_THROW, would fail
  // the test.
  a.merge(std::move(b));
  EXPECT_THROW(std::move(a).bind(CountedState{}), std::logic_error);

  Router<CountedState> c;
  // any covers POST as well, so the later post on the same path is a second registration of it.
  c.any("/y", [](const Request&, CountedState&) { return ok_text(""); })
      .post("/y", [](const Request&, CountedState&) { return ok_text(""); });
  EXPECT_THROW(std::move(c).bind(CountedState{}), std::logic_error);
}

}  // namespace
}  // namespace brelmor::client::http
