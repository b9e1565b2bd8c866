#include "brelmor/client/acquisition/serial_port.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

namespace brelmor::client::acquisition {

namespace asio = boost::asio;

void open_nmea_serial_port(asio::serial_port& port, const std::string& device, uint32_t baud_rate,
                           boost::system::error_code& ec) {
  ec.clear();
  // Asio opens the device non-blocking, without becoming its controlling
  // terminal, and puts it in raw mode with 8 bits, the receiver on and the
  // modem lines ignored.
  port.open(device, ec);
  if (ec) return;
  const int fd = port.native_handle();
  auto fail = [&](boost::system::error_code e) {
    ec = e;
    boost::system::error_code ignored;
    port.close(ignored);
  };
  // Exclusive hold: further opens of the terminal fail with EBUSY, except
  // for the superuser, whom the terminal lets through; the advisory lock
  // also stops every opener that asks for it, as we do, whoever runs it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail({errno, boost::system::system_category()});
  if (::ioctl(fd, TIOCEXCL) != 0) return fail({errno, boost::system::system_category()});
  port.set_option(asio::serial_port_base::character_size(8), ec);
  if (!ec) port.set_option(asio::serial_port_base::parity(asio::serial_port_base::parity::none), ec);
  if (!ec) port.set_option(asio::serial_port_base::stop_bits(asio::serial_port_base::stop_bits::one), ec);
  if (!ec) port.set_option(asio::serial_port_base::flow_control(asio::serial_port_base::flow_control::none), ec);
  if (ec) return fail(ec);
  if (!set_any_baud_rate(fd, baud_rate)) return fail({errno ? errno : EINVAL, boost::system::system_category()});
}

}  // namespace brelmor::client::acquisition
