/*
 * Checks the life of a client device record: reading it from JSON, writing it back, cloning it and
 * storing it in a map. The read tests run case tables through a text reader and a buffered reader,
 * which must agree on the value but may word a fault differently. Request bodies have their own
 * entry points, which also report the path to the fault. bare_device and full_device are the two
 * reference values that the JSON samples, the writer tests and the map tests are compared with.
 */
#include "brelmor/core/mission/client_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mission/both_paths.h"

namespace brelmor::mission {
namespace {

using testing::Case;
using testing::expect_both_paths;
using testing::utc;
using model::Position;

// Tail shared by the unknown status messages; the names must stand in this order, as the messages
// are compared in full.
const std::string kStatusNames = "expected one of `online`, `degraded`, `offline`";

// Sets the required members and leaves battery, position and address unset, so it equals a
// document where those three are absent or null.
ClientDevice bare_device() {
  ClientDevice d;
  d.id = "U1";
  d.callsign = "ALPHA";
  d.status = DeviceStatus::online;
  d.gps_fix = true;
  d.ais_active = false;
  d.last_seen = utc(2026, 3, 1, 7, 0, 0);
  return d;
}

ClientDevice full_device() {
  ClientDevice d = bare_device();
  d.status = DeviceStatus::degraded;
  // Above 100 on purpose: the reader limits this member by the range of its type, not by what a
  // percentage can be.
  d.battery_percent = 150;
  Position p;
  p.latitude = 48.38;
  p.longitude = -4.49;
  p.speed_knots = 12.5;
  p.timestamp = utc(2026, 3, 1, 6, 59, 30);
  d.last_position = p;
  d.ip_address = "10.0.0.7";
  return d;
}

// The bare device's object with `member_json` added after its members.
std::string with(const std::string& member_json) {
  // The fixed part ends in a comma, so member_json must hold at least one member and no leading
  // comma. Naming a member that is already here produces a duplicate, which some cases rely on.
  return R"({"id":"U1","callsign":"ALPHA","status":"online","gps_fix":true,"ais_active":false,)"
         R"("last_seen":"2026-03-01T08:00:00+01:00",)" +
         member_json + "}";
}

// The time 08:00 at +01:00 is the 07:00 UTC of bare_device, so a match needs the offset to be
// applied.
const char* kBare =
    R"({"id":"U1","callsign":"ALPHA","status":"online","gps_fix":true,"ais_active":false,"last_seen":"2026-03-01T08:00:00+01:00"})";

TEST(ClientDeviceRead, ObjectAndArrayForms) {
  ClientDevice degraded = bare_device();
  degraded.status = DeviceStatus::degraded;
  // Objects may give members in another order and leave out the optional ones, but an array needs
  // nine places: eight elements fail although the missing ip_address could be null. Unknown
  // members are skipped whole, and repeating one, as with colour, is no duplicate fault. In the
  // position array speed_knots is the fourth element and the time the last. With ten elements the
  // text reader stops at the surplus one, while the buffered reader reports the total.
  std::vector<Case<ClientDevice>> cases = {
      {"only the required members", kBare, bare_device()},
      {"every member",
       R"({"id":"U1","callsign":"ALPHA","status":"degraded","battery_percent":150,"gps_fix":true,"ais_active":false,)"
       R"("last_position":{"latitude":48.38,"longitude":-4.49,"speed_knots":12.5,"timestamp":"2026-03-01T06:59:30Z"},)"
       R"("last_seen":"2026-03-01T07:00:00Z","ip_address":"10.0.0.7"})",
       full_device()},
      {"members in another order",
       R"({"last_seen":"2026-03-01T07:00:00Z","ais_active":false,"gps_fix":true,"status":"online","callsign":"ALPHA","id":"U1"})",
       bare_device()},
      {"null optional members read as absent",
       with(R"("battery_percent":null,"last_position":null,"ip_address":null)"), bare_device()},
      {"unknown members of any shape are skipped",
       with(R"("colour":{"a":[1,{"b":null}]},"colour":[[]],"extra":"x")"), bare_device()},
      {"status in its one-member object form",
       R"({"id":"U1","callsign":"ALPHA","status":{"degraded":null},"gps_fix":true,"ais_active":false,)"
       R"("last_seen":"2026-03-01T07:00:00Z"})",
       degraded},
      {"nine elements", R"(["U1","ALPHA","online",null,true,false,null,"2026-03-01T07:00:00Z",null])",
       bare_device()},
      {"nine elements, every value",
       R"(["U1","ALPHA","degraded",150,true,false,[48.38,-4.49,null,12.5,null,null,"2026-03-01T06:59:30Z"],)"
       R"("2026-03-01T07:00:00Z","10.0.0.7"])",
       full_device()},
      {"eight elements", R"(["U1","ALPHA","online",null,true,false,null,"2026-03-01T07:00:00Z"])", std::nullopt,
       "invalid length 8, expected struct ClientDevice with 9 elements"},
      {"three elements", R"(["U1","ALPHA","online"])", std::nullopt,
       "invalid length 3, expected struct ClientDevice with 9 elements"},
      {"empty array", "[]", std::nullopt, "invalid length 0, expected struct ClientDevice with 9 elements"},
      {"ten elements", R"(["U1","ALPHA","online",null,true,false,null,"2026-03-01T07:00:00Z",null,1])",
       std::nullopt, "trailing characters", "invalid length 10, expected 9 elements in sequence"},
      {"comma before the closing bracket",
       R"(["U1","ALPHA","online",null,true,false,null,"2026-03-01T07:00:00Z",null,])", std::nullopt,
       "trailing comma"},
      {"a string in place of the record", R"("U1")", std::nullopt,
       R"(invalid type: string "U1", expected struct ClientDevice)"},
      {"null in place of the record", "null", std::nullopt, "invalid type: null, expected struct ClientDevice"},
      {"a number in place of the record", "7", std::nullopt,
       "invalid type: integer `7`, expected struct ClientDevice"},
      {"empty text", "", std::nullopt, "EOF while parsing a value"},
      {"cut short", R"({"id":"U1")", std::nullopt, "EOF while parsing an object"},
  };
  expect_both_paths(cases, testing::generic_readers<ClientDevice>());
}

TEST(ClientDeviceRead, MissingAndRepeatedMembers) {
  // A repeat is reported as soon as its name is met, so the second id fails as a duplicate before
  // its value 5 can fail as a wrong type. Having been seen is tracked apart from the value:
  // ip_address given as null and then set is still a duplicate. Missing members are looked for
  // after the object has been read, in declaration order, so status is named before last_seen.
  // `ID` is an unknown name and neither repeats nor replaces `id`.
  std::vector<Case<ClientDevice>> cases = {
      {"empty object", "{}", std::nullopt, "missing field `id`"},
      {"several missing: the first in declaration order",
       R"({"id":"U1","callsign":"ALPHA","gps_fix":true,"ais_active":false})", std::nullopt,
       "missing field `status`"},
      {"last_seen missing", R"({"id":"U1","callsign":"ALPHA","status":"online","gps_fix":true,"ais_active":false})",
       std::nullopt, "missing field `last_seen`"},
      {"gps_fix missing", R"({"id":"U1","callsign":"ALPHA","status":"online","ais_active":false,"last_seen":"2026-03-01T07:00:00Z"})",
       std::nullopt, "missing field `gps_fix`"},
      {"id twice with equal values", R"({"id":"U1","id":"U1"})", std::nullopt, "duplicate field `id`"},
      {"repeat found before its value is read", R"({"id":"U1","id":5})", std::nullopt, "duplicate field `id`"},
      {"optional member first null then set", with(R"("ip_address":null,"ip_address":"10.0.0.1")"), std::nullopt,
       "duplicate field `ip_address`"},
      {"case counts in names", with(R"("ID":"U2","Status":"offline")"), bare_device()},
      {"name differing by case does not stand for the member",
       R"({"ID":"U1","callsign":"ALPHA","status":"online","gps_fix":true,"ais_active":false,"last_seen":"2026-03-01T07:00:00Z"})",
       std::nullopt, "missing field `id`"},
  };
  expect_both_paths(cases, testing::generic_readers<ClientDevice>());
}

TEST(ClientDeviceRead, MemberValues) {
  ClientDevice battery_255 = bare_device();
  battery_255.battery_percent = 255;
  ClientDevice battery_0 = bare_device();
  battery_0.battery_percent = 0;
  ClientDevice any_address = bare_device();
  any_address.ip_address = "not an address";
  // The battery must be an integer literal from 0 to 255. Both 87.0 and 8.7e1 fail even though
  // they equal a whole number, and both are quoted as 87.0 in the message. A bad value ends the
  // read at once, which is why documents holding a single wrong member report that member and not
  // the absent id. Dates need an offset and must exist in the calendar, so 30 February is out of
  // range. The address is kept as plain text.
  std::vector<Case<ClientDevice>> cases = {
      {"battery 255 is taken as it comes", with(R"("battery_percent":255)"), battery_255},
      {"battery 0", with(R"("battery_percent":0)"), battery_0},
      {"battery 256", with(R"("battery_percent":256)"), std::nullopt,
       "invalid value: integer `256`, expected u8"},
      {"battery -1", with(R"("battery_percent":-1)"), std::nullopt, "invalid value: integer `-1`, expected u8"},
      {"battery with a fraction", with(R"("battery_percent":87.0)"), std::nullopt,
       "invalid type: floating point `87.0`, expected u8"},
      {"battery with an exponent", with(R"("battery_percent":8.7e1)"), std::nullopt,
       "invalid type: floating point `87.0`, expected u8"},
      {"battery as a string", with(R"("battery_percent":"87")"), std::nullopt,
       R"(invalid type: string "87", expected u8)"},
      {"status given twice", with(R"("status":"offline")"), std::nullopt, "duplicate field `status`"},
      {"address form is not checked", with(R"("ip_address":"not an address")"), any_address},
      {"address as a number", with(R"("ip_address":10)"), std::nullopt,
       "invalid type: integer `10`, expected a string"},
      {"gps_fix as a string", R"({"gps_fix":"true"})", std::nullopt,
       R"(invalid type: string "true", expected a boolean)"},
      {"id null", R"({"id":null})", std::nullopt, "invalid type: null, expected a string"},
      {"date without offset", R"({"last_seen":"2026-03-01T08:00:00"})", std::nullopt, "premature end of input"},
      {"date as a number", R"({"last_seen":5})", std::nullopt,
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {"day the month lacks", R"({"last_seen":"2026-02-30T12:00:00Z"})", std::nullopt, "input is out of range"},
      {"position without its time", with(R"("last_position":{"latitude":1,"longitude":2})"), std::nullopt,
       "missing field `timestamp`"},
      {"position as a string", with(R"("last_position":"here")"), std::nullopt,
       R"(invalid type: string "here", expected struct Position)"},
  };
  expect_both_paths(cases, testing::generic_readers<ClientDevice>());
}

TEST(ClientDeviceRead, StatusNames) {
  // v is inserted as raw JSON, so a status name must bring its own quotes.
  auto status_doc = [](const std::string& v) {
    return R"({"id":"U1","callsign":"ALPHA","status":)" + v +
           R"(,"gps_fix":true,"ais_active":false,"last_seen":"2026-03-01T07:00:00Z"})";
  };
  ClientDevice offline = bare_device();
  offline.status = DeviceStatus::offline;
  // A status is either a name or an object with that name as its one key and null as its value.
  // For other shapes the text reader answers with a plain `expected value`, while the buffered
  // reader can say what it found. Names must match in case.
  std::vector<Case<ClientDevice>> cases = {
      {"offline", status_doc(R"("offline")"), offline},
      {"one-member object", status_doc(R"({"offline":null})"), offline},
      {"capitals", status_doc(R"("ONLINE")"), std::nullopt, "unknown variant `ONLINE`, " + kStatusNames},
      {"capital first letter", status_doc(R"("Online")"), std::nullopt, "unknown variant `Online`, " + kStatusNames},
      {"object naming an unknown status", status_doc(R"({"lost":null})"), std::nullopt,
       "unknown variant `lost`, " + kStatusNames},
      {"object whose value is not null", status_doc(R"({"online":1})"), std::nullopt,
       "invalid type: integer `1`, expected unit"},
      {"number", status_doc("2"), std::nullopt, "expected value",
       "invalid type: integer `2`, expected string or map"},
      {"null", status_doc("null"), std::nullopt, "expected value",
       "invalid type: null, expected string or map"},
      {"array", status_doc(R"(["online"])"), std::nullopt, "expected value",
       "invalid type: sequence, expected string or map"},
      {"empty object", status_doc("{}"), std::nullopt, "expected value",
       "invalid value: map, expected map with a single key"},
      {"object of two members", status_doc(R"({"online":null,"offline":null})"), std::nullopt, "expected value",
       "invalid value: map, expected map with a single key"},
  };
  expect_both_paths(cases, testing::generic_readers<ClientDevice>());
}

TEST(ClientDeviceRead, StatusObjectWithEmptyObjectValueIsBufferedOnly) {
  // The two readers disagree on this input: an empty object in place of null is refused from text
  // but accepted from buffered content. A shared case holds one expected outcome for both, so this
  // input is tested apart from the tables.
  json::TextReader r(R"({"degraded":{}})");
  auto text = read_device_status_stream(r);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message, "invalid type: map, expected unit");

  auto value = json::parse_buffered(R"({"degraded":{}})");
  ASSERT_TRUE(value.has_value());
  // The parsed value is handed over by move and is not used again.
  auto buffered = read_device_status_content(std::move(*value));
  ASSERT_TRUE(buffered.has_value()) << buffered.error().display();
  EXPECT_EQ(*buffered, DeviceStatus::degraded);
}

TEST(ClientDeviceRead, StatusFromARequestBody) {
  // One path vector serves the three calls, as this test checks values and messages but not the
  // path. Blanks around the value are accepted; the x after the third one is not, even though the
  // status before it is valid.
  std::vector<json::PathStep> path;
  auto ok = read_device_status_body(R"( "offline" )", path);
  ASSERT_TRUE(ok.has_value()) << ok.error().display();
  EXPECT_EQ(*ok, DeviceStatus::offline);
  auto bad = read_device_status_body(R"("Offline")", path);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "unknown variant `Offline`, " + kStatusNames);
  auto trailing = read_device_status_body(R"("online" x)", path);
  ASSERT_FALSE(trailing.has_value());
  EXPECT_EQ(trailing.error().message, "trailing characters");
}

TEST(ClientDeviceList, ReadsInOrderAndFailsWhole) {
  ClientDevice second = bare_device();
  second.id = "U2";
  second.callsign = "BRAVO";
  const std::string second_json =
      R"(["U2","BRAVO","online",null,true,false,null,"2026-03-01T07:00:00Z",null])";
  using List = std::vector<ClientDevice>;
  // The list keeps order and repeated ids; merging by id happens in the map. In the last case
  // {"id":"U2"} lacks callsign and {} lacks id, so the message about callsign shows that reading
  // stopped at the first bad element and that the good device before it was not returned.
  std::vector<Case<List>> cases = {
      {"empty array", "[]", List{}},
      {"two devices, object then array form", std::string("[") + kBare + "," + second_json + "]",
       List{bare_device(), second}},
      {"same id twice keeps both in the list", std::string("[") + kBare + "," + kBare + "]",
       List{bare_device(), bare_device()}},
      {"an object in place of the list", kBare, std::nullopt, "invalid type: map, expected a sequence"},
      {"null in place of the list", "null", std::nullopt, "invalid type: null, expected a sequence"},
      {"a string element", std::string("[") + kBare + R"(,"U2"])", std::nullopt,
       R"(invalid type: string "U2", expected struct ClientDevice)"},
      {"the first bad element fails the list", std::string("[") + kBare + R"(,{"id":"U2"},{}])", std::nullopt,
       "missing field `callsign`"},
  };
  expect_both_paths(cases, testing::Readers<List>{deserialize_client_device_list_stream,
                                                  deserialize_client_device_list_content});
}

TEST(ClientDeviceBody, ReadsAndLocatesTheFault) {
  std::vector<json::PathStep> path;
  auto ok = deserialize_client_device_body(kBare, path);
  ASSERT_TRUE(ok.has_value()) << ok.error().display();
  EXPECT_EQ(*ok, bare_device());

  struct Fault {
    std::string body;
    std::string message;
    // Rendered path of the member at fault. When it is empty the loop below leaves the path
    // unchecked, as for faults that concern the record itself.
    std::string path;
    json::ErrorCategory category;
  };
  // Well-formed JSON with unsuitable content counts as data, while text that ends too early counts
  // as syntax: {"id":"U1"} lacks a member, but without its closing brace it is cut short. The path
  // goes into nested records, as in last_position.latitude.
  const Fault faults[] = {
      {with(R"("battery_percent":300)"), "invalid value: integer `300`, expected u8", "battery_percent",
       json::ErrorCategory::data},
      {with(R"("last_position":{"latitude":"48","longitude":2,"timestamp":"2026-03-01T07:00:00Z"})"),
       R"(invalid type: string "48", expected f64)", "last_position.latitude", json::ErrorCategory::data},
      {R"({"id":"U1"})", "missing field `callsign`", "", json::ErrorCategory::data},
      {R"({"id":"U1")", "EOF while parsing an object", "", json::ErrorCategory::syntax},
      {with(R"("gps_fix":true)"), "duplicate field `gps_fix`", "", json::ErrorCategory::data},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.body);
    // Drops the steps left by the previous body, so that the rendered path belongs to this one.
    path.clear();
    auto got = deserialize_client_device_body(f.body, path);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, f.message);
    EXPECT_EQ(got.error().category, f.category);
    if (!f.path.empty()) {
      EXPECT_EQ(json::render_path(path), f.path);
    }
  }
}

TEST(ClientDeviceWrite, EveryMemberAlwaysWritten) {
  std::string out;
  write_client_device_json(out, bare_device());
  // Unset device members are written as null and not left out, and the time comes out in UTC with
  // a Z whatever offset it was read with. The text must match exactly, so member order is fixed
  // too.
  EXPECT_EQ(out,
            R"({"id":"U1","callsign":"ALPHA","status":"online","battery_percent":null,"gps_fix":true,)"
            R"("ais_active":false,"last_position":null,"last_seen":"2026-03-01T07:00:00Z","ip_address":null})");

  // The writer appends to the string, so the first record has to go before the second is written.
  out.clear();
  write_client_device_json(out, full_device());
  // The nested position follows another rule than the device: its unset members are left out, so
  // four of its seven are written here.
  EXPECT_EQ(out,
            R"({"id":"U1","callsign":"ALPHA","status":"degraded","battery_percent":150,"gps_fix":true,)"
            R"("ais_active":false,"last_position":{"latitude":48.38,"longitude":-4.49,"speed_knots":12.5,)"
            R"("timestamp":"2026-03-01T06:59:30Z"},"last_seen":"2026-03-01T07:00:00Z","ip_address":"10.0.0.7"})");
}

TEST(ClientDeviceWrite, AppendsAndEscapes) {
  ClientDevice d = bare_device();
  d.callsign = "A \"B\"\n\\";
  d.status = DeviceStatus::offline;
  // The opening bracket stands for text already in the buffer; it must still be in front of the
  // record afterwards.
  std::string out = "[";
  write_client_device_json(out, d);
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  // The quotes, newline and backslash of the callsign must come out escaped.
  EXPECT_EQ(out.rfind("[{\"id\":\"U1\",\"callsign\":\"A \\\"B\\\"\\n\\\\\",\"status\":\"offline\"", 0), 0u) << out;
  // The search begins at the status member because the callsign before it contains a blank of its
  // own.
  EXPECT_EQ(out.find(' ', out.find("\"status\"")), std::string::npos) << "no blank outside texts: " << out;
}

TEST(ClientDeviceWrite, ReadsBackOnBothPaths) {
  // One device with the optional members unset and one with them set, so both the nulls and the
  // values must survive writing and reading back through either reader.
  for (const ClientDevice& d : {bare_device(), full_device()}) {
    std::string out;
    write_client_device_json(out, d);
    SCOPED_TRACE(out);
    auto readers = testing::generic_readers<ClientDevice>();
    auto text = testing::read_text_path(readers, out);
    ASSERT_TRUE(text.has_value()) << text.error().display();
    EXPECT_EQ(*text, d);
    auto buffered = testing::read_buffered_path(readers, out);
    ASSERT_TRUE(buffered.has_value()) << buffered.error().display();
    EXPECT_EQ(*buffered, d);
  }
}

TEST(ClientDeviceCopy, CloneIsIndependent) {
  ClientDevice d = full_device();
  ClientDevice copy = clone_client_device(d);
  EXPECT_EQ(copy, d);
  // Changes a plain string, an optional string and a nested record in the source. The clone must
  // still equal a fresh full_device, which would fail if it shared any of the three. full_device
  // sets both optionals, so the dereferences are valid.
  d.callsign += "-X";
  d.ip_address->append(".1");
  d.last_position->latitude = 0;
  EXPECT_EQ(copy, full_device());
}

TEST(ClientMap, InsertReplacesAndReturnsTheFormerDevice) {
  ClientMap map;
  // An empty result means the key was new; on a replacement the result carries the device that was
  // stored before.
  EXPECT_FALSE(device_map_insert(map, "U1", bare_device()).has_value());
  EXPECT_EQ(map.size(), 1u);

  auto former = device_map_insert(map, "U1", full_device());
  ASSERT_TRUE(former.has_value());
  EXPECT_EQ(*former, bare_device());
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("U1"), full_device());

  // Keys are exact text: case and trailing blanks make other keys.
  EXPECT_FALSE(device_map_insert(map, "u1", bare_device()).has_value());
  EXPECT_FALSE(device_map_insert(map, "U1 ", bare_device()).has_value());
  // Three entries now exist under U1, u1 and `U1 `, although the devices stored under them have
  // the same id. The map goes by the key it is given and does not derive it from the device.
  EXPECT_EQ(map.size(), 3u);
}

TEST(ClientMap, ListWithRepeatedIdKeepsTheLaterDevice) {
  auto list = json::read_json<std::vector<ClientDevice>>(
      std::string("[") + kBare + R"(,["U1","ALPHA-2","offline",5,false,true,null,"2026-03-01T09:00:00Z",null]])");
  ASSERT_TRUE(list.has_value()) << list.error().display();
  ClientMap map;
  // Taken by reference so that the devices can be moved out of the list, whose elements are not
  // used afterwards.
  for (auto& d : *list) {
    std::string key = d.id;  // taken before the device is moved into the map
    // The device returned for the repeated id is dropped. The list holds ALPHA and then ALPHA-2
    // under U1, so inserting in list order leaves ALPHA-2.
    device_map_insert(map, std::move(key), std::move(d));
  }
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("U1").callsign, "ALPHA-2");
  EXPECT_EQ(map.at("U1").status, DeviceStatus::offline);
}

}  // namespace
}  // namespace brelmor::mission
