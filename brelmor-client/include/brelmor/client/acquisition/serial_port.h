// Opening a serial device the way the acquisition reads NMEA from it: raw
// mode, 8 data bits, no parity, one stop bit, no flow control, the receiver
// on and the modem lines ignored, any integer speed (non-standard ones
// included), and held exclusively, so that a second opening of the device
// fails while we hold it.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/serial_port.hpp>
#include <boost/system/error_code.hpp>

namespace brelmor::client::acquisition {

// Opens `port` on `device`; on failure the port is closed and the error set.
void open_nmea_serial_port(boost::asio::serial_port& port, const std::string& device, uint32_t baud_rate,
                           boost::system::error_code& ec);

// Sets any integer speed on an open terminal, standard or not.
bool set_any_baud_rate(int fd, uint32_t baud_rate);

}  // namespace brelmor::client::acquisition
