// The house rules for coroutines (asio::awaitable), in one place; comments
// elsewhere point here rather than restate them.
//
// 1. In a statement that contains `co_await`, never make a temporary of a
//    class type that has a non-trivial destructor by
//      - braces:            co_await client.send(RemoteRequest{...});
//                           co_await f({a, b});
//      - a lambda expression whose captures own something:
//                           co_await run_blocking([path] { ... });
//                           co_await [text]() -> awaitable<void> { ... }();
//                           (a std::function made from one in place too)
//      - `?:` giving a class value:
//                           co_await f(fresh ? std::string("x") : kept);
//    Name the value as a local first, then pass it:
//                           RemoteRequest request{...};
//                           co_await client.send(std::move(request));
//    Why: GCC 12 (12.2, Debian 12's compiler) places such a temporary in the
//    coroutine frame by a bytewise copy and then destroys both copies, so a
//    string or a vector inside it is freed twice (a short string's bytes
//    show up garbled first). Clang 14 builds the same forms correctly.
//    Constructor and function calls (`std::string(x)`, `a + b`, `f()`),
//    named locals and by-value parameters of coroutines are not affected:
//    a coroutine may take strings by value. run_blocking refuses a closure
//    temporary that owns its captures at compile time.
//    tests/runtime/coroutine_temporaries_test.cpp runs the minimal forms; it
//    fails on a compiler that no longer has the fault, so the rule can be
//    relaxed there.
//
// 2. A lambda with captures that is itself a coroutine reads its captures
//    from the closure, not from the coroutine frame: the closure must
//    outlive every call's coroutine. It does when something longer-lived
//    keeps the closure: the router's handlers are such lambdas, kept by the
//    route table, which every connection holds while it serves a call; and
//    a closure handed to co_spawn as the function to run is kept by the
//    spawned task until it ends. It does not for a closure made in place
//    and called (`[x]() -> awaitable<void> { ... }()`) or one that is a
//    local of a caller the coroutine outlives. Otherwise write a member
//    coroutine, or a free coroutine that takes what it needs as parameters
//    (by value, or a shared_ptr to the owner).
//
// 3. A coroutine that outlives its caller (co_spawn) owns what it uses:
//    parameters by value or shared ownership, never references to the
//    spawner's locals.
#pragma once
