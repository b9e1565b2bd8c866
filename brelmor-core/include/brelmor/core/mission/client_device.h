// ClientDevice: the status of one unit of the fleet as the server reports it,
// its JSON readers (request body, lists in sync messages), its compact JSON
// writer, and the client map that holds one device per identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brelmor/core/datetime.h"
#include "brelmor/core/json/read.h"
#include "brelmor/core/model/position.h"
#include "brelmor/core/model/position_json.h"

namespace brelmor::mission {

enum class DeviceStatus { online, degraded, offline };

struct ClientDevice {
  std::string id;
  std::string callsign;
  DeviceStatus status = DeviceStatus::online;
  std::optional<uint8_t> battery_percent;  // taken as it comes, even above 100
  bool gps_fix = false;
  bool ais_active = false;
  std::optional<model::Position> last_position;
  DateTime last_seen;
  std::optional<std::string> ip_address;  // never checked as an address

  friend bool operator==(const ClientDevice&, const ClientDevice&) = default;
};

// Devices by identifier; the key is compared as exact text. The shared
// state keeps it behind a read-write lock held for one operation at a time.
using ClientMap = std::unordered_map<std::string, ClientDevice>;

// Request body of the local API: one device; on failure `path_at_error`
// holds the members that lead to the fault.
json::ReadResult<ClientDevice> deserialize_client_device_body(std::string_view body,
                                                              std::vector<json::PathStep>& path_at_error);

// A JSON array of devices, in document order; the first bad element fails
// the whole list.
json::ReadResult<std::vector<ClientDevice>> deserialize_client_device_list_stream(json::TextReader& r);
json::ReadResult<std::vector<ClientDevice>> deserialize_client_device_list_content(json::BufferedValue&& v);

json::ReadResult<DeviceStatus> read_device_status_stream(json::TextReader& r);
json::ReadResult<DeviceStatus> read_device_status_content(json::BufferedValue&& v);
json::ReadResult<DeviceStatus> read_device_status_body(std::string_view body,
                                                       std::vector<json::PathStep>& path_at_error);

// The wire name of a status: "online", "degraded" or "offline".
std::string_view device_status_name(DeviceStatus s);

// Appends the device as one compact object with all nine members, an absent
// optional member written as null, so that it reads back unchanged.
void write_client_device_json(std::string& out, const ClientDevice& d);

// A complete, independent copy.
ClientDevice clone_client_device(const ClientDevice& d);

// Puts `device` under `key`. When the key is already there its device is
// replaced whole (the stored key stays) and the former device is returned.
std::optional<ClientDevice> device_map_insert(ClientMap& map, std::string key, ClientDevice device);

}  // namespace brelmor::mission

namespace brelmor::json {

template <>
struct EnumNames<mission::DeviceStatus> {
  static constexpr std::array<std::string_view, 3> kNames{"online", "degraded", "offline"};
};

template <>
struct RecordReader<mission::ClientDevice> {
  static const RecordSpec<mission::ClientDevice>& spec();
};

}  // namespace brelmor::json
