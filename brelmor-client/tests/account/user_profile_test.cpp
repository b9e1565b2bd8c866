/*
 * Checks how user profiles, their preferences and the login answer are read from JSON and written
 * back. Texts are put together from kPrefsMembers and profile_json, read, and then compared as a
 * record, as written text or by the exact error message. Records are read in two shapes, an object
 * with named members and an array in fixed order. Profiles are written in two as well: the account
 * form, which starts with the id, and the value form, sorted by name.
 */
#include "brelmor/client/account/user_profile.h"

#include <gtest/gtest.h>

namespace brelmor::client::account {
namespace {

// Thirteen members without their braces, so that a test can cut, replace or add one. The theme
// must stay first, because one case drops it by cutting at the first comma, and the replacements
// look for the exact spelling. All values but show_osm_maritime differ from the defaults, so
// defaults cannot pass for values that were read.
const std::string kPrefsMembers =
    R"("theme":"dark","speed_unit":"kmh","distance_unit":"meters","coordinate_format":"dm",)"
    R"("selected_map_base":"sat","show_trails":false,"show_osm_maritime":true,"show_infrastructures":false,)"
    R"("center_lat":47.0,"center_lon":-3.5,"zoom_level":11,"active_labels":["a","b"],"notifications_enabled":false)";

// The role is raw JSON and brings its own quotes, so null, a number or an object can stand there
// too. The extra text goes right after it and must begin with a comma.
std::string profile_json(const std::string& role = "\"supervisor\"", const std::string& extra = "") {
  return R"({"id":"u-1","username":"jdoe","display_name":"J. Doe","role":)" + role + extra +
         R"(,"created_at":"2026-01-02T03:04:05Z","last_active":"2026-10-04T12:00:00.250Z"})";
}

json::ReadResult<UserProfile> read_profile(const std::string& text) { return read_user_profile(text); }

std::string account_form(const UserProfile& p) {
  std::string out;
  json::Writer w(out);
  write_user_profile_json(w, p);
  return out;
}

// Takes each name through a whole profile and through user_role_from_str, which must agree. An
// alias does not survive a round trip: admin goes in, supervisor comes out.
TEST(UserRole, AliasesReadAsTheirValueAndWriteTheMainName) {
  const struct {
    const char* name;
    const char* written;
  } cases[] = {
      {"supervisor", "supervisor"}, {"admin", "supervisor"}, {"superviseur", "supervisor"},
      {"osc", "osc"},               {"coordinator", "osc"},   {"coordonnateur", "osc"},
      {"unit", "unit"},             {"user", "unit"},         {"unite", "unit"},
      {"observer", "unit"},         {"operator", "unit"},     {"observateur", "unit"},
  };
  for (const auto& c : cases) {
    auto p = read_profile(profile_json(std::string("\"") + c.name + "\""));
    ASSERT_TRUE(p) << c.name << ": " << p.error().display();
    EXPECT_EQ(user_role_name(p->role), c.written) << c.name;
    EXPECT_NE(account_form(*p).find(std::string("\"role\":\"") + c.written + "\""), std::string::npos);
    auto direct = user_role_from_str(c.name);
    ASSERT_TRUE(direct);
    EXPECT_EQ(*direct, p->role);
  }
  // The unit-variant object form reads too.
  auto object_form = read_profile(profile_json(R"({"admin":null})"));
  ASSERT_TRUE(object_form);
  EXPECT_EQ(object_form->role, UserRole::supervisor);
}

TEST(UserRole, RefusalsNameWhatWasRead) {
  // Names are listed by role and alphabetically within each role, aliases included. The match is
  // exact: a capital letter or a leading space is refused.
  const std::string role_list =
      "expected one of `admin`, `superviseur`, `supervisor`, `coordinator`, `coordonnateur`, `osc`, `observateur`, "
      "`observer`, `operator`, `unit`, `unite`, `user`";
  EXPECT_EQ(user_role_from_str("Supervisor").error().message, "unknown variant `Supervisor`, " + role_list);
  EXPECT_EQ(user_role_from_str(" unit").error().message, "unknown variant ` unit`, " + role_list);
  // In the object form the name must carry null; osc is a known name, so the complaint in the last
  // case is about the 1.
  const struct {
    std::string role;
    std::string message;
  } cases[] = {
      {"\"Supervisor\"", "unknown variant `Supervisor`, " + role_list},
      {"null", "expected value"},
      {"{}", "expected value"},
      {"3", "expected value"},
      {R"({"osc":1})", "invalid type: integer `1`, expected unit"},
  };
  for (const auto& c : cases) {
    auto p = read_profile(profile_json(c.role));
    ASSERT_FALSE(p) << c.role;
    EXPECT_EQ(p.error().message, c.message) << c.role;
    EXPECT_NE(p.error().line, 0u) << c.role;
  }
}

TEST(PreferencesEnums, OnlyMainNamesRead) {
  EXPECT_EQ(coordinate_format_from_str("ddm").error().message,
            "unknown variant `ddm`, expected one of `dms`, `dd`, `dm`, `mgrs`");
  EXPECT_EQ(*coordinate_format_from_str("dm"), CoordinateFormat::dm);
  EXPECT_EQ(speed_unit_from_str("Knots").error().message, "unknown variant `Knots`, expected one of `knots`, `kmh`, `mps`");
  EXPECT_EQ(distance_unit_from_str("nm").error().message,
            "unknown variant `nm`, expected one of `nautical_miles`, `kilometers`, `meters`");
  EXPECT_EQ(*distance_unit_from_str("kilometers"), DistanceUnit::kilometers);
  std::string prefs = kPrefsMembers;
  // Replaces the four characters of "dm" with its quotes, so that the same refusal is met deep
  // inside a profile and must keep its wording.
  prefs.replace(prefs.find("\"dm\""), 4, "\"ddm\"");
  auto p = read_profile(profile_json("\"unit\"", ",\"preferences\":{" + prefs + "}"));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "unknown variant `ddm`, expected one of `dms`, `dd`, `dm`, `mgrs`");
}

// The profile's own optional members, such as callsign, are left out when unset, whereas the
// preferences are written in full even if none were given. The fraction .250 of last_active is
// kept.
TEST(UserProfile, MissingPreferencesTakeTheDefaultsAndTheAccountFormWritesThemAll) {
  auto p = read_profile(profile_json());
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(p->preferences, default_user_preferences());
  EXPECT_EQ(account_form(*p),
            R"({"id":"u-1","username":"jdoe","display_name":"J. Doe","role":"supervisor",)"
            R"("preferences":{"theme":"flight","speed_unit":"knots","distance_unit":"nautical_miles",)"
            R"("coordinate_format":"dms","selected_map_base":"osm","show_trails":true,"show_osm_maritime":true,)"
            R"("show_infrastructures":true,"center_lat":48.35,"center_lon":-4.6,"zoom_level":10.5,)"
            R"("active_labels":["label","mmsi","speed_course","classification"],"notifications_enabled":true},)"
            R"("created_at":"2026-01-02T03:04:05Z","last_active":"2026-10-04T12:00:00.250Z"})");
}

// It takes an absent preferences member to get the defaults: null is refused, and an object must
// bring its theme. Unknown members are skipped whatever they contain, but a known one given twice
// is refused, even though its second value could be read.
TEST(UserProfile, PreferencesEdgeCases) {
  const struct {
    std::string prefs;  // the value of "preferences"
    std::string error;  // "" reads
  } cases[] = {
      {"null", "invalid type: null, expected struct UserPreferences"},
      {"\"x\"", "invalid type: string \"x\", expected struct UserPreferences"},
      {"{" + kPrefsMembers.substr(kPrefsMembers.find(',') + 1) + "}", "missing field `theme`"},
      {"{" + kPrefsMembers + "}", ""},
      {"{" + kPrefsMembers + R"(,"theme":"again"})", "duplicate field `theme`"},
      {"{" + kPrefsMembers + R"(,"unknown":[1,{"a":{}}]})", ""},
  };
  for (const auto& c : cases) {
    auto p = read_profile(profile_json("\"unit\"", ",\"preferences\":" + c.prefs));
    if (c.error.empty()) {
      EXPECT_TRUE(p) << c.prefs << ": " << p.error().display();
      continue;
    }
    ASSERT_FALSE(p) << c.prefs;
    EXPECT_EQ(p.error().message, c.error) << c.prefs;
  }
  // And the login answer around a profile that fails, fails with it.
  auto login = read_login_response(R"({"token":"t","user":)" +
                                   profile_json("\"unit\"", R"(,"preferences":null)") + "}");
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().message, "invalid type: null, expected struct UserPreferences");
}

TEST(UserProfile, OptionalNumbersAndTextsAreWrittenTheirOwnWay) {
  std::string prefs = kPrefsMembers;
  // 18 is the length of "center_lat":47.0, with its comma, and also of the center_lon member
  // below. One becomes null and the other goes away; both must read as unset.
  prefs.replace(prefs.find("\"center_lat\":47.0,"), 18, "\"center_lat\":null,");
  prefs.replace(prefs.find("\"center_lon\":-3.5,"), 18, "");
  const std::string labels = R"("active_labels":["a","b"])";
  prefs.replace(prefs.find(labels), labels.size(), R"("active_labels":[])");
  auto p = read_profile(profile_json("\"osc\"", R"(,"callsign":"","email":null,"preferences":{)" + prefs + "}"));
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_FALSE(p->preferences.center_lat);
  EXPECT_FALSE(p->preferences.center_lon);
  EXPECT_EQ(p->preferences.zoom_level, std::optional<double>(11.0));
  EXPECT_TRUE(p->preferences.active_labels.empty());
  ASSERT_TRUE(p->callsign);
  EXPECT_EQ(*p->callsign, "");
  EXPECT_FALSE(p->email);
  // Unset numbers in the preferences are written as null, but an unset email is left out
  // altogether, and an empty callsign stays an empty string. The zoom, read from 11, comes out as
  // 11.0.
  std::string out = account_form(*p);
  EXPECT_NE(out.find(R"("center_lat":null,"center_lon":null,"zoom_level":11.0,"active_labels":[])"), std::string::npos)
      << out;
  EXPECT_NE(out.find(R"("role":"osc","callsign":"","preferences")"), std::string::npos) << out;
  EXPECT_EQ(out.find("email"), std::string::npos);

  // JSON has no way to write infinity, so null takes its place.
  UserProfile odd = *p;
  odd.preferences.zoom_level = std::numeric_limits<double>::infinity();
  EXPECT_NE(account_form(odd).find(R"("zoom_level":null)"), std::string::npos);
}

// A repeated member is refused as soon as it is met, even with the same value and before missing
// members are looked for. Of several missing members the first is named: a lone username gives id.
TEST(UserProfile, ObjectFormRules) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"id":"a","id":"a"})", "duplicate field `id`"},
      {R"({"username":"x"})", "missing field `id`"},
      {R"({"id":1})", "invalid type: integer `1`, expected a string"},
      {"42", "invalid type: integer `42`, expected struct UserProfile"},
      {"", "EOF while parsing a value"},
      {profile_json("\"unit\"", R"(,"n":5,"arr":[1,[2]],"obj":{"x":{"y":null}})"), ""},
      {profile_json("\"unit\"", R"(,"callsign":5)"), "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto p = read_profile(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(p) << c.text << ": " << p.error().display();
      continue;
    }
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error().message, c.error) << c.text;
  }
}

TEST(UserProfile, ArrayFormLengths) {
  const std::string elems[] = {
      R"("u-1")", R"("jdoe")", R"("J. Doe")", R"("unit")", R"("CS")", "null", "null", R"("data:x")",
      "{" + kPrefsMembers + "}", R"("2026-01-02T03:04:05Z")", R"("2026-01-02T03:04:06Z")",
  };
  auto array_of = [&](size_t n, const std::string& tail = "") {
    std::string s = "[";
    for (size_t i = 0; i < n; ++i) s += (i ? "," : "") + elems[i];
    return s + tail + "]";
  };
  // The length in the message is the index of the first needed element that is missing. With 5
  // elements that is index 5. With 6, indexes 6 to 8, among them the photo and the preferences,
  // may be absent, so reading goes on to created_at at index 9 and the message says 9; 9 elements
  // give the same. With 10, only last_active is missing.
  const struct {
    size_t n;
    std::string tail;
    std::string error;
  } cases[] = {
      {0, "", "invalid length 0, expected struct UserProfile with 11 elements"},
      {5, "", "invalid length 5, expected struct UserProfile with 11 elements"},
      {6, "", "invalid length 9, expected struct UserProfile with 11 elements"},
      {9, "", "invalid length 9, expected struct UserProfile with 11 elements"},
      {10, "", "invalid length 10, expected struct UserProfile with 11 elements"},
      {11, "", ""},
      {11, ",", "trailing comma"},
      {11, ",1", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto p = read_profile(array_of(c.n, c.tail));
    if (c.error.empty()) {
      ASSERT_TRUE(p) << p.error().display();
      EXPECT_EQ(p->avatar, std::optional<std::string>("data:x"));
      EXPECT_EQ(p->preferences.theme, "dark");
      continue;
    }
    ASSERT_FALSE(p) << c.n << c.tail;
    EXPECT_EQ(p.error().message, c.error) << c.n << c.tail;
  }
  // The object form and the array form give the same record.
  auto from_object = read_profile(
      R"({"id":"u-1","username":"jdoe","display_name":"J. Doe","role":"unit","callsign":"CS","avatar":"data:x",)"
      R"("preferences":{)" + kPrefsMembers + R"(},"created_at":"2026-01-02T03:04:05Z","last_active":"2026-01-02T03:04:06Z"})");
  ASSERT_TRUE(from_object);
  // Would show two string elements swapped in the array form, which read without any error.
  EXPECT_EQ(*from_object, *read_profile(array_of(11)));
}

// Missing elements are not filled in here as some are in the profile array: the short text ends
// after ten, so zoom_level, the eleventh, is missing and the message says 10. A null still stands
// for an unset number, and the integer 1 reads as 1.0.
TEST(UserPreferences, ArrayFormNeedsAllThirteen) {
  std::string all = R"(["t","knots","meters","dd","osm",true,true,true,null,1,2.5,["x"],false)";
  const std::string whole = all + "]";
  json::TextReader full(whole);
  auto p = deserialize_user_preferences(full);
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_FALSE(p->center_lat);
  EXPECT_EQ(p->center_lon, std::optional<double>(1.0));
  json::TextReader short_one(R"(["t","knots","meters","dd","osm",true,true,true,null,1])");
  auto s = deserialize_user_preferences(short_one);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "invalid length 10, expected struct UserPreferences with 13 elements");
  json::TextReader null_one("null");
  EXPECT_EQ(deserialize_user_preferences(null_one).error().message,
            "invalid type: null, expected struct UserPreferences");
}

// In an object the two members may come in any order, with unknown ones between; in an array the
// token comes first. A repeated token is reported before the missing user. White space after the
// value is accepted, other text is not.
TEST(LoginResponse, ReadsTokenAndUserInAnyOrder) {
  const std::string user = profile_json("\"superviseur\"");
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"token":"abc","user":)" + user + "}", ""},
      {R"({"user":)" + user + R"(,"x":[],"token":"abc"} )" "\n", ""},
      {R"(["abc",)" + user + "]", ""},
      {"{}", "missing field `token`"},
      {R"({"user":)" + user + "}", "missing field `token`"},
      {R"({"token":"abc"})", "missing field `user`"},
      {R"({"token":"abc","token":"d"})", "duplicate field `token`"},
      {R"(["abc"])", "invalid length 1, expected struct LoginResponse with 2 elements"},
      {R"("abc")", "invalid type: string \"abc\", expected struct LoginResponse"},
      {R"({"token":"abc","user":)" + user + "} x", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto r = read_login_response(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().display();
      EXPECT_EQ(r->token, "abc");
      EXPECT_EQ(r->user.role, UserRole::supervisor);
      continue;
    }
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
}

// The reader is left just after the closing brace and what follows is the caller's to judge, so a
// profile can be read inside a larger text. By contrast, read_login_response refuses text after
// its value.
TEST(UserProfile, ReadingStopsRightAfterTheValue) {
  const std::string text = "  " + profile_json() + " ,rest";
  json::TextReader r(text);
  auto p = deserialize_user_profile(r);
  ASSERT_TRUE(p);
  r.skip_ws();
  EXPECT_EQ(r.text().substr(r.offset()), ",rest");
}

// The sorting reaches into the preferences as well, from active_labels to zoom_level. Optional
// members appear when set, so callsign is not in the expected text.
TEST(UserProfile, ValueFormSortsMembersByName) {
  auto p = read_profile(profile_json("\"unit\"", R"(,"avatar":"A","station_id":"S","email":"e@x")"));
  ASSERT_TRUE(p);
  EXPECT_EQ(user_profile_to_json_value(*p),
            R"({"avatar":"A","created_at":"2026-01-02T03:04:05Z","display_name":"J. Doe","email":"e@x","id":"u-1",)"
            R"("last_active":"2026-10-04T12:00:00.250Z","preferences":{"active_labels":["label","mmsi","speed_course",)"
            R"("classification"],"center_lat":48.35,"center_lon":-4.6,"coordinate_format":"dms",)"
            R"("distance_unit":"nautical_miles","notifications_enabled":true,"selected_map_base":"osm",)"
            R"("show_infrastructures":true,"show_osm_maritime":true,"show_trails":true,"speed_unit":"knots",)"
            R"("theme":"flight","zoom_level":10.5},"role":"unit","station_id":"S","username":"jdoe"})");
  UserProfile copy = clone_user_profile(*p);
  EXPECT_EQ(copy, *p);
  // The copy must own its labels: one more gives it five, while the original keeps four.
  copy.preferences.active_labels.push_back("x");
  EXPECT_NE(copy.preferences.active_labels.size(), p->preferences.active_labels.size());
}

// The inner quote is escaped, but slashes and é are written as they are.
TEST(StringsToJsonArray, KeepsOrderAndEscapes) {
  EXPECT_EQ(strings_to_json_array({}), "[]");
  EXPECT_EQ(strings_to_json_array({"/dev/ttyUSB0", "a\"b", "é"}), R"(["/dev/ttyUSB0","a\"b","é"])");
}

}  // namespace
}  // namespace brelmor::client::account
