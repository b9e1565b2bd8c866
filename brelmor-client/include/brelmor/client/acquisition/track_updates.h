// What decoded sentences do to the track map: GPS fixes and VTG readings
// move the own ship, AIS messages create, move and label "AIS-{mmsi}"
// tracks. Plain functions over the map; the caller holds the map's write
// lock around each call and supplies the clock's reading.
#pragma once

#include <cstdint>
#include <string_view>

#include "brelmor/core/datetime.h"
#include "brelmor/core/model/track_map.h"
#include "brelmor/nmea/ais_message.h"
#include "brelmor/nmea/gps.h"

namespace brelmor::client::acquisition {

// Applies an RMC or GGA fix (a new position, the old one going to the trail)
// or a VTG reading (speed and true course changed in place) to the own-ship
// track. A fix keeps the track's speed and course where it has none, and its
// heading falls back on the course chosen, never on the old heading.
void apply_gps_sentence(model::Track& own_ship, const nmea::GpsSentence& sentence, DateTime now);

// The track "AIS-{mmsi}" after pushing `position` to it. When absent, a
// track of another kind than ownship carrying the MMSI is re-keyed to it;
// failing that, a new neutral AIS track labelled with the MMSI is made, its
// trail starting with the position itself.
model::Track& upsert_ais_track(model::TrackMap& map, uint32_t mmsi, const model::Position& position,
                               std::string_view source_id, DateTime now);

// Sets the label from an AIS name trimmed of white space and "@" padding;
// a name that trims to nothing leaves the label.
void set_label_from_ais_name(model::Track& track, std::string_view name);

// Applies one decoded AIS message. A position that is not available (91 or
// 181, or outside the globe) moves and creates nothing, while the message's
// static fields still apply to an existing track.
void apply_ais_message(model::TrackMap& map, const nmea::AisMessage& message, std::string_view client_id,
                       DateTime now);

}  // namespace brelmor::client::acquisition
