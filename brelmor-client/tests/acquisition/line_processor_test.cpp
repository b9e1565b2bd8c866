/*
 * Checks how received NMEA lines change the shared state, first one line at a time and then as a
 * coroutine fed by a channel. The fixture hands the same fragment map to each call, so a message
 * split over two sentences can be completed by a later line. Results are read back from the track
 * map and the sensor status. The channel tests add a recording file, which must hold the lines as
 * received and whose failure must not stop the decoding. The last test covers how recording files
 * are named and created.
 */
#include "brelmor/client/acquisition/line_processor.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "acquisition/acquisition_fixture.h"
#include "brelmor/nmea/ais_encode.h"
#include "brelmor/nmea/sentence.h"
#include "brelmor/nmea/simulated_vessel.h"

namespace brelmor::client::acquisition {
namespace {

using client::testing::TempDir;
using client::testing::mode_of;
using client::testing::read_file;
using client::testing::write_file;
using namespace testing;

// The two digits after the star are the checksum, an exclusive or of the characters between the
// dollar sign and the star. Tests replace these last two characters to get a line that is wrong in
// nothing else.
const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
// The leading fields read two sentences, number 1, message 1; the next constant is number 2 of the
// same message. Neither half decodes alone.
const std::string kVoyage1 = "!AIVDM,2,1,1,A,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C";
const std::string kVoyage2 = "!AIVDM,2,2,1,A,88888888880,2*25";

// Only the MMSI differs between calls, so each new number stands for another vessel and leads to
// its own AIS track.
std::string position_report(uint32_t mmsi) {
  auto v = nmea::new_simulated_vessel(nmea::simulated_targets()[0], mmsi, "X", "Y");
  return nmea::encode_ais_position(v);
}

SensorStatus sensors(const AppState& s) { return s.sensor_status->get(); }

class LineProcessor : public ::testing::Test {
 protected:
  // Declared before the state, which is built from this directory and must be gone before the
  // directory is removed.
  TempDir dir;
  AppState state = make_test_state(dir);
  // Lives as long as the test, as the first half of a message has to survive until the next
  // feed().
  nmea::FragmentMap fragments;
  const std::string own_id = "OWN-CLI-abc123";

  void feed(const std::string& line) { process_nmea_line(state, line, fragments); }
};

TEST_F(LineProcessor, ValidRmcMovesTheOwnShipAndSetsLastGps) {
  feed("  " + kRmc + "\r\n");
  auto own = find_track(state, own_id);
  // 4807.038 is 48 degrees and 7.038 minutes, so 48 + 7.038 / 60 = 48.1173. In the same way
  // 01131.000 gives 11 + 31 / 60 = 11.51667.
  EXPECT_NEAR(own->position.latitude, 48.1173, 1e-4);
  EXPECT_NEAR(own->position.longitude, 11.51667, 1e-4);
  EXPECT_EQ(own->trail.size(), 1u);
  EXPECT_TRUE(sensors(state).last_gps);
  EXPECT_FALSE(sensors(state).last_ais);
}

TEST_F(LineProcessor, LinesThatDoNotDecodeChangeNothing) {
  const std::string bad_checksum = kRmc.substr(0, kRmc.size() - 2) + "00";
  // Most entries fail for one reason only. In the sentence with status V, changing A to V flips
  // the checksum by 17 hex, from 6A to 7D, so the checksum is right and the status alone must
  // reject it. Of the three wrapped positions, the first two have 95 and 185 degrees, and the GGA
  // has 75 minutes, more than a degree holds.
  const std::string lines[] = {
      bad_checksum,
      "",
      "   ",
      "garbage \xFF\xFE",
      "$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*7D",
      "!AIVDM,1,1,,A,zzzz,0*00",
      nmea::wrap_sentence("!AIVDM,1,1,,A,\x7f\x7f,0"),
      "#comment",
      // Torn lines: a sentence cut short, and the tail of one.
      "!AIVDM,1,1,,A,177KQJ5000G?tO`K>RA1w",
      "$GPRMC,123519,A,4807.038,N,011",
      "UbN0TKH,0*5C",
      std::string(5000, '$'),
      // Good checksums, positions off the globe.
      nmea::wrap_sentence("$GPRMC,123519,A,9500.000,N,01131.000,E,022.4,084.4,230394,003.1,W"),
      nmea::wrap_sentence("$GPRMC,123519,A,4807.038,N,18500.000,E,022.4,084.4,230394,003.1,W"),
      nmea::wrap_sentence("$GPGGA,123519,4875.000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
  };
  // The whole map is compared, so a stray track or a change to the own ship's trail would show as
  // well as a moved position.
  auto before = state.track_map->get();
  for (const auto& l : lines) feed(l);
  EXPECT_EQ(state.track_map->get(), before);
  EXPECT_EQ(sensors(state), SensorStatus{});
}

TEST_F(LineProcessor, WithoutTheOwnShipGpsLinesAreANoOp) {
  // A valid fix must not bring the erased own ship back, and last_gps stays unset because there
  // was nothing to apply the fix to.
  state.track_map->write([&](model::TrackMap& m) { m.erase(own_id); });
  feed(kRmc);
  EXPECT_FALSE(find_track(state, own_id));
  EXPECT_FALSE(sensors(state).last_gps);
}

TEST_F(LineProcessor, OnlyAVtgWithNumbersCountsAsAFix) {
  // This sentence is well formed but its number fields are empty, so the checksum cannot be what
  // keeps it from counting.
  feed(nmea::wrap_sentence("$GPVTG,,T,,M,,N,,K,N"));
  EXPECT_FALSE(sensors(state).last_gps);
  feed(nmea::wrap_sentence("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"));
  EXPECT_TRUE(sensors(state).last_gps);
  auto own = find_track(state, own_id);
  // The speed comes from the field marked N, in knots, and not from the 010.2 in km/h; the course
  // is the one marked T, not the 034.4 marked M.
  EXPECT_EQ(own->position.speed_knots, 5.5);
  EXPECT_EQ(own->position.course_deg, 54.7);
}

TEST_F(LineProcessor, AisReportCreatesTrackAndSetsLastAis) {
  feed(position_report(227006140));
  auto t = find_track(state, "AIS-227006140");
  ASSERT_TRUE(t);
  // The track is attributed to this client, not to the vessel that sent the report.
  EXPECT_EQ(t->source_id, "CLI-abc123");
  EXPECT_TRUE(sensors(state).last_ais);
  EXPECT_FALSE(sensors(state).last_gps);
}

TEST_F(LineProcessor, OnlyTheSecondHalfOfATwoSentenceMessageSetsLastAis) {
  feed(kVoyage1);
  EXPECT_FALSE(sensors(state).last_ais);
  feed(kVoyage2);
  EXPECT_TRUE(sensors(state).last_ais);
  // Static data of a vessel without a track makes none.
  EXPECT_FALSE(find_track(state, "AIS-351759000"));
}

// Runs the processor over `lines` until the channel is drained.
void run_processor(const AppState& state, const std::vector<std::string>& lines,
                   std::optional<RecordingFile> file) {
  // Declared first so that it is destroyed last, after the handles of the sessions that run on it.
  runtime::RuntimePool pool(2);
  // Kept smaller than the longest input, so the sender has to wait for the processor along the
  // way.
  auto [tx, rx] = make_line_channel(4);
  auto receiver = std::make_shared<LineReceiver>(std::move(rx));
  auto rec = std::make_shared<std::optional<RecordingFile>>(std::move(file));
  // The callable moves the receiver and the file out of their shared holders, so it can start only
  // one coroutine. The state is captured as a copy, and callers see the results because its
  // members point to shared data.
  auto proc = runtime::spawn_session(pool.executor(), [state, receiver, rec]() {
    return process_nmea_lines(state, std::move(*receiver), std::move(*rec));
  });
  auto sender = runtime::spawn_session(pool.executor(), [tx = std::move(tx), lines]() mutable -> boost::asio::awaitable<void> {
    // The sender moves into the coroutine's own frame, so the channel closes when the loop ends.
    // Left in the closure, it could hold the channel open for as long as the closure exists.
    LineSender mine = std::move(tx);
    for (const auto& l : lines) co_await mine.send(l);
  });
  // A failed assertion leaves this helper only; the calling test goes on to its own checks.
  ASSERT_TRUE(wait_until([&] { return proc->is_finished() && sender->is_finished(); }));
  EXPECT_FALSE(proc->error());
}

TEST_F(LineProcessor, RecordsEveryLineAsReceivedBeforeDecoding) {
  // The padded line and the one with a wrong checksum change nothing in the state, but they must
  // reach the file unaltered, which shows that writing comes before trimming and decoding.
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i) {
    lines.push_back(position_report(100000 + i));
    lines.push_back("  trailing blanks kept  ");
    lines.push_back(kRmc.substr(0, kRmc.size() - 2) + "00");
  }
  auto file = create_recording(dir / "rec" / "r.nmea");
  ASSERT_TRUE(file);
  EXPECT_EQ(mode_of(file->path()), 0600u);
  // Copied now, because the file is moved into the processor on the next line.
  const auto path = file->path();
  run_processor(state, lines, std::move(*file));
  std::string expected;
  for (const auto& l : lines) expected += l + "\n";
  EXPECT_EQ(read_file(path), expected);
  // The last report carries 100000 + 49, so finding its track shows that decoding kept up to the
  // end of the input.
  EXPECT_TRUE(find_track(state, "AIS-100049"));
}

TEST_F(LineProcessor, AFailedRecordingWriteStopsRecordingButNotProcessing) {
  LogCapture logs;
  // This Linux device opens normally and then fails each write as if the disk were full, so the
  // error comes up during processing and not at creation.
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Set by hand, since the test passes the file straight to the processor. The last check shows
  // that the failed write leaves this entry as it was.
  state.sensor_status->write([](SensorStatus& s) { s.recording = "/dev/full"; });
  run_processor(state, {position_report(1), position_report(2), position_report(3)},
                RecordingFile(files::UniqueFd(fd), "/dev/full"));
  EXPECT_GE(logs.count("WARN brelmor_client::acquisition: Enregistrement NMEA interrompu : "), 1u);
  EXPECT_TRUE(find_track(state, "AIS-3"));
  EXPECT_EQ(sensors(state).recording, std::filesystem::path("/dev/full"));
}

TEST(RecordingFileCreation, NeverOverwritesAnEarlierRecording) {
  TempDir dir;
  // The time is given in seconds since the epoch and read as UTC: 36,800 seconds into the day make
  // 10:13:20, the 101320 of the name.
  auto path = recording_path(dir.path(), *DateTime::from_unix(1'781'000'000));
  EXPECT_EQ(path, dir.path() / "recordings" / "20260609-101320.nmea");
  auto first = create_recording(path);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->write("$A\n").ok());
  // Asks for the very same path while the first file exists. The call must succeed under another
  // name and leave the first file's content alone.
  auto second = create_recording(path);
  ASSERT_TRUE(second);
  EXPECT_NE(second->path(), first->path());
  EXPECT_EQ(read_file(first->path()), "$A\n");
  EXPECT_EQ(mode_of(second->path()), 0600u);
  // A folder that cannot be made is an error, not a crash.
  write_file(dir / "plain", "x");
  // `plain` is a regular file, so no folder can be created below it, whatever rights the test runs
  // with.
  EXPECT_FALSE(create_recording(dir / "plain" / "recordings" / "x.nmea"));
}

}  // namespace
}  // namespace brelmor::client::acquisition
