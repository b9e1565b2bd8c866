/*
 * Reads missions and mission statuses from JSON, filling absent members with defaults. Two of
 * these defaults, the creation and update times, need a clock chosen by the caller, which the
 * table's plain functions cannot take as an argument. Each mission reading therefore publishes its
 * clock in a thread-local pointer for as long as it runs, and the default setters read it from
 * there.
 */
#include "brelmor/core/mission/mission.h"

#include <utility>

#include "mission/read_result.h"

namespace brelmor::mission {

// Unchecked lookup by enumerator number: `kNames` must follow the order of `MissionStatus`.
std::string_view mission_status_name(MissionStatus s) {
  return json::EnumNames<MissionStatus>::kNames[static_cast<size_t>(s)];
}

namespace {

// The record table's defaults are plain functions, so the clock of the
// reading in progress on this thread is reached through this pointer.
thread_local const Clock* reading_clock = nullptr;

// Sets the thread's clock for one scope and puts back the former one, also when an exception
// leaves the scope, so readings can nest. It keeps only the address, so the clock must outlive the
// scope.
class ClockScope {
 public:
  explicit ClockScope(const Clock& clock) : saved_(reading_clock) {
    // An empty clock is stored as null, so an inner reading without one uses the real time, not
    // the outer reading's clock.
    reading_clock = clock ? &clock : nullptr;
  }
  ~ClockScope() { reading_clock = saved_; }
  ClockScope(const ClockScope&) = delete;
  ClockScope& operator=(const ClockScope&) = delete;

 private:
  const Clock* saved_;
};

DateTime clock_now() { return reading_clock ? (*reading_clock)() : DateTime::now(); }

}  // namespace

// Defaults that read the clock of the reading in progress.
namespace detail {
// Each setter asks the clock itself, so a mission lacking both times calls it twice and the two
// may differ.
void set_created_at_now(Mission& m) { m.created_at = clock_now(); }
void set_updated_at_now(Mission& m) { m.updated_at = clock_now(); }
}  // namespace detail

json::ReadResult<Mission> deserialize_mission_stream(json::TextReader& r, const Clock& clock) {
  // Must stand before the reading: the return value is fully built before `scope` is destroyed, so
  // the defaults still find the clock.
  ClockScope scope(clock);
  return read_stream_as<Mission>(r);
}

json::ReadResult<Mission> deserialize_mission_content(json::BufferedValue&& v, const Clock& clock) {
  ClockScope scope(clock);
  return read_content_as<Mission>(std::move(v));
}

json::ReadResult<MissionStatus> read_mission_status_stream(json::TextReader& r) {
  return read_stream_as<MissionStatus>(r);
}

json::ReadResult<MissionStatus> read_mission_status_content(json::BufferedValue&& v) {
  return read_content_as<MissionStatus>(std::move(v));
}


}  // namespace brelmor::mission

namespace brelmor::json {

using mission::Mission;

namespace {

// Replaces the default setter on a copy of the row. It takes a plain function pointer, so a setter
// can carry no state of its own.
Field<Mission> with_default(Field<Mission> f, void (*set_default)(Mission&)) {
  f.set_default = set_default;
  return f;
}

}  // namespace

// `id` and `unit_id` have defaults but stand before the required pair, so an array must fill their
// places: `scheduled_at` is the fourth element, hence the minimum of four.
const RecordSpec<Mission>& RecordReader<Mission>::spec() {
  // Only `title` and `scheduled_at` are required: an array of four to
  // twenty-two elements reads, the rest taking defaults.
  static const Field<Mission> fields[] = {
      BRELMOR_JSON_FIELD(Mission, id, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Mission, unit_id, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Mission, title, Presence::required, false),
      BRELMOR_JSON_FIELD(Mission, scheduled_at, Presence::required, false),
      BRELMOR_JSON_FIELD(Mission, time_zone, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Mission, declination_deg, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Mission, speeds_kn, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Mission, cruise_speed_kn, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Mission, fuel_lph, Presence::optional, true),
      BRELMOR_JSON_FIELD(Mission, fuel_margin_pct, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Mission, waypoints, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Mission, tide, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Mission, notes, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Mission, status, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Mission, created_by, Presence::defaulted, true),
      with_default(BRELMOR_JSON_FIELD(Mission, created_at, Presence::defaulted, true), mission::detail::set_created_at_now),
      with_default(BRELMOR_JSON_FIELD(Mission, updated_at, Presence::defaulted, true), mission::detail::set_updated_at_now),
      BRELMOR_JSON_FIELD(Mission, sent_at, Presence::optional, true),
      BRELMOR_JSON_FIELD(Mission, zone, Presence::optional, true),
      BRELMOR_JSON_FIELD(Mission, crew, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Mission, briefing, Presence::optional, true),
      BRELMOR_JSON_FIELD(Mission, debrief, Presence::optional, true),
  };
  static const RecordSpec<Mission> table{"Mission", fields};
  return table;
}

}  // namespace brelmor::json
