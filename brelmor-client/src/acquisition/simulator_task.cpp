#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brelmor/client/acquisition/sources.h"
#include "brelmor/nmea/simulator.h"

namespace brelmor::client::acquisition {

namespace asio = boost::asio;

asio::awaitable<void> run_simulator(LineSender lines, bool gps, bool ais) {
  nmea::Simulator sim;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Deadlines follow one another a second apart from the start, so a tick
  // delayed by a full channel is caught up at once rather than skipped.
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    timer.expires_at(next);
    co_await timer.async_wait(asio::use_awaitable);
    next += std::chrono::seconds(1);
    for (auto& line : sim.tick(gps, ais)) {
      if (!co_await lines.send(std::move(line))) co_return;
    }
  }
}

}  // namespace brelmor::client::acquisition
