// The merge that folds two tracks of one vessel into one. The target changes
// in place and the source is only read; the merge cannot fail. It may give
// the target a new id ("AIS-{mmsi}"): see track_map.h for what callers then
// remove.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brelmor/core/model/track.h"

namespace brelmor::model {

// Marks a designated track inside its remarks ("[DÉSIGNÉE]", precomposed É).
inline constexpr std::string_view DESIGNATION_MARKER = "[DÉSIGNÉE]";
// Separates the two tracks' remarks after a merge (" • ").
inline constexpr std::string_view REMARKS_JOINER = " • ";

// Merge priority: unknown 0, neutral 1, friendly 2, suspect 3, hostile 4.
int affiliation_rank(Affiliation a);

// A label that says nothing about the vessel: blank, "contact" (any ASCII
// case), starting with "MMSI " (any ASCII case), or the MMSI's own digits.
bool is_placeholder_label(std::string_view label, std::optional<uint32_t> mmsi);

bool has_designation_marker(std::string_view text);

// Fills a blank or absent target with the trimmed source, unless the source
// is absent or blank too.
void fill_blank_text(std::optional<std::string>& target, const std::optional<std::string>& source);

// The remarks of a merged track: both sides' parts without the marker,
// trimmed, deduplicated ignoring ASCII case, joined with REMARKS_JOINER; the
// marker once in front when either side carried it; absent when empty.
std::optional<std::string> merge_remarks(const std::optional<std::string>& target,
                                         const std::optional<std::string>& source);

// Both trails sorted by time, one point per timestamp (the target's first),
// the newest MAX_TRAIL_POINTS kept.
std::vector<Position> merge_trails(const std::vector<Position>& target, const std::vector<Position>& source);

// Appends the source's photos whose id the target does not hold yet.
void merge_photos(std::vector<TrackPhoto>& target, const std::vector<TrackPhoto>& source);

void merge_tracks(Track& target, const Track& source);

// For an operator's merge of `named_source` into `named_target`: true when
// the roles are to be swapped, so that a track known by its MMSI or from AIS
// stays the target (the named target has no mmsi and is not of kind ais,
// while the named source is of kind ais or has an mmsi).
bool merge_roles_swapped(const Track& named_target, const Track& named_source);

// When a track from the server replaces the held track of the same id: the
// incoming track keeps the held label when its own is a placeholder (with
// its own mmsi) and the held one is not (with the held mmsi).
void keep_held_label(Track& incoming, const Track& held);

}  // namespace brelmor::model
