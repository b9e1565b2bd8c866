// select: waits for the first of two or three waits and cancels the others.
//
// The branches are started in a random order each time, so when several are
// ready at once none of them always wins (a steady stream of wake-ups cannot
// starve a timer, nor the other way round). The losers are cancelled through
// their cancellation slots; a loser that had already finished is reported in
// `done`, so an event it consumed is not silently lost. A cancellation of the
// calling task reaches every branch. An exception of the winning branch is
// rethrown.
#pragma once

#include <array>
#include <cstddef>

#include <boost/asio/awaitable.hpp>

namespace brelmor::client::runtime {

template <std::size_t N>
struct SelectResult {
  std::size_t first = 0;         // the branch that finished first
  std::array<bool, N> done{};  // every branch that finished without error
};

boost::asio::awaitable<SelectResult<2>> select(boost::asio::awaitable<void> a,
                                               boost::asio::awaitable<void> b);
boost::asio::awaitable<SelectResult<3>> select(boost::asio::awaitable<void> a,
                                               boost::asio::awaitable<void> b,
                                               boost::asio::awaitable<void> c);

}  // namespace brelmor::client::runtime
