#include "brelmor/client/account/user_profile.h"

#include <array>

namespace brelmor::json {

template <>
struct EnumNames<client::SpeedUnit> {
  static constexpr std::array<std::string_view, 3> names = {"knots", "kmh", "mps"};
};
template <>
struct EnumNames<client::DistanceUnit> {
  static constexpr std::array<std::string_view, 3> names = {"nautical_miles", "kilometers", "meters"};
};
template <>
struct EnumNames<client::CoordinateFormat> {
  static constexpr std::array<std::string_view, 4> names = {"dms", "dd", "dm", "mgrs"};
};

}  // namespace brelmor::json

namespace brelmor::client {

namespace {

using json::Field;
using json::Presence;

// The accepted role names, in the order the unknown-name error lists them
// (grouped by value, alphabetical within a group), and the value of each.
constexpr std::array<std::string_view, 12> role_names = {
    "admin", "superviseur", "supervisor", "coordinator", "coordonnateur", "osc",
    "observateur", "observer", "operator", "unit", "unite", "user",
};
constexpr std::array<UserRole, 12> role_values = {
    UserRole::supervisor, UserRole::supervisor, UserRole::supervisor, UserRole::osc,
    UserRole::osc,        UserRole::osc,        UserRole::unit,       UserRole::unit,
    UserRole::unit,       UserRole::unit,       UserRole::unit,       UserRole::unit,
};

json::Status read_role(json::TextReader& r, UserProfile& p) {
  size_t i = 0;
  if (auto e = json::read_enum_index(r, role_names, i)) return e;
  p.role = role_values[i];
  return std::nullopt;
}

json::Status read_role_buffered(json::BufferedValue&& v, UserProfile& p) {
  size_t i = 0;
  if (auto e = json::read_enum_index(std::move(v), role_names, i)) return e;
  p.role = role_values[i];
  return std::nullopt;
}

template <class E>
json::ReadResult<E> enum_from_str(std::string_view name) {
  const auto& names = json::EnumNames<E>::names;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<E>(i);
  return Unexpected{json::unknown_variant(name, names)};
}

void write_preferences_object(json::Writer& w, const UserPreferences& p) {
  auto optional_number = [&](const std::optional<double>& v) {
    if (v) {
      w.number(*v);
    } else {
      w.null();
    }
  };
  w.begin_object();
  w.key("theme");
  w.string(p.theme);
  w.key("speed_unit");
  w.string(speed_unit_name(p.speed_unit));
  w.key("distance_unit");
  w.string(distance_unit_name(p.distance_unit));
  w.key("coordinate_format");
  w.string(coordinate_format_name(p.coordinate_format));
  w.key("selected_map_base");
  w.string(p.selected_map_base);
  w.key("show_trails");
  w.boolean(p.show_trails);
  w.key("show_osm_maritime");
  w.boolean(p.show_osm_maritime);
  w.key("show_infrastructures");
  w.boolean(p.show_infrastructures);
  w.key("center_lat");
  optional_number(p.center_lat);
  w.key("center_lon");
  optional_number(p.center_lon);
  w.key("zoom_level");
  optional_number(p.zoom_level);
  w.key("active_labels");
  w.begin_array();
  for (const auto& label : p.active_labels) w.string(label);
  w.end_array();
  w.key("notifications_enabled");
  w.boolean(p.notifications_enabled);
  w.end_object();
}

// The same members sorted by name, for the value form.
void write_preferences_sorted(json::Writer& w, const UserPreferences& p) {
  auto optional_number = [&](const std::optional<double>& v) {
    if (v) {
      w.number(*v);
    } else {
      w.null();
    }
  };
  w.begin_object();
  w.key("active_labels");
  w.begin_array();
  for (const auto& label : p.active_labels) w.string(label);
  w.end_array();
  w.key("center_lat");
  optional_number(p.center_lat);
  w.key("center_lon");
  optional_number(p.center_lon);
  w.key("coordinate_format");
  w.string(coordinate_format_name(p.coordinate_format));
  w.key("distance_unit");
  w.string(distance_unit_name(p.distance_unit));
  w.key("notifications_enabled");
  w.boolean(p.notifications_enabled);
  w.key("selected_map_base");
  w.string(p.selected_map_base);
  w.key("show_infrastructures");
  w.boolean(p.show_infrastructures);
  w.key("show_osm_maritime");
  w.boolean(p.show_osm_maritime);
  w.key("show_trails");
  w.boolean(p.show_trails);
  w.key("speed_unit");
  w.string(speed_unit_name(p.speed_unit));
  w.key("theme");
  w.string(p.theme);
  w.key("zoom_level");
  optional_number(p.zoom_level);
  w.end_object();
}

void optional_member(json::Writer& w, std::string_view name, const std::optional<std::string>& value) {
  if (!value) return;
  w.key(name);
  w.string(*value);
}

}  // namespace

}  // namespace brelmor::client

namespace brelmor::json {

template <>
struct RecordReader<client::UserPreferences> {
  static const RecordSpec<client::UserPreferences>& spec() {
    using client::UserPreferences;
    static const Field<UserPreferences> fields[] = {
        BRELMOR_JSON_FIELD(UserPreferences, theme, Presence::required, false),
        BRELMOR_JSON_FIELD(UserPreferences, speed_unit, Presence::required, false),
        BRELMOR_JSON_FIELD(UserPreferences, distance_unit, Presence::required, false),
        BRELMOR_JSON_FIELD(UserPreferences, coordinate_format, Presence::required, false),
        BRELMOR_JSON_FIELD(UserPreferences, selected_map_base, Presence::required, false),
        BRELMOR_JSON_FIELD(UserPreferences, show_trails, Presence::required, false),
        BRELMOR_JSON_FIELD(UserPreferences, show_osm_maritime, Presence::required, false),
        BRELMOR_JSON_FIELD(UserPreferences, show_infrastructures, Presence::required, false),
        BRELMOR_JSON_FIELD(UserPreferences, center_lat, Presence::optional, false),
        BRELMOR_JSON_FIELD(UserPreferences, center_lon, Presence::optional, false),
        BRELMOR_JSON_FIELD(UserPreferences, zoom_level, Presence::optional, false),
        BRELMOR_JSON_FIELD(UserPreferences, active_labels, Presence::required, false),
        BRELMOR_JSON_FIELD(UserPreferences, notifications_enabled, Presence::required, false),
    };
    static const RecordSpec<UserPreferences> s{"UserPreferences", fields};
    return s;
  }
};

template <>
struct RecordReader<client::UserProfile> {
  static const RecordSpec<client::UserProfile>& spec() {
    using client::UserProfile;
    static const Field<UserProfile> fields[] = {
        BRELMOR_JSON_FIELD(UserProfile, id, Presence::required, false),
        BRELMOR_JSON_FIELD(UserProfile, username, Presence::required, false),
        BRELMOR_JSON_FIELD(UserProfile, display_name, Presence::required, false),
        Field<UserProfile>{"role", Presence::required, false, client::read_role, client::read_role_buffered, nullptr},
        BRELMOR_JSON_FIELD(UserProfile, callsign, Presence::optional, false),
        BRELMOR_JSON_FIELD(UserProfile, email, Presence::optional, false),
        BRELMOR_JSON_FIELD(UserProfile, station_id, Presence::optional, true),
        BRELMOR_JSON_FIELD(UserProfile, avatar, Presence::optional, true),
        Field<UserProfile>{"preferences", Presence::defaulted, true,
                           [](TextReader& r, UserProfile& p) { return read_value(r, p.preferences); },
                           [](BufferedValue&& v, UserProfile& p) { return read_value(std::move(v), p.preferences); },
                           [](UserProfile& p) { p.preferences = client::default_user_preferences(); }},
        BRELMOR_JSON_FIELD(UserProfile, created_at, Presence::required, false),
        BRELMOR_JSON_FIELD(UserProfile, last_active, Presence::required, false),
    };
    static const RecordSpec<UserProfile> s{"UserProfile", fields};
    return s;
  }
};

template <>
struct RecordReader<client::LoginResponse> {
  static const RecordSpec<client::LoginResponse>& spec() {
    using client::LoginResponse;
    static const Field<LoginResponse> fields[] = {
        BRELMOR_JSON_FIELD(LoginResponse, token, Presence::required, false),
        BRELMOR_JSON_FIELD(LoginResponse, user, Presence::required, false),
    };
    static const RecordSpec<LoginResponse> s{"LoginResponse", fields};
    return s;
  }
};

}  // namespace brelmor::json

namespace brelmor::client {

UserPreferences default_user_preferences() {
  UserPreferences p;
  p.theme = "flight";
  p.speed_unit = SpeedUnit::knots;
  p.distance_unit = DistanceUnit::nautical_miles;
  p.coordinate_format = CoordinateFormat::dms;
  p.selected_map_base = "osm";
  p.show_trails = true;
  p.show_osm_maritime = true;
  p.show_infrastructures = true;
  p.center_lat = 48.35;
  p.center_lon = -4.6;
  p.zoom_level = 10.5;
  p.active_labels = {"label", "mmsi", "speed_course", "classification"};
  p.notifications_enabled = true;
  return p;
}

json::ReadResult<UserRole> user_role_from_str(std::string_view name) {
  for (size_t i = 0; i < role_names.size(); ++i)
    if (role_names[i] == name) return role_values[i];
  return Unexpected{json::unknown_variant(name, role_names)};
}
json::ReadResult<SpeedUnit> speed_unit_from_str(std::string_view name) { return enum_from_str<SpeedUnit>(name); }
json::ReadResult<DistanceUnit> distance_unit_from_str(std::string_view name) {
  return enum_from_str<DistanceUnit>(name);
}
json::ReadResult<CoordinateFormat> coordinate_format_from_str(std::string_view name) {
  return enum_from_str<CoordinateFormat>(name);
}

std::string_view user_role_name(UserRole role) {
  switch (role) {
    case UserRole::supervisor: return "supervisor";
    case UserRole::osc: return "osc";
    case UserRole::unit: break;
  }
  return "unit";
}
std::string_view speed_unit_name(SpeedUnit unit) {
  return json::EnumNames<SpeedUnit>::names[static_cast<size_t>(unit)];
}
std::string_view distance_unit_name(DistanceUnit unit) {
  return json::EnumNames<DistanceUnit>::names[static_cast<size_t>(unit)];
}
std::string_view coordinate_format_name(CoordinateFormat format) {
  return json::EnumNames<CoordinateFormat>::names[static_cast<size_t>(format)];
}

json::ReadResult<UserProfile> deserialize_user_profile(json::TextReader& reader) {
  UserProfile p;
  if (auto e = json::read_value(reader, p)) return Unexpected{std::move(*e)};
  return p;
}

json::ReadResult<UserPreferences> deserialize_user_preferences(json::TextReader& reader) {
  UserPreferences p;
  if (auto e = json::read_value(reader, p)) return Unexpected{std::move(*e)};
  return p;
}

json::ReadResult<LoginResponse> read_login_response(std::string_view body) {
  return json::read_json<LoginResponse>(body);
}

json::ReadResult<UserProfile> read_user_profile(std::string_view body) { return json::read_json<UserProfile>(body); }

void serialize_preferences_field(json::Writer& w, const UserPreferences& preferences) {
  w.key("preferences");
  write_preferences_object(w, preferences);
}

void write_user_profile_json(json::Writer& w, const UserProfile& p) {
  w.begin_object();
  w.key("id");
  w.string(p.id);
  w.key("username");
  w.string(p.username);
  w.key("display_name");
  w.string(p.display_name);
  w.key("role");
  w.string(user_role_name(p.role));
  optional_member(w, "callsign", p.callsign);
  optional_member(w, "email", p.email);
  optional_member(w, "station_id", p.station_id);
  optional_member(w, "avatar", p.avatar);
  serialize_preferences_field(w, p.preferences);
  w.key("created_at");
  w.date(p.created_at);
  w.key("last_active");
  w.date(p.last_active);
  w.end_object();
}

std::string user_profile_to_json_value(const UserProfile& p) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  optional_member(w, "avatar", p.avatar);
  optional_member(w, "callsign", p.callsign);
  w.key("created_at");
  w.date(p.created_at);
  w.key("display_name");
  w.string(p.display_name);
  optional_member(w, "email", p.email);
  w.key("id");
  w.string(p.id);
  w.key("last_active");
  w.date(p.last_active);
  w.key("preferences");
  write_preferences_sorted(w, p.preferences);
  w.key("role");
  w.string(user_role_name(p.role));
  optional_member(w, "station_id", p.station_id);
  w.key("username");
  w.string(p.username);
  w.end_object();
  return out;
}

std::string strings_to_json_array(const std::vector<std::string>& texts) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const auto& t : texts) w.string(t);
  w.end_array();
  return out;
}

UserProfile clone_user_profile(const UserProfile& profile) { return profile; }

}  // namespace brelmor::client
