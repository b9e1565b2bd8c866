/*
 * Reads client devices and device statuses from JSON, writes a device back as JSON, and stores
 * devices in a map. Readers start from a text reader, a buffered value or a whole body; the body
 * forms also take a vector for the path to an error. The writer uses the same member names and
 * order as the record table at the end, so the two must change together.
 */
#include "brelmor/core/mission/client_device.h"

#include <string>
#include <utility>

#include "brelmor/core/json/writer.h"
#include "mission/read_result.h"

namespace brelmor::mission {

json::ReadResult<ClientDevice> deserialize_client_device_body(std::string_view body,
                                                              std::vector<json::PathStep>& path_at_error) {
  return json::read_json_with_path<ClientDevice>(body, path_at_error);
}

json::ReadResult<std::vector<ClientDevice>> deserialize_client_device_list_stream(json::TextReader& r) {
  return read_stream_as<std::vector<ClientDevice>>(r);
}

json::ReadResult<std::vector<ClientDevice>> deserialize_client_device_list_content(json::BufferedValue&& v) {
  return read_content_as<std::vector<ClientDevice>>(std::move(v));
}

json::ReadResult<DeviceStatus> read_device_status_stream(json::TextReader& r) {
  return read_stream_as<DeviceStatus>(r);
}

json::ReadResult<DeviceStatus> read_device_status_content(json::BufferedValue&& v) {
  return read_content_as<DeviceStatus>(std::move(v));
}

json::ReadResult<DeviceStatus> read_device_status_body(std::string_view body,
                                                       std::vector<json::PathStep>& path_at_error) {
  return json::read_json_with_path<DeviceStatus>(body, path_at_error);
}

// The enumerator's number is the index, unchecked, so `s` must be a declared enumerator and
// `kNames` must list the names in enumerator order.
std::string_view device_status_name(DeviceStatus s) {
  return json::EnumNames<DeviceStatus>::kNames[static_cast<size_t>(s)];
}

// Appends to `out` without clearing it. Commas are part of the key literals, so a member added or
// moved must bring its own, and only `id` goes without. Absent values are written as null with
// their key kept: a device with no battery reading gives "battery_percent":null.
void write_client_device_json(std::string& out, const ClientDevice& d) {
  // Written by hand rather than through json::Writer so that the position
  // goes through the tactical model's own writer, straight into `out`.
  out += "{\"id\":";
  json::append_string(out, d.id);
  out += ",\"callsign\":";
  json::append_string(out, d.callsign);
  out += ",\"status\":";
  json::append_string(out, device_status_name(d.status));
  out += ",\"battery_percent\":";
  if (d.battery_percent) {
    out += std::to_string(*d.battery_percent);
  } else {
    out += "null";
  }
  out += d.gps_fix ? ",\"gps_fix\":true" : ",\"gps_fix\":false";
  out += d.ais_active ? ",\"ais_active\":true" : ",\"ais_active\":false";
  out += ",\"last_position\":";
  if (d.last_position) {
    model::write_position_json(out, *d.last_position);
  } else {
    out += "null";
  }
  // The opening quote is in this literal and the closing one in the next, around the bare
  // timestamp.
  out += ",\"last_seen\":\"";
  append_rfc3339(out, d.last_seen);
  out += "\",\"ip_address\":";
  if (d.ip_address) {
    json::append_string(out, *d.ip_address);
  } else {
    out += "null";
  }
  out += '}';
}

ClientDevice clone_client_device(const ClientDevice& d) {
  // Every member is a value type: the copy shares nothing with `d`.
  return d;
}

// Insert or replace, returning the device that was displaced: with D1 stored under a key,
// inserting D2 returns D1 and leaves D2 in the map. A new key returns an empty result.
std::optional<ClientDevice> device_map_insert(ClientMap& map, std::string key, ClientDevice device) {
  auto [it, inserted] = map.try_emplace(std::move(key), std::move(device));
  if (inserted) return std::nullopt;
  // try_emplace left `device` untouched: swap it in, keeping the stored key.
  std::optional<ClientDevice> former(std::move(it->second));
  it->second = std::move(device);
  return former;
}

}  // namespace brelmor::mission

namespace brelmor::json {

using mission::ClientDevice;

// `battery_percent`, `last_position` and `ip_address` may be null, yet in an array each must still
// hold its place, or the elements after it would be read as the wrong members.
const RecordSpec<ClientDevice>& RecordReader<ClientDevice>::spec() {
  // The array form needs all nine elements: no member has an array default.
  static const Field<ClientDevice> fields[] = {
      BRELMOR_JSON_FIELD(ClientDevice, id, Presence::required, false),
      BRELMOR_JSON_FIELD(ClientDevice, callsign, Presence::required, false),
      BRELMOR_JSON_FIELD(ClientDevice, status, Presence::required, false),
      BRELMOR_JSON_FIELD(ClientDevice, battery_percent, Presence::optional, false),
      BRELMOR_JSON_FIELD(ClientDevice, gps_fix, Presence::required, false),
      BRELMOR_JSON_FIELD(ClientDevice, ais_active, Presence::required, false),
      BRELMOR_JSON_FIELD(ClientDevice, last_position, Presence::optional, false),
      BRELMOR_JSON_FIELD(ClientDevice, last_seen, Presence::required, false),
      BRELMOR_JSON_FIELD(ClientDevice, ip_address, Presence::optional, false),
  };
  static const RecordSpec<ClientDevice> table{"ClientDevice", fields};
  return table;
}

}  // namespace brelmor::json
