// The trail rule: every move of a track keeps its former position as the
// newest trail point, dropping the oldest one once the trail is full.
#pragma once

#include <vector>

#include "brelmor/core/datetime.h"
#include "brelmor/core/model/track.h"

namespace brelmor::model {

// Moves `track` to `position`: drops exactly one oldest point when the trail
// holds MAX_TRAIL_POINTS or more, appends the former position, and stamps
// `updated_at` with `now`.
void push_trail_point(Track& track, const Position& position, DateTime now);
// Same, stamped with the current UTC time.
void push_trail_point(Track& track, const Position& position);

// Stable sort by timestamp, oldest first.
void sort_trail_by_time(std::vector<Position>& trail);

}  // namespace brelmor::model
