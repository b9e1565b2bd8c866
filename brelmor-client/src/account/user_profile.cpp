/*
 * Converts user profiles, preferences and login answers between JSON and C++ records. Reading is
 * driven by the static field tables of the RecordReader specialisations, with the name tables at
 * the top turning enum texts into values. Writing goes through Members, which gathers a record's
 * members and then emits them in declaration order or sorted by name. The two directions are
 * separate lists, so a new member has to be added both to its field table and to its write
 * function.
 */
#include "brelmor/client/account/user_profile.h"

#include <algorithm>
#include <array>
#include <functional>

namespace brelmor::json {

// Here and in the two tables below, a name's position is the number of its enum value:
// enum_from_str casts the index to the enum and the name functions index back. Reordering a table
// without its enum would change the meaning of stored texts.
template <>
struct EnumNames<client::account::SpeedUnit> {
  static constexpr std::array<std::string_view, 3> kNames = {"knots", "kmh", "mps"};
};
template <>
struct EnumNames<client::account::DistanceUnit> {
  static constexpr std::array<std::string_view, 3> kNames = {"nautical_miles", "kilometers", "meters"};
};
template <>
struct EnumNames<client::account::CoordinateFormat> {
  static constexpr std::array<std::string_view, 4> kNames = {"dms", "dd", "dm", "mgrs"};
};

}  // namespace brelmor::json

namespace brelmor::client::account {

namespace {

using json::Field;
using json::Presence;

// The accepted role names, in the order the unknown-name error lists them
// (grouped by value, alphabetical within a group), and the value of each.
constexpr std::array<std::string_view, 12> kRoleNames = {
    "admin", "superviseur", "supervisor", "coordinator", "coordonnateur", "osc",
    "observateur", "observer", "operator", "unit", "unite", "user",
};
// Runs parallel to kRoleNames: index 0, "admin", gives supervisor; index 5, "osc", gives osc;
// index 11, "user", gives unit. A name inserted above needs its value at the same index here, and
// a value left out at the end would compile as the enum's zero value.
constexpr std::array<UserRole, 12> kRoleValues = {
    UserRole::supervisor, UserRole::supervisor, UserRole::supervisor, UserRole::osc,
    UserRole::osc,        UserRole::osc,        UserRole::unit,       UserRole::unit,
    UserRole::unit,       UserRole::unit,       UserRole::unit,       UserRole::unit,
};

// Several names share one role, so the index cannot be cast as for the unit enums and goes through
// kRoleValues instead. An unknown name returns before `p.role` is touched.
json::Status read_role(json::TextReader& r, UserProfile& p) {
  size_t i = 0;
  if (auto e = json::read_enum_index(r, kRoleNames, i); !e.ok()) return e;
  p.role = kRoleValues[i];
  return {};
}

// The same mapping for a role already held as a buffered value; both readers must accept the same
// names.
json::Status read_role_buffered(json::BufferedValue&& v, UserProfile& p) {
  size_t i = 0;
  if (auto e = json::read_enum_index(std::move(v), kRoleNames, i); !e.ok()) return e;
  p.role = kRoleValues[i];
  return {};
}

// The match is exact, letter case included. An unknown name gives an error built from the whole
// table of accepted names.
template <class E>
json::ReadResult<E> enum_from_str(std::string_view name) {
  const auto& names = json::EnumNames<E>::kNames;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<E>(i);
  return Unexpected{json::unknown_variant(name, names)};
}

// The written forms of a record: its members in declaration order, or
// sorted by name for the value form.
enum class MemberOrder { declared, by_name };

// Gathers a record's members in declaration order, then writes them as one
// object in the order asked for. The values are written from references: the
// record must outlive write().
class Members {
 public:
  Members(json::Writer& w, MemberOrder order) : w_(w), order_(order) {}

  // Nothing is written yet: the callback runs in write(), once the order is known. `name` is kept
  // as a view, so it must outlive the call too; the callers pass literals.
  void add(std::string_view name, std::function<void()> value) { list_.push_back({name, std::move(value)}); }
  // The lambda copies the view and not the characters. A temporary string passed here would be
  // gone by the time write() runs; the unit and role names passed in are views of constant text.
  void text(std::string_view name, std::string_view v) {
    add(name, [this, v] { w_.string(v); });
  }
  void flag(std::string_view name, bool v) {
    add(name, [this, v] { w_.boolean(v); });
  }
  void date(std::string_view name, DateTime v) {
    add(name, [this, v] { w_.date(v); });
  }
  // Null when absent.
  void optional_number(std::string_view name, const std::optional<double>& v) {
    // The optional itself is copied into the lambda, so unlike text() this one does not depend on
    // the record's lifetime.
    add(name, [this, v] {
      if (v) {
        w_.number(*v);
      } else {
        w_.null();
      }
    });
  }
  // Left out when absent.
  void optional_text(std::string_view name, const std::optional<std::string>& v) {
    // Absence is decided when the member is gathered: no entry is added, so the key does not
    // appear at all, where optional_number writes the key with null.
    if (v) text(name, *v);
  }

  void write() {
    // Names compare byte by byte. A profile without its optional texts comes out as created_at,
    // display_name, id, last_active, preferences, role, username.
    if (order_ == MemberOrder::by_name) {
      std::stable_sort(list_.begin(), list_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    }
    w_.begin_object();
    for (const Entry& e : list_) {
      w_.key(e.name);
      e.value();
    }
    w_.end_object();
  }

 private:
  struct Entry {
    std::string_view name;
    std::function<void()> value;
  };
  json::Writer& w_;
  MemberOrder order_;
  // The entries made by text(), flag() and the like capture `this`, so a Members object must stay
  // where it was built: a copy's entries would still write through the first object.
  std::vector<Entry> list_;
};

void write_preferences(json::Writer& w, const UserPreferences& p, MemberOrder order) {
  Members m(w, order);
  m.text("theme", p.theme);
  m.text("speed_unit", speed_unit_name(p.speed_unit));
  m.text("distance_unit", distance_unit_name(p.distance_unit));
  m.text("coordinate_format", coordinate_format_name(p.coordinate_format));
  m.text("selected_map_base", p.selected_map_base);
  m.flag("show_trails", p.show_trails);
  m.flag("show_osm_maritime", p.show_osm_maritime);
  m.flag("show_infrastructures", p.show_infrastructures);
  m.optional_number("center_lat", p.center_lat);
  m.optional_number("center_lon", p.center_lon);
  m.optional_number("zoom_level", p.zoom_level);
  // Captures by reference, which holds because m.write() runs before this function returns. An
  // empty list is written as an empty array.
  m.add("active_labels", [&] {
    w.begin_array();
    for (const auto& label : p.active_labels) w.string(label);
    w.end_array();
  });
  m.flag("notifications_enabled", p.notifications_enabled);
  m.write();
}

void write_profile(json::Writer& w, const UserProfile& p, MemberOrder order) {
  Members m(w, order);
  m.text("id", p.id);
  m.text("username", p.username);
  m.text("display_name", p.display_name);
  m.text("role", user_role_name(p.role));
  m.optional_text("callsign", p.callsign);
  m.optional_text("email", p.email);
  m.optional_text("station_id", p.station_id);
  m.optional_text("avatar", p.avatar);
  // The order is passed down, so in the value form the members of the nested preferences are
  // sorted as well.
  m.add("preferences", [&] { write_preferences(w, p.preferences, order); });
  m.date("created_at", p.created_at);
  m.date("last_active", p.last_active);
  m.write();
}

}  // namespace

}  // namespace brelmor::client::account

namespace brelmor::json {

template <>
struct RecordReader<client::account::UserPreferences> {
  // The map centre and zoom are the optional members, the same three that write_preferences can
  // write as null. The table is a local static, built on the first call and shared by later ones.
  static const RecordSpec<client::account::UserPreferences>& spec() {
    using client::account::UserPreferences;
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
struct RecordReader<client::account::UserProfile> {
  // `role` names its own two readers because of its aliases. `preferences` has a reader for each
  // input form and a third function that fills in default_user_preferences(), so a profile can do
  // without them.
  static const RecordSpec<client::account::UserProfile>& spec() {
    using client::account::UserProfile;
    static const Field<UserProfile> fields[] = {
        BRELMOR_JSON_FIELD(UserProfile, id, Presence::required, false),
        BRELMOR_JSON_FIELD(UserProfile, username, Presence::required, false),
        BRELMOR_JSON_FIELD(UserProfile, display_name, Presence::required, false),
        Field<UserProfile>{"role", Presence::required, false, client::account::read_role,
                           client::account::read_role_buffered, nullptr},
        BRELMOR_JSON_FIELD(UserProfile, callsign, Presence::optional, false),
        BRELMOR_JSON_FIELD(UserProfile, email, Presence::optional, false),
        BRELMOR_JSON_FIELD(UserProfile, station_id, Presence::optional, true),
        BRELMOR_JSON_FIELD(UserProfile, avatar, Presence::optional, true),
        Field<UserProfile>{"preferences", Presence::defaulted, true,
                           [](TextReader& r, UserProfile& p) { return read_value(r, p.preferences); },
                           [](BufferedValue&& v, UserProfile& p) { return read_value(std::move(v), p.preferences); },
                           [](UserProfile& p) { p.preferences = client::account::default_user_preferences(); }},
        BRELMOR_JSON_FIELD(UserProfile, created_at, Presence::required, false),
        BRELMOR_JSON_FIELD(UserProfile, last_active, Presence::required, false),
    };
    static const RecordSpec<UserProfile> s{"UserProfile", fields};
    return s;
  }
};

template <>
struct RecordReader<client::account::LoginResponse> {
  // Both members are required, and `user` is itself a profile, so it is read by the UserProfile
  // rules above.
  static const RecordSpec<client::account::LoginResponse>& spec() {
    using client::account::LoginResponse;
    static const Field<LoginResponse> fields[] = {
        BRELMOR_JSON_FIELD(LoginResponse, token, Presence::required, false),
        BRELMOR_JSON_FIELD(LoginResponse, user, Presence::required, false),
    };
    static const RecordSpec<LoginResponse> s{"LoginResponse", fields};
    return s;
  }
};

}  // namespace brelmor::json

namespace brelmor::client::account {

// Sets the centre and zoom although they are optional, so the defaults are written without any
// null.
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

// Takes the aliases too, so reading and writing are not symmetrical: "admin" is read as supervisor
// and written back as "supervisor".
json::ReadResult<UserRole> user_role_from_str(std::string_view name) {
  for (size_t i = 0; i < kRoleNames.size(); ++i)
    if (kRoleNames[i] == name) return kRoleValues[i];
  return Unexpected{json::unknown_variant(name, kRoleNames)};
}
json::ReadResult<SpeedUnit> speed_unit_from_str(std::string_view name) { return enum_from_str<SpeedUnit>(name); }
json::ReadResult<DistanceUnit> distance_unit_from_str(std::string_view name) {
  return enum_from_str<DistanceUnit>(name);
}
json::ReadResult<CoordinateFormat> coordinate_format_from_str(std::string_view name) {
  return enum_from_str<CoordinateFormat>(name);
}

// `unit` leaves the switch and shares the final return, which also covers a value outside the
// enum.
std::string_view user_role_name(UserRole role) {
  switch (role) {
    case UserRole::supervisor: return "supervisor";
    case UserRole::osc: return "osc";
    case UserRole::unit: break;
  }
  return "unit";
}
// This and the next two functions index without a range check: the argument must be one of the
// declared values.
std::string_view speed_unit_name(SpeedUnit unit) {
  return json::EnumNames<SpeedUnit>::kNames[static_cast<size_t>(unit)];
}
std::string_view distance_unit_name(DistanceUnit unit) {
  return json::EnumNames<DistanceUnit>::kNames[static_cast<size_t>(unit)];
}
std::string_view coordinate_format_name(CoordinateFormat format) {
  return json::EnumNames<CoordinateFormat>::kNames[static_cast<size_t>(format)];
}

// For a caller that already holds a reader. On error the partly filled profile is dropped and only
// the error is returned.
json::ReadResult<UserProfile> deserialize_user_profile(json::TextReader& reader) {
  UserProfile p;
  if (auto e = json::read_value(reader, p); !e.ok()) return Unexpected{std::move(e).error()};
  return p;
}

json::ReadResult<UserPreferences> deserialize_user_preferences(json::TextReader& reader) {
  UserPreferences p;
  if (auto e = json::read_value(reader, p); !e.ok()) return Unexpected{std::move(e).error()};
  return p;
}

json::ReadResult<LoginResponse> read_login_response(std::string_view body) {
  return json::read_json<LoginResponse>(body);
}

json::ReadResult<UserProfile> read_user_profile(std::string_view body) { return json::read_json<UserProfile>(body); }

// Writes a key and its value with no object around them, so the caller must have an object open on
// `w`.
void serialize_preferences_field(json::Writer& w, const UserPreferences& preferences) {
  w.key("preferences");
  write_preferences(w, preferences, MemberOrder::declared);
}

// account_profile answers with this declared order, while upload_avatar uses the sorted form
// below: the same profile has its members in a different order on each route.
void write_user_profile_json(json::Writer& w, const UserProfile& p) { write_profile(w, p, MemberOrder::declared); }

std::string user_profile_to_json_value(const UserProfile& p) {
  std::string out;
  json::Writer w(out);
  write_profile(w, p, MemberOrder::by_name);
  return out;
}

// An empty list gives "[]".
std::string strings_to_json_array(const std::vector<std::string>& texts) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const auto& t : texts) w.string(t);
  w.end_array();
  return out;
}

// A plain copy under a name, which account_profile uses to take the profile out of the account
// state before writing it.
UserProfile clone_user_profile(const UserProfile& profile) { return profile; }

}  // namespace brelmor::client::account
