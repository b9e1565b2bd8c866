/*
 * Keeps one serial device feeding the line channel: each pass opens the port and pumps its lines
 * until the stream stops, then tells the outer loop how it ended. The loop returns once the
 * channel is closed; otherwise it logs the reason and tries again after five seconds, so an absent
 * or unplugged device is retried without limit.
 */
#include <chrono>
#include <string>

#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brelmor/client/acquisition/line_processor.h"
#include "brelmor/client/acquisition/serial_port.h"
#include "brelmor/client/acquisition/sources.h"
#include "brelmor/core/log.h"
#include "stream_lines.h"

namespace brelmor::client::acquisition {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kSerialTarget = "brelmor_nmea::serial";

struct SerialPass {
  bool ok = true;
  std::string error;  // the text of the failure when !ok
};

// One opening of the port, read until the stream stops.
asio::awaitable<SerialPass> read_serial_lines(const std::string& device, uint32_t baud_rate, LineSender lines) {
  // Local to the pass, so the port is closed before the caller's wait and the next pass starts
  // from a fresh one.
  asio::serial_port port(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  open_nmea_serial_port(port, device, baud_rate, ec);
  if (ec) co_return SerialPass{false, "Erreur d'ouverture du port série '" + device + "': " + ec.message()};
  log::info(kSerialTarget, "Acquisition NMEA démarrée sur " + device + " (" + std::to_string(baud_rate) + " bauds)");
  StreamResult r = co_await pump_stream_lines(port, lines);
  switch (r.end) {
    case StreamEnd::channel_closed:
      log::debug(kSerialTarget, "Canal d'acquisition fermé par le récepteur");
      co_return SerialPass{};
    case StreamEnd::eof:
      co_return SerialPass{};
    case StreamEnd::read_failed:
      break;
  }
  // For a line that is not UTF-8, r.error holds no error, so its message would not tell the cause.
  std::string why = r.invalid_utf8 ? "données invalides (la ligne n'est pas de l'UTF-8)" : r.error.message();
  co_return SerialPass{false, "Erreur de lecture I/O sur le port série: " + why};
}

}  // namespace

asio::awaitable<void> read_serial_source(std::string device, uint32_t baud_rate, LineSender lines) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    SerialPass pass = co_await read_serial_lines(device, baud_rate, lines);
    if (pass.ok) {
      // A pass is ok both at end of stream and when the receiver has gone, so the channel is asked
      // which one it was.
      if (lines.is_closed()) co_return;
      log::warn(kAcquisitionTarget, "Port " + device + " fermé, réouverture dans 5 s");
    } else {
      log::warn(kAcquisitionTarget, pass.error + " — nouvelle tentative dans 5 s");
    }
    timer.expires_after(std::chrono::seconds(5));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace brelmor::client::acquisition
