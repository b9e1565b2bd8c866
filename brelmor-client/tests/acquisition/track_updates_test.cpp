/*
 * Checks how decoded GPS sentences and AIS messages change tracks held in memory, without any
 * source, thread or clock. Helpers build an own ship, fixes, positions and AIS messages with known
 * values, and the tests pass them to the update functions and inspect the edited track or map. GPS
 * updates edit one track in place, while AIS updates find or create an entry in a map keyed by
 * track id. Times are passed in as arguments, so a test can tell an update that stamps the track
 * from one that leaves its time alone.
 */
#include "brelmor/client/acquisition/track_updates.h"

#include <gtest/gtest.h>

#include "brelmor/core/model/track.h"

namespace brelmor::client::acquisition {
namespace {

using model::Position;
using model::Track;
using model::TrackKind;
using model::TrackMap;

// Seconds after a fixed instant, so at(1) and at(10) are distinct and the same on every run.
DateTime at(int64_t s) { return *DateTime::from_unix(1'800'000'000 + s); }

// Every motion field is set, so a test can see whether an update keeps, replaces or clears it. The
// course (90) and heading (95) differ on purpose: a heading copied from the course can be told
// from one that was kept.
Track own() {
  Track t;
  t.id = "OWN-CLI-1";
  t.track_type = TrackKind::ownship;
  t.position.latitude = 48;
  t.position.longitude = -4;
  t.position.speed_knots = 7;
  t.position.course_deg = 90;
  t.position.heading_deg = 95;
  t.position.altitude_m = 3;
  t.updated_at = at(0);
  return t;
}

// Speed, course, heading and altitude stay unset; each test fills in just the ones its sentence is
// meant to carry.
nmea::GpsFix fix(double lat, double lon) {
  nmea::GpsFix f;
  f.latitude = lat;
  f.longitude = lon;
  return f;
}

TEST(OwnShipUpdate, FixMovesTheShipAndFillsWhatItLacks) {
  struct Case {
    const char* name;
    nmea::GpsFix fix;
    Position expected;  // timestamp set below
  };
  nmea::GpsFix rmc_no_speed = fix(48.1, -4.1);
  rmc_no_speed.course_deg = 200;
  nmea::GpsFix gga = fix(48.2, -4.2);
  gga.altitude_m = 545.4;
  nmea::GpsFix full = fix(48.3, -4.3);
  full.speed_knots = 12;
  full.course_deg = 250;
  full.heading_deg = 251;
  const Case cases[] = {
      // An empty speed keeps the old one; the heading becomes the new course.
      {"rmc without speed", rmc_no_speed, {48.1, -4.1, std::nullopt, 7.0, 200.0, 200.0, {}}},
      // A GGA sets the altitude, keeps speed and course, and the heading
      // follows the course, never the old heading.
      {"gga", gga, {48.2, -4.2, 545.4, 7.0, 90.0, 90.0, {}}},
      {"complete fix", full, {48.3, -4.3, std::nullopt, 12.0, 250.0, 251.0, {}}},
  };
  for (const auto& c : cases) {
    Track t = own();
    // Copied before the call because the track is edited in place. The trail must receive this old
    // position, not the new one.
    const Position before = t.position;
    apply_gps_sentence(t, c.fix, at(10));
    Position want = c.expected;
    want.timestamp = at(10);
    EXPECT_EQ(t.position, want) << c.name;
    ASSERT_EQ(t.trail.size(), 1u) << c.name;
    EXPECT_EQ(t.trail[0], before) << c.name;
    EXPECT_EQ(t.updated_at, at(10)) << c.name;
  }
}

// Altitude is not carried from one fix to the next, unlike speed and course: the 10 m of the first
// fix is gone after a second fix without altitude. Each fix still adds one trail point.
TEST(OwnShipUpdate, RmcAfterGgaDropsTheAltitude) {
  Track t = own();
  nmea::GpsFix gga = fix(48.2, -4.2);
  gga.altitude_m = 10;
  apply_gps_sentence(t, gga, at(1));
  apply_gps_sentence(t, fix(48.3, -4.3), at(2));
  EXPECT_FALSE(t.position.altitude_m);
  EXPECT_EQ(t.trail.size(), 2u);
}

// A VTG has no coordinates, so it adds no trail point and leaves both times as they were, even
// though at(20) is passed. The heading stays at 95 while the course goes from 90 to 54.7; a fix
// without a heading would have aligned the two.
TEST(OwnShipUpdate, VtgChangesSpeedAndCourseInPlaceOnly) {
  Track t = own();
  const Track before = t;
  nmea::VtgReading vtg;
  vtg.speed_knots = 5.5;
  vtg.course_true = 54.7;
  apply_gps_sentence(t, vtg, at(20));
  EXPECT_EQ(t.position.speed_knots, 5.5);
  EXPECT_EQ(t.position.course_deg, 54.7);
  EXPECT_EQ(t.position.heading_deg, before.position.heading_deg);
  EXPECT_EQ(t.position.timestamp, before.position.timestamp);
  EXPECT_EQ(t.updated_at, before.updated_at);
  EXPECT_TRUE(t.trail.empty());
  // An empty VTG changes nothing.
  Track u = own();
  apply_gps_sentence(u, nmea::VtgReading{}, at(20));
  EXPECT_EQ(u, own());
}

Position pos(double lat, double lon, DateTime t) {
  Position p;
  p.latitude = lat;
  p.longitude = lon;
  p.timestamp = t;
  return p;
}

TEST(UpsertAisTrack, CreatesThenMovesTheTrack) {
  TrackMap map;
  Track& t = upsert_ais_track(map, 227006140, pos(48.3, -4.6, at(1)), "CLI-1", at(1));
  EXPECT_EQ(t.id, "AIS-227006140");
  EXPECT_EQ(t.track_type, TrackKind::ais);
  EXPECT_EQ(t.classification, model::Affiliation::neutral);
  EXPECT_EQ(t.label, "227006140");
  EXPECT_EQ(t.mmsi, 227006140u);
  EXPECT_EQ(t.source_id, "CLI-1");
  EXPECT_FALSE(t.callsign || t.vessel_type || t.remarks || t.created_by || t.modified_by);
  ASSERT_EQ(t.trail.size(), 1u);
  EXPECT_EQ(t.trail[0], t.position);

  upsert_ais_track(map, 227006140, pos(48.31, -4.61, at(2)), "CLI-1", at(2));
  const Track& again = map.at("AIS-227006140");
  ASSERT_EQ(again.trail.size(), 2u);
  // Creation already put the first position in the trail, and the move pushes that same position
  // again before replacing it. The trail therefore holds 48.3 twice while the current latitude is
  // 48.31.
  EXPECT_EQ(again.trail[0], again.trail[1]);
  EXPECT_EQ(again.position.latitude, 48.31);
  EXPECT_EQ(map.size(), 1u);
}

TEST(UpsertAisTrack, RekeysAnOperatorTrackButNeverTheOwnShip) {
  TrackMap map;
  Track manual;
  manual.id = "MAN-7";
  manual.track_type = TrackKind::manual;
  manual.classification = model::Affiliation::suspect;
  manual.label = "Chalutier";
  manual.mmsi = 111;
  map.emplace(manual.id, manual);
  Track ship = own();
  ship.mmsi = 222;
  map.emplace(ship.id, ship);

  // The match is made on the MMSI, not on the key: MAN-7 carries 111, so it moves to key AIS-111
  // and becomes an AIS track. The operator's label and classification survive the change.
  upsert_ais_track(map, 111, pos(1, 2, at(1)), "CLI-1", at(1));
  EXPECT_FALSE(map.contains("MAN-7"));
  const Track& rekeyed = map.at("AIS-111");
  EXPECT_EQ(rekeyed.id, "AIS-111");
  EXPECT_EQ(rekeyed.track_type, TrackKind::ais);
  EXPECT_EQ(rekeyed.label, "Chalutier");
  EXPECT_EQ(rekeyed.classification, model::Affiliation::suspect);

  // The own ship also carries the received MMSI, yet it is left alone and a separate AIS-222 track
  // is created beside it.
  upsert_ais_track(map, 222, pos(1, 2, at(1)), "CLI-1", at(1));
  EXPECT_EQ(map.at("OWN-CLI-1").track_type, TrackKind::ownship);
  EXPECT_EQ(map.at("AIS-222").label, "222");
}

// Blanks and '@' are stripped from both ends in any mix, while the space inside "ARMOR CARGO"
// stays. When nothing remains, the old label is kept.
TEST(SetLabelFromAisName, TrimsBlanksAndPadding) {
  struct Case {
    const char* name;
    const char* label;
  };
  const Case cases[] = {
      {"ARMOR CARGO@@@@", "ARMOR CARGO"}, {"  @ VEDETTE @ ", "VEDETTE"}, {"@@@@", "old"}, {"   ", "old"}, {"", "old"},
  };
  for (const auto& c : cases) {
    Track t;
    t.label = "old";
    set_label_from_ais_name(t, c.name);
    EXPECT_EQ(t.label, c.label) << c.name;
  }
}

// The default coordinates are valid, so a position report built here creates or moves a track
// unless the test overwrites them.
nmea::AisMessage message(nmea::AisKind kind, uint32_t mmsi) {
  nmea::AisMessage m;
  m.kind = kind;
  m.mmsi = mmsi;
  m.position.latitude = 48.5;
  m.position.longitude = -4.5;
  return m;
}

TEST(ApplyAisMessage, StaticDataOnlyLabelsAnExistingTrack) {
  TrackMap map;
  auto voyage = message(nmea::AisKind::static_voyage_data, 5);
  voyage.name = "LE GUILVINEC";
  voyage.callsign = "FGD4123";
  voyage.destination = "BREST";
  // Static data has no position to place a track at, so for an unknown MMSI it is dropped rather
  // than stored for later.
  apply_ais_message(map, voyage, "CLI-1", at(1));
  EXPECT_TRUE(map.empty());

  apply_ais_message(map, message(nmea::AisKind::position_report, 5), "CLI-1", at(1));
  Track before = map.at("AIS-5");
  apply_ais_message(map, voyage, "CLI-1", at(9));
  const Track& t = map.at("AIS-5");
  EXPECT_EQ(t.label, "LE GUILVINEC");
  EXPECT_EQ(t.callsign, "FGD4123");
  EXPECT_EQ(t.remarks, "Destination : BREST");
  // Only a position refreshes the track's time: static data received at(9) leaves the at(1) stamp
  // and the trail length unchanged.
  EXPECT_EQ(t.updated_at, before.updated_at);
  EXPECT_EQ(t.trail.size(), before.trail.size());

  // Blank callsign and destination leave the former values.
  auto blank = voyage;
  blank.callsign = "  ";
  blank.destination = " ";
  blank.name = "";
  apply_ais_message(map, blank, "CLI-1", at(10));
  EXPECT_EQ(map.at("AIS-5").remarks, "Destination : BREST");
  EXPECT_EQ(map.at("AIS-5").callsign, "FGD4123");
  EXPECT_EQ(map.at("AIS-5").label, "LE GUILVINEC");

  auto part_a = message(nmea::AisKind::static_data_part_a, 5);
  part_a.name = "NOUVEAU NOM";
  apply_ais_message(map, part_a, "CLI-1", at(11));
  EXPECT_EQ(map.at("AIS-5").label, "NOUVEAU NOM");
  // Neither kind changes the track here, although the helper gives both messages valid
  // coordinates; comparing whole tracks also covers the time and the trail.
  for (auto kind : {nmea::AisKind::base_station_report, nmea::AisKind::static_data_part_b}) {
    Track keep = map.at("AIS-5");
    apply_ais_message(map, message(kind, 5), "CLI-1", at(12));
    EXPECT_EQ(map.at("AIS-5"), keep);
  }
}

TEST(ApplyAisMessage, PositionNotAvailableMovesNothingButNamesStillApply) {
  TrackMap map;
  // Each pair breaks one limit, latitude beyond ±90 or longitude beyond ±180, on either side. One
  // bad coordinate is enough to keep the track from being created.
  for (auto [lat, lon] : {std::pair{91.0, -4.0}, {48.0, 181.0}, {-95.0, 0.0}, {0.0, -200.0}}) {
    auto m = message(nmea::AisKind::position_report, 9);
    m.position.latitude = lat;
    m.position.longitude = lon;
    apply_ais_message(map, m, "CLI-1", at(1));
    EXPECT_TRUE(map.empty()) << lat << " " << lon;
  }
  apply_ais_message(map, message(nmea::AisKind::position_report, 9), "CLI-1", at(1));
  const Track moved = map.at("AIS-9");
  // In AIS, 91 and 181 mean that the position is not available. The name in the same report must
  // still reach the existing track, so the position check cannot discard the whole message.
  auto ext = message(nmea::AisKind::extended_position_report, 9);
  ext.position.latitude = 91;
  ext.position.longitude = 181;
  ext.name = "SANS POSITION";
  apply_ais_message(map, ext, "CLI-1", at(5));
  const Track& t = map.at("AIS-9");
  EXPECT_EQ(t.label, "SANS POSITION");
  EXPECT_EQ(t.position, moved.position);
  EXPECT_EQ(t.trail, moved.trail);
}

// A new track is labelled with its MMSI first, and the empty name must not overwrite that with a
// blank.
TEST(ApplyAisMessage, ExtendedReportWithEmptyNameKeepsTheMmsiLabel) {
  TrackMap map;
  auto ext = message(nmea::AisKind::extended_position_report, 367059850);
  ext.name = "";
  apply_ais_message(map, ext, "CLI-1", at(1));
  EXPECT_EQ(map.at("AIS-367059850").label, "367059850");
}

}  // namespace
}  // namespace brelmor::client::acquisition
