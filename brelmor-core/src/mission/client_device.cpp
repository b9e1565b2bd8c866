#include "brelmor/core/mission/client_device.h"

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

std::string_view device_status_name(DeviceStatus s) {
  return json::EnumNames<DeviceStatus>::names[static_cast<size_t>(s)];
}

void write_client_device_json(std::string& out, const ClientDevice& d) {
  json::Writer w(out);
  w.begin_object();
  w.key("id");
  w.string(d.id);
  w.key("callsign");
  w.string(d.callsign);
  w.key("status");
  w.string(device_status_name(d.status));
  w.key("battery_percent");
  if (d.battery_percent) {
    w.integer(static_cast<uint64_t>(*d.battery_percent));
  } else {
    w.null();
  }
  w.key("gps_fix");
  w.boolean(d.gps_fix);
  w.key("ais_active");
  w.boolean(d.ais_active);
  w.key("last_position");
  if (d.last_position) {
    write_position_json(w, *d.last_position);
  } else {
    w.null();
  }
  w.key("last_seen");
  w.date(d.last_seen);
  w.key("ip_address");
  if (d.ip_address) {
    w.string(*d.ip_address);
  } else {
    w.null();
  }
  w.end_object();
}

ClientDevice clone_client_device(const ClientDevice& d) {
  // Every member is a value type: the copy shares nothing with `d`.
  return d;
}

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
  static const RecordSpec<ClientDevice> spec{"ClientDevice", fields};
  return spec;
}

}  // namespace brelmor::json
