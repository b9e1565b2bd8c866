// UserProfile, UserPreferences, UserRole and LoginResponse: the logged-in
// user as the remote server describes him, read from its JSON answers and
// written back to the interface in two forms (the account form, members in
// declaration order, and the value form, members sorted by name). The
// records are plain values; copies are deep.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/core/datetime.h"
#include "brelmor/core/json/read.h"
#include "brelmor/core/json/writer.h"

namespace brelmor::client::account {

// Written as "supervisor", "osc", "unit"; read also under their aliases.
enum class UserRole { supervisor, osc, unit };
enum class SpeedUnit { knots, kmh, mps };
enum class DistanceUnit { nautical_miles, kilometers, meters };
enum class CoordinateFormat { dms, dd, dm, mgrs };

struct UserPreferences {
  std::string theme;
  SpeedUnit speed_unit = SpeedUnit::knots;
  DistanceUnit distance_unit = DistanceUnit::nautical_miles;
  CoordinateFormat coordinate_format = CoordinateFormat::dms;
  std::string selected_map_base;
  bool show_trails = true;
  bool show_osm_maritime = true;
  bool show_infrastructures = true;
  std::optional<double> center_lat;
  std::optional<double> center_lon;
  std::optional<double> zoom_level;
  std::vector<std::string> active_labels;
  bool notifications_enabled = true;

  friend bool operator==(const UserPreferences&, const UserPreferences&) = default;
};

struct UserProfile {
  std::string id;
  std::string username;
  std::string display_name;
  UserRole role = UserRole::unit;
  std::optional<std::string> callsign;
  std::optional<std::string> email;
  std::optional<std::string> station_id;
  std::optional<std::string> avatar;
  UserPreferences preferences;
  DateTime created_at;
  DateTime last_active;

  friend bool operator==(const UserProfile&, const UserProfile&) = default;
};

struct LoginResponse {
  std::string token;
  UserProfile user;

  friend bool operator==(const LoginResponse&, const LoginResponse&) = default;
};

// The preferences of a profile that carries none: "flight", knots, nautical
// miles, dms, "osm", the three layers shown, centre 48.35 / -4.6, zoom 10.5,
// the labels "label", "mmsi", "speed_course", "classification", notifications on.
UserPreferences default_user_preferences();

// Names to values, or the unknown-variant error listing the accepted names.
json::ReadResult<UserRole> user_role_from_str(std::string_view name);
json::ReadResult<SpeedUnit> speed_unit_from_str(std::string_view name);
json::ReadResult<DistanceUnit> distance_unit_from_str(std::string_view name);
json::ReadResult<CoordinateFormat> coordinate_format_from_str(std::string_view name);

// Main names, as written.
std::string_view user_role_name(UserRole role);
std::string_view speed_unit_name(SpeedUnit unit);
std::string_view distance_unit_name(DistanceUnit unit);
std::string_view coordinate_format_name(CoordinateFormat format);

// One value at the reader's position; the reader is left after it.
json::ReadResult<UserProfile> deserialize_user_profile(json::TextReader& reader);
json::ReadResult<UserPreferences> deserialize_user_preferences(json::TextReader& reader);
// The whole body of a login answer: one value, then only white space.
json::ReadResult<LoginResponse> read_login_response(std::string_view body);
// The whole body of a profile answer (the avatar route).
json::ReadResult<UserProfile> read_user_profile(std::string_view body);

// The account form, appended to a compact writer.
void write_user_profile_json(json::Writer& w, const UserProfile& profile);
// The member "preferences" and its object (the writer places the comma).
void serialize_preferences_field(json::Writer& w, const UserPreferences& preferences);
// The value form as compact text: the members of the profile and of its
// preferences sorted by name.
std::string user_profile_to_json_value(const UserProfile& profile);
// A JSON array of strings, in the given order, as compact text.
std::string strings_to_json_array(const std::vector<std::string>& texts);

UserProfile clone_user_profile(const UserProfile& profile);

}  // namespace brelmor::client::account
