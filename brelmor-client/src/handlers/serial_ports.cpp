/*
 * Lists the serial devices of the machine and answers with them beside the built-in presets.
 * Candidates come from the tty class folder; each is kept if it sits on a known bus or has an
 * rfcomm name, and if its device file exists. Both root folders are parameters, so the scan can
 * run on another tree.
 */
#include "brelmor/client/handlers/serial_ports.h"

#include <algorithm>
#include <system_error>

#include "brelmor/core/json/writer.h"

namespace brelmor::client::handlers {

namespace {

constexpr std::array<std::string_view, 6> kSerialBuses = {"pci", "usb", "usb-serial", "pnp", "amba", "serial-base"};

bool on_serial_bus(const std::filesystem::path& entry) {
  std::error_code ec;
  const auto device = entry / "device";
  if (!std::filesystem::is_directory(device, ec)) return false;
  // The link's last part names the bus: a target ending in "bus/usb-serial" gives "usb-serial".
  // Entries without a device folder have already been turned away.
  const auto subsystem = std::filesystem::read_symlink(device / "subsystem", ec);
  if (ec) return false;
  const std::string bus = subsystem.filename().string();
  return std::find(kSerialBuses.begin(), kSerialBuses.end(), bus) != kSerialBuses.end();
}

}  // namespace

std::vector<std::string> list_serial_ports(const SerialRoots& roots) {
  std::vector<std::string> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(roots.tty_class, ec);
  // A class folder that cannot be opened gives an empty list, not an error.
  if (ec) return out;
  // The folder lists in no fixed order; names in order make the answer stable.
  std::vector<std::filesystem::path> entries;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return {};
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    const std::string name = entry.filename().string();
    // Names starting with "rfcomm" skip the bus test, as Bluetooth is not among the buses listed
    // above.
    if (name.rfind("rfcomm", 0) != 0 && !on_serial_bus(entry)) continue;
    const auto device_file = roots.dev / name;
    if (!std::filesystem::exists(device_file, ec)) continue;
    out.push_back(device_file.string());
  }
  return out;
}

std::string serial_ports_json(std::span<const std::string> ports) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("presets");
  w.begin_array();
  for (auto p : kSerialPresets) w.string(p);
  w.end_array();
  w.key("serial_ports");
  w.begin_array();
  for (const auto& p : ports) w.string(p);
  w.end_array();
  w.end_object();
  return out;
}

http::Response serial_ports_handler(const SerialRoots& roots) {
  const auto ports = list_serial_ports(roots);
  return http::json_response(http::beast_http::status::ok, serial_ports_json(ports));
}

}  // namespace brelmor::client::handlers
