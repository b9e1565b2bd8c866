// Position and TrackPhoto: the located, timed fix of the tactical picture and
// the reference of one photo attached to a track. Plain values; no field has
// a range, and non-finite numbers are held as they are.
#pragma once

#include <optional>
#include <string>

#include "brelmor/core/datetime.h"

namespace brelmor::model {

struct Position {
  double latitude = 0;
  double longitude = 0;
  std::optional<double> altitude_m;
  std::optional<double> speed_knots;
  std::optional<double> course_deg;
  std::optional<double> heading_deg;
  DateTime timestamp;

  friend bool operator==(const Position&, const Position&) = default;
};

struct TrackPhoto {
  std::string id;
  std::string taken_by;
  DateTime taken_at;

  friend bool operator==(const TrackPhoto&, const TrackPhoto&) = default;
};

// True when latitude and longitude are both finite. A position that fails
// this is written with null coordinates, and that text no longer reads back.
bool has_finite_coordinates(const Position& p);

}  // namespace brelmor::model
