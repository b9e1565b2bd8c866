// The tasks that feed a run's line channel: the simulator and the four
// kinds of source (serial device, TCP client, UDP listener, replayed file).
// Each sends owned lines without their line end, waiting while the channel
// is full, and ends when the channel's receiver is gone or when its run is
// cancelled; what each does on failure is logged under the acquisition's
// target and described beside each task.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/acquisition/line_channel.h"

namespace brelmor::client::acquisition {

// Once a second (the first tick at once, no tick skipped after a slow
// send): with `gps` the simulated own ship's RMC line, with `ais` one AIS
// position report for each of the three simulated targets.
boost::asio::awaitable<void> run_simulator(LineSender lines, bool gps, bool ais);

// Reads lines from a serial device at `baud_rate` (8N1, raw, no flow
// control, held exclusively), reopening it 5 s after every failure or end.
boost::asio::awaitable<void> read_serial_source(std::string device, uint32_t baud_rate, LineSender lines);

// Connects to "host:port" ("[v6]:port" too) and reads lines, reconnecting
// 5 s after every failure or close.
boost::asio::awaitable<void> read_tcp_source(std::string address, LineSender lines);

// Listens for datagrams on the bind address ("host:port"); each datagram's
// first 2048 bytes are cut into lines. A failed bind ends the task.
boost::asio::awaitable<void> read_udp_source(std::string bind_address, LineSender lines);

// Plays a file's lines once, one every 200 ms, blank lines costing no time.
boost::asio::awaitable<void> replay_nmea_file(std::string path, LineSender lines);

}  // namespace brelmor::client::acquisition
