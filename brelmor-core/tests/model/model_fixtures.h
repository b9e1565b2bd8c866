// Small builders shared by the model tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brelmor/core/datetime.h"
#include "brelmor/core/model/track.h"

namespace brelmor::model::testing {

// 2026-10-04T10:00:00Z plus the given seconds and nanoseconds.
inline DateTime at(int64_t seconds = 0, uint32_t nanos = 0) {
  return *DateTime::from_unix(1791108000 + seconds, nanos);
}

inline Position pos(double lat, double lon, DateTime t) {
  Position p;
  p.latitude = lat;
  p.longitude = lon;
  p.timestamp = t;
  return p;
}

inline Track track(std::string id, TrackKind kind = TrackKind::manual, std::string label = "Contact") {
  Track t;
  t.id = std::move(id);
  t.track_type = kind;
  t.label = std::move(label);
  t.position = pos(48.38, -4.49, at());
  t.source_id = "CLI-0a1b2c";
  t.updated_at = at();
  return t;
}

}  // namespace brelmor::model::testing
