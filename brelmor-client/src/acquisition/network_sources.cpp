/*
 * Feeds NMEA lines from the network into a line channel, with one coroutine for TCP and one for
 * UDP. The TCP source resolves, connects and reads in a loop, waiting 5 s after a failure or a
 * lost link; the UDP source binds once and gives up if it cannot. Both return when they find the
 * receiving side of the channel gone, and end by an exception when cancelled: network errors are
 * redirected into variables, so an abort has to be picked out and thrown again.
 */
#include <array>
#include <chrono>
#include <string>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brelmor/client/acquisition/line_processor.h"
#include "brelmor/client/acquisition/line_splitter.h"
#include "brelmor/client/acquisition/sources.h"
#include "brelmor/core/log.h"
#include "brelmor/core/utf8.h"
#include "stream_lines.h"

namespace brelmor::client::acquisition {

namespace asio = boost::asio;

namespace {

// Bytes of a datagram that are read; the rest of a longer one is lost.
constexpr std::size_t kUdpDatagramBytes = 2048;

// "host:port" or "[v6]:port" into host and port; the port is whatever
// follows the last colon (the resolver refuses a bad one).
std::pair<std::string, std::string> split_host_port(std::string_view address) {
  // "[::1]:10110" gives "::1" and "10110". An IPv6 address needs its brackets and a port, or its
  // last group is taken for the port; without a colon the port stays empty.
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return {std::string(address), std::string()};
  std::string_view host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {std::string(host), std::string(address.substr(colon + 1))};
}

// The resolver takes a numeric service modulo 65536 ("70000" would be port
// 4464): a number out of range must be refused, not bound elsewhere.
bool port_out_of_range(std::string_view port) {
  // An empty or non-numeric port, such as a service name, is left to the resolver.
  if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  // The length test comes first, so std::stoul sees at most five digits and cannot overflow.
  // Leading zeros are gone by then: "000080" passes as 80.
  return port.size() > 5 || std::stoul(std::string(port)) > 65535;
}

void throw_if_aborted(const boost::system::error_code& ec) {
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
}

}  // namespace

asio::awaitable<void> read_tcp_source(std::string address, LineSender lines) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex);
  auto [host, port] = split_host_port(address);
  for (;;) {
    boost::system::error_code ec;
    asio::ip::tcp::resolver resolver(ex);
    auto endpoints = co_await resolver.async_resolve(host, port, asio::redirect_error(asio::use_awaitable, ec));
    throw_if_aborted(ec);
    if (!ec && port_out_of_range(port)) ec = asio::error::invalid_argument;
    asio::ip::tcp::socket socket(ex);
    if (!ec) {
      co_await asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
      throw_if_aborted(ec);
    }
    if (ec) {
      log::warn(kAcquisitionTarget,
                "NMEA TCP " + address + " injoignable (" + ec.message() + ") — nouvelle tentative dans 5 s");
    } else {
      log::info(kAcquisitionTarget, "Acquisition NMEA TCP connectée à " + address);
      StreamResult r = co_await pump_stream_lines(socket, lines);
      if (r.end == StreamEnd::channel_closed) co_return;
      log::warn(kAcquisitionTarget, "Liaison NMEA TCP " + address + " fermée, reconnexion dans 5 s");
      // Closed now, because the socket's scope ends only after the wait below.
      socket.close(ec);
    }
    timer.expires_after(std::chrono::seconds(5));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<void> read_udp_source(std::string bind_address, LineSender lines) {
  auto ex = co_await asio::this_coro::executor;
  auto [host, port] = split_host_port(bind_address);
  boost::system::error_code ec;
  asio::ip::udp::resolver resolver(ex);
  // The passive flag makes an empty host, as in ":10110", resolve to the wildcard address, which
  // suits a bind.
  auto endpoints = co_await resolver.async_resolve(host, port, asio::ip::udp::resolver::passive,
                                                   asio::redirect_error(asio::use_awaitable, ec));
  throw_if_aborted(ec);
  asio::ip::udp::socket socket(ex);
  bool bound = false;
  if (!ec && !port_out_of_range(port)) {
    for (const auto& entry : endpoints) {
      boost::system::error_code e;
      socket.open(entry.endpoint().protocol(), e);
      if (!e) socket.bind(entry.endpoint(), e);
      if (!e) {
        bound = true;
        break;
      }
      // A socket left open would make the next open() fail, so it is closed before another
      // endpoint is tried.
      socket.close(e);
    }
  }
  if (!bound) {
    log::warn(kAcquisitionTarget, "Écoute NMEA UDP impossible sur " + bind_address);
    co_return;
  }
  log::info(kAcquisitionTarget, "Acquisition NMEA UDP active sur " + bind_address);
  std::array<char, kUdpDatagramBytes> buf;
  asio::ip::udp::endpoint from;
  for (;;) {
    // Checked between datagrams, because a closed channel does not interrupt the receive below.
    if (lines.is_closed()) co_return;
    std::size_t n = co_await socket.async_receive_from(asio::buffer(buf), from,
                                                       asio::redirect_error(asio::use_awaitable, ec));
    throw_if_aborted(ec);
    if (ec) continue;
    std::string text = utf8_lossy(std::string_view(buf.data(), n));
    // The callback is not a coroutine and cannot await send(), so the lines are copied out first
    // and sent afterwards, each waiting for room if the channel is full.
    std::vector<std::string> found;
    for_each_datagram_line(text, [&](std::string_view line) {
      found.emplace_back(line);
      return true;
    });
    for (auto& line : found) {
      if (!co_await lines.send(std::move(line))) co_return;
    }
  }
}

}  // namespace brelmor::client::acquisition
