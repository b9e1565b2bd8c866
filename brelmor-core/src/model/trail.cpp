#include "brelmor/core/model/trail.h"

#include <algorithm>

namespace brelmor::model {

void push_trail_point(Track& track, const Position& position, DateTime now) {
  // Exactly one point leaves, also from a trail received longer than the
  // cap: the trail never shrinks on a move.
  if (track.trail.size() >= MAX_TRAIL_POINTS) track.trail.erase(track.trail.begin());
  track.trail.push_back(track.position);
  track.position = position;
  track.updated_at = now;
}

void push_trail_point(Track& track, const Position& position) { push_trail_point(track, position, DateTime::now()); }

void sort_trail_by_time(std::vector<Position>& trail) {
  std::stable_sort(trail.begin(), trail.end(),
                   [](const Position& a, const Position& b) { return a.timestamp < b.timestamp; });
}

}  // namespace brelmor::model
