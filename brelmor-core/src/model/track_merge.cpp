/*
 * Folds one track into another that stands for the same object. merge_tracks() changes the target
 * in place and only reads the source: it settles MMSI and id first, then label, text fields,
 * affiliation, remarks, trail and photos, and finally the position if the source is at least as
 * recent. The small predicates decide when a value counts as missing and may be replaced.
 * merge_roles_swapped() tells which of two tracks should be the target.
 */
#include "brelmor/core/model/track_merge.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "brelmor/core/model/trail.h"
#include "brelmor/core/white_space.h"

namespace brelmor::model {

// Only the order matters: a merge keeps the higher rank, so unknown never displaces another value.
// The final return covers a value outside the enum.
int affiliation_rank(Affiliation a) {
  switch (a) {
    case Affiliation::unknown: return 0;
    case Affiliation::neutral: return 1;
    case Affiliation::friendly: return 2;
    case Affiliation::suspect: return 3;
    case Affiliation::hostile: return 4;
  }
  return 0;
}

// A label that names nothing: blank, "contact" in any case, text starting with "MMSI ", or the
// bare number itself. The last test needs the MMSI, so "123456789" counts as a real label when
// none is given.
bool is_placeholder_label(std::string_view label, std::optional<uint32_t> mmsi) {
  std::string_view t = trim_white_space(label);
  if (t.empty()) return true;
  if (equals_ignore_ascii_case(t, "contact")) return true;
  if (t.size() >= 5 && equals_ignore_ascii_case(t.substr(0, 5), "MMSI ")) return true;
  if (mmsi && t == std::to_string(*mmsi)) return true;
  return false;
}

bool has_designation_marker(std::string_view text) { return text.find(DESIGNATION_MARKER) != std::string_view::npos; }

// Text already in the target wins, and a blank source never overwrites it. What is copied is
// stored trimmed.
void fill_blank_text(std::optional<std::string>& target, const std::optional<std::string>& source) {
  if (target && !is_blank(*target)) return;
  if (!source || is_blank(*source)) return;
  target = std::string(trim_white_space(*source));
}

namespace {

// Removes the marker until none is left, so that a marker spelled across a
// removed one ("[DÉSIG[DÉSIGNÉE]NÉE]") cannot survive into the joined text.
std::string without_marker(std::string_view text) {
  std::string s(text);
  for (size_t at = s.find(DESIGNATION_MARKER); at != std::string::npos; at = s.find(DESIGNATION_MARKER))
    s.erase(at, DESIGNATION_MARKER.size());
  return s;
}

}  // namespace

// The marker is stripped from both sides and written once in front. A marked "fast" joined with
// "FAST" gives the marker, a space and "fast": equal parts are dropped ignoring ASCII case, and
// the target's spelling stays. Without marker and text the result is empty, not a blank string.
std::optional<std::string> merge_remarks(const std::optional<std::string>& target,
                                         const std::optional<std::string>& source) {
  bool designated = (target && has_designation_marker(*target)) || (source && has_designation_marker(*source));
  std::vector<std::string> parts;
  for (const auto* side : {&target, &source}) {
    if (!*side) continue;
    std::string cleaned = without_marker(**side);
    std::string part(trim_white_space(cleaned));
    if (part.empty()) continue;
    bool seen = false;
    for (const std::string& p : parts) seen = seen || equals_ignore_ascii_case(p, part);
    if (!seen) parts.push_back(std::move(part));
  }
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += REMARKS_JOINER;
    joined += parts[i];
  }
  if (designated) {
    std::string out(DESIGNATION_MARKER);
    if (!joined.empty()) {
      out += ' ';
      out += joined;
    }
    return out;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

// The target's points go in first and the sort is stable, so at equal times the target's point is
// the one kept. Times 1, 2, 2, 3 leave three points.
std::vector<Position> merge_trails(const std::vector<Position>& target, const std::vector<Position>& source) {
  std::vector<Position> all;
  all.reserve(target.size() + source.size());
  all.insert(all.end(), target.begin(), target.end());
  all.insert(all.end(), source.begin(), source.end());
  sort_trail_by_time(all);
  // One pass: keep a point only when its time differs from the last kept.
  size_t kept = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (kept > 0 && all[i].timestamp == all[kept - 1].timestamp) continue;
    if (kept != i) all[kept] = std::move(all[i]);
    ++kept;
  }
  all.resize(kept);
  // The points are in time order, so cutting at the front drops the oldest.
  if (all.size() > MAX_TRAIL_POINTS) all.erase(all.begin(), all.end() - MAX_TRAIL_POINTS);
  return all;
}

void merge_photos(std::vector<TrackPhoto>& target, const std::vector<TrackPhoto>& source) {
  // Reserved first: the set keeps views into the target's ids, which must
  // not move while photos are appended.
  target.reserve(target.size() + source.size());
  std::unordered_set<std::string_view> ids;
  ids.reserve(target.size() + source.size());
  for (const TrackPhoto& p : target) ids.insert(p.id);
  for (const TrackPhoto& p : source) {
    // insert() reports false for an id already present, which also filters repeats within the
    // source.
    if (ids.insert(p.id).second) target.push_back(p);
  }
}

void merge_tracks(Track& target, const Track& source) {
  // Taken over first, because the AIS id and the label test below both use it.
  if (!target.mmsi) target.mmsi = source.mmsi;

  // AIS on either side makes the result AIS. Its id then follows from the MMSI and may change
  // here, so a caller must note the target's id beforehand to remove the old entry.
  if (target.track_type == TrackKind::ais || source.track_type == TrackKind::ais) {
    target.track_type = TrackKind::ais;
    if (target.mmsi) target.id = ais_track_id(*target.mmsi);
  }

  if (is_placeholder_label(target.label, target.mmsi) && !is_placeholder_label(source.label, source.mmsi))
    target.label = source.label;

  fill_blank_text(target.callsign, source.callsign);
  fill_blank_text(target.vessel_type, source.vessel_type);
  fill_blank_text(target.stanag1166, source.stanag1166);
  fill_blank_text(target.nationality, source.nationality);
  fill_blank_text(target.created_by, source.created_by);
  fill_blank_text(target.modified_by, source.modified_by);

  if (affiliation_rank(source.classification) > affiliation_rank(target.classification))
    target.classification = source.classification;

  target.remarks = merge_remarks(target.remarks, source.remarks);
  target.trail = merge_trails(target.trail, source.trail);
  merge_photos(target.photos, source.photos);

  // On equal times the source wins. Latitude, longitude, time and altitude are taken together,
  // while speed, course and heading keep the target's value where the source has none.
  if (source.updated_at >= target.updated_at) {
    Position& p = target.position;
    const Position& s = source.position;
    p.latitude = s.latitude;
    p.longitude = s.longitude;
    p.timestamp = s.timestamp;
    p.altitude_m = s.altitude_m;
    if (s.speed_knots) p.speed_knots = s.speed_knots;
    if (s.course_deg) p.course_deg = s.course_deg;
    if (s.heading_deg) p.heading_deg = s.heading_deg;
    target.updated_at = source.updated_at;
  }
}

// A track is known by an MMSI or by being AIS. The roles change only if the source alone is known;
// otherwise the named order stands.
bool merge_roles_swapped(const Track& named_target, const Track& named_source) {
  bool target_known = named_target.mmsi.has_value() || named_target.track_type == TrackKind::ais;
  bool source_known = named_source.mmsi.has_value() || named_source.track_type == TrackKind::ais;
  return !target_known && source_known;
}

// Keeps a real name from being lost when the incoming track carries only a placeholder, such as
// its bare MMSI.
void keep_held_label(Track& incoming, const Track& held) {
  if (is_placeholder_label(incoming.label, incoming.mmsi) && !is_placeholder_label(held.label, held.mmsi))
    incoming.label = held.label;
}

}  // namespace brelmor::model
