/*
 * Checks the JSON writers in two ways: one fixed mission is compared with its exact text, and
 * generated records are written, read back and compared with the original. expect_reads_back does
 * the second part on both reading paths, so a loss in writing or in reading shows up as an unequal
 * record. The generator seeds are fixed, which lets a failing record be produced again by running
 * the same test.
 */
#include "brelmor/core/mission/mission_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "mission/both_paths.h"
#include "mission/record_generator.h"

namespace brelmor::mission {
namespace {

using testing::RecordGenerator;
using testing::utc;

// The comparison goes through == inside EXPECT_TRUE, so a mismatch does not print the two records;
// SCOPED_TRACE shows the document instead. A failed ASSERT leaves this helper but not its caller,
// which is why the loops below test HasFailure after calling it.
template <class T>
void expect_reads_back(const std::string& doc, const T& want, const testing::Readers<T>& readers) {
  SCOPED_TRACE(doc);
  auto text = testing::read_text_path(readers, doc);
  ASSERT_TRUE(text.has_value()) << text.error().display();
  EXPECT_TRUE(*text == want) << "text path";
  auto buffered = testing::read_buffered_path(readers, doc);
  ASSERT_TRUE(buffered.has_value()) << buffered.error().display();
  EXPECT_TRUE(*buffered == want) << "buffered path";
}

TEST(MissionWriter, BareMissionLayout) {
  Mission m;
  m.title = "T";
  m.scheduled_at = utc(2026, 3, 1, 7);
  m.created_at = utc(2026, 3, 1, 7);
  // The half second makes the writer add a fraction, .500, where the whole-second times above have
  // none.
  m.updated_at = utc(2026, 3, 1, 7, 0, 0, 500'000'000);
  std::string out;
  write_mission_json(out, m);
  EXPECT_EQ(out,
            R"({"id":"","unit_id":"","title":"T","scheduled_at":"2026-03-01T07:00:00Z","time_zone":"A",)"
            R"("declination_deg":0.0,"speeds_kn":[6.0,9.0,10.0,12.0,15.0],"cruise_speed_kn":10.0,"fuel_lph":null,)"
            R"("fuel_margin_pct":30.0,"waypoints":[],"tide":{"port":"","coefficient":"","entries":[]},"notes":"",)"
            R"("status":"draft","created_by":"","created_at":"2026-03-01T07:00:00Z",)"
            R"("updated_at":"2026-03-01T07:00:00.500Z","sent_at":null,"zone":null,"crew":[],"briefing":null,)"
            R"("debrief":null})");
}

TEST(MissionWriter, GeneratedMissionsReadBack) {
  RecordGenerator gen(20260301);
  auto readers = testing::generic_readers<Mission>();
  for (int i = 0; i < 200; ++i) {
    Mission m = gen.mission();
    std::string doc;
    write_mission_json(doc, m);
    expect_reads_back(doc, m, readers);
    if (::testing::Test::HasFailure()) return;  // one document is enough to debug
  }
}

TEST(MissionWriter, LargeGeneratedMissionReadsBackWhole) {
  RecordGenerator gen(9);
  // 200 waypoints, 30 crew members, and every optional part present.
  Mission m = gen.mission(200, 30, true);
  // Without this check, a generator that stopped filling these parts would leave them untested
  // while the test still passed.
  ASSERT_TRUE(m.briefing && m.debrief && m.zone && m.sent_at);
  std::string doc;
  write_mission_json(doc, m);
  expect_reads_back(doc, m, testing::generic_readers<Mission>());
}

TEST(MissionWriter, GeneratedBubblesReadBack) {
  RecordGenerator gen(7);
  auto readers = testing::generic_readers<TacticalBubble>();
  for (int i = 0; i < 200; ++i) {
    TacticalBubble b = gen.bubble();
    std::string doc;
    json::Writer w(doc);
    write_bubble_json(w, b);
    expect_reads_back(doc, b, readers);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ClientDeviceWriter, GeneratedDevicesReadBack) {
  RecordGenerator gen(42);
  auto readers = testing::generic_readers<ClientDevice>();
  for (int i = 0; i < 300; ++i) {
    ClientDevice d = gen.device();
    std::string doc;
    write_client_device_json(doc, d);
    expect_reads_back(doc, d, readers);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ClientDeviceWriter, GeneratedListsReadBack) {
  RecordGenerator gen(43);
  using List = std::vector<ClientDevice>;
  testing::Readers<List> readers{deserialize_client_device_list_stream, deserialize_client_device_list_content};
  for (int i = 0; i < 20; ++i) {
    List list(gen.count(6));
    std::string doc = "[";
    for (size_t k = 0; k < list.size(); ++k) {
      list[k] = gen.device();
      // The comma goes before an element other than the first, so a list of size zero comes out as
      // [] and needs no special case.
      if (k) doc += ',';
      write_client_device_json(doc, list[k]);
    }
    doc += "]";
    expect_reads_back(doc, list, readers);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace brelmor::mission
