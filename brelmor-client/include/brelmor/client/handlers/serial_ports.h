// The serial ports the settings form may offer as NMEA sources, and the
// fixed source texts it always offers.
//
// A port is an entry of the tty class folder that has a device whose bus can
// carry a serial line (PCI, USB, a USB serial converter, PNP, AMBA, the
// kernel's serial base), or a Bluetooth link ("rfcomm…"), and whose device
// file exists. The folders are parameters so that tests can lay out a tree of
// their own.
#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/client/http/message.h"

namespace brelmor::client::handlers {

struct SerialRoots {
  std::filesystem::path tty_class = "/sys/class/tty";
  std::filesystem::path dev = "/dev";
};

inline constexpr std::array<std::string_view, 8> kSerialPresets = {
    "simulation", "udp:10110", "udp:2000", "tcp://192.168.1.1:10110", "tcp://192.168.1.1:2000", "COM3", "COM4",
    "/dev/ttyUSB0"};

// The device paths of the ports found, in the folder's order; empty when the
// folder cannot be read.
std::vector<std::string> list_serial_ports(const SerialRoots& roots = {});

// {"presets":[…],"serial_ports":[…]}
std::string serial_ports_json(std::span<const std::string> ports);

// 200, "application/json", the object above, read afresh at every call.
http::Response serial_ports_handler(const SerialRoots& roots = {});

}  // namespace brelmor::client::handlers
