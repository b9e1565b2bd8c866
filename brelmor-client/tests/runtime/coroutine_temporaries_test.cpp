// The first house rule for coroutines (runtime/coroutine_rules.h), run. The
// first test shows the fault on the compiler we build with; if it fails on
// a newer compiler, the rule can be relaxed for that compiler. The second
// test is the rule's promise: the named forms construct and destroy every
// object exactly once.
#include "brelmor/client/runtime/coroutine_rules.h"

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace brelmor::client::runtime {
namespace {

namespace asio = boost::asio;

// An object that knows where it was made: destroyed anywhere else, it was
// copied without its constructors.
struct Probe {
  static inline int made = 0;
  static inline int ended = 0;
  static inline int misplaced = 0;
  const Probe* self;
  Probe() : self(this) { ++made; }
  Probe(const Probe&) : self(this) { ++made; }
  Probe(Probe&&) noexcept : self(this) { ++made; }
  Probe& operator=(const Probe&) = delete;
  ~Probe() {
    if (self != this) ++misplaced;
    ++ended;
  }
};

// An aggregate holding one: what `RemoteRequest{...}` is to its strings.
struct Holder {
  Probe probe;
  int n = 0;
};

asio::awaitable<int> take_holder(Holder h) { co_return h.n; }
asio::awaitable<int> take_probe(Probe) { co_return 1; }
template <class F>
asio::awaitable<int> call(F&& f) {
  co_return f();
}

struct Count {
  int made = 0, ended = 0, misplaced = 0;
  bool balanced() const { return made == ended && misplaced == 0; }
};

// Runs one coroutine to its end and counts what happened to the probes.
Count counted(asio::awaitable<void> (*form)(bool)) {
  Probe::made = Probe::ended = Probe::misplaced = 0;
  asio::io_context ctx;
  asio::co_spawn(ctx, form(true), asio::detached);
  ctx.run();
  return {Probe::made, Probe::ended, Probe::misplaced};
}

struct Form {
  const char* name;
  asio::awaitable<void> (*run)(bool);
};

// The three forms the rule forbids.
const Form kForbidden[] = {
    {"braces", [](bool) -> asio::awaitable<void> { co_await take_holder(Holder{Probe(), 1}); }},
    {"lambda", [](bool) -> asio::awaitable<void> { co_await call([p = Probe()] { return 1; }); }},
    {"conditional",
     [](bool c) -> asio::awaitable<void> {
       Probe kept;
       co_await take_probe(c ? Probe() : kept);
     }},
};

// The same calls as the rule writes them, and a constructor call, which
// was never affected.
const Form kAllowed[] = {
    {"named aggregate",
     [](bool) -> asio::awaitable<void> {
       Holder h{Probe(), 1};
       co_await take_holder(std::move(h));
     }},
    {"named lambda",
     [](bool) -> asio::awaitable<void> {
       auto f = [p = Probe()] { return 1; };
       co_await call(f);
     }},
    {"named choice",
     [](bool c) -> asio::awaitable<void> {
       Probe kept;
       Probe chosen = c ? Probe() : kept;
       co_await take_probe(std::move(chosen));
     }},
    {"constructor call", [](bool) -> asio::awaitable<void> { co_await take_probe(Probe()); }},
};

TEST(CoroutineTemporaries, Gcc12MisplacesATemporaryMadeInTheAwaitingStatement) {
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
  for (const Form& f : kForbidden) {
    const Count c = counted(f.run);
    EXPECT_EQ(c.misplaced, 1) << f.name << ": the fault the rule works around no longer shows";
    EXPECT_EQ(c.ended, c.made + 1) << f.name;
  }
#else
  GTEST_SKIP() << "the fault was seen with GCC 12 only; this compiler runs the allowed forms below";
#endif
}

TEST(CoroutineTemporaries, TheNamedFormsMakeAndEndEachObjectOnce) {
  for (const Form& f : kAllowed) {
    const Count c = counted(f.run);
    EXPECT_TRUE(c.balanced()) << f.name << ": made " << c.made << ", ended " << c.ended << ", misplaced "
                              << c.misplaced;
  }
}

}  // namespace
}  // namespace brelmor::client::runtime
