/*
 * Pins how two tracks are folded into one: the target is changed in place, the source stays as it
 * was, and each group of fields follows its own rule. Most tests are tables whose rows set up a
 * target and a source, make the call and compare the result. Label, remark, trail and photo
 * helpers are called directly, while affiliation, id and position rules are observed through
 * merge_tracks.
 */
#include "brelmor/core/model/track_merge.h"

#include <gtest/gtest.h>

#include "model/model_fixtures.h"

namespace brelmor::model {
namespace {

using testing::at;
using testing::pos;
using testing::track;

const std::string kMarker = "[DÉSIGNÉE]";

// Sizes count UTF-8 bytes, not characters: the marker has ten characters, two of them É at two
// bytes each, giving 12. The joiner is a three-byte bullet between two spaces, giving 5.
TEST(TrackMerge, MarkerAndJoinerBytes) {
  EXPECT_EQ(DESIGNATION_MARKER.size(), 12u);
  EXPECT_EQ(std::string(DESIGNATION_MARKER), kMarker);
  EXPECT_EQ(REMARKS_JOINER.size(), 5u);
  EXPECT_EQ(std::string(REMARKS_JOINER), " • ");
}

// The label is trimmed and compared without regard to ASCII case. "mmsi" must be followed by a
// plain space and more text, so a bare "MMSI", a tab or a no-break space does not count. Digits
// are compared as text: "0227001000" has the MMSI's value yet is a real name.
TEST(IsPlaceholderLabel, TableForMmsi227001000) {
  struct Case {
    std::string label;
    bool placeholder;
  } cases[] = {
      {"", true},
      {"   ", true},
      {"Contact", true},
      {" CONTACT ", true},
      {"cOnTaCt", true},
      {"mmsi 227001000", true},
      {"Mmsi x", true},
      {"227001000", true},
      {" 227001000\t", true},
      {"0227001000", false},
      {"Contact 2", false},
      {"MMSI", false},
      {"MMSI\t227001000", false},
      {"MMSI\xC2\xA0" "1", false},
      {"Sirius", false},
      {"227001001", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_placeholder_label(c.label, 227001000u), c.placeholder) << "label '" << c.label << "'";
}

// Digits are a placeholder only when they spell the track's own MMSI; without one they are a name.
// Zero is a present MMSI, distinct from nullopt.
TEST(IsPlaceholderLabel, DigitsCountOnlyWithTheirMmsi) {
  EXPECT_FALSE(is_placeholder_label("227001000", std::nullopt));
  EXPECT_TRUE(is_placeholder_label("0", 0u));
  EXPECT_TRUE(is_placeholder_label("4294967295", 4294967295u));
}

// A target with visible text wins. Otherwise a non-blank source is copied in trimmed, and a blank
// or absent source leaves the target as it was, so three spaces are not reset to nullopt.
TEST(FillBlankText, Table) {
  using O = std::optional<std::string>;
  struct Case {
    O target, source, result;
  } cases[] = {
      {std::nullopt, O("  FABC  "), O("FABC")},
      {O("   "), std::nullopt, O("   ")},
      {O("   "), O("  "), O("   ")},
      {O(""), O(" X\t"), O("X")},
      {O("KEEP"), O("OTHER"), O("KEEP")},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, O(""), std::nullopt},
  };
  for (const auto& c : cases) {
    O t = c.target;
    fill_blank_text(t, c.source);
    EXPECT_EQ(t, c.result);
  }
}

// Markers are cut from both texts, the rest is trimmed and joined, and one marker goes in front if
// either side had one. A source that repeats the target, ASCII case aside, adds nothing, but É and
// é differ, so both Épave texts stay. In the last row, cutting the inner marker closes its two
// halves into a new one, so cutting must go on until none is left.
TEST(MergeRemarks, Table) {
  using O = std::optional<std::string>;
  struct Case {
    O target, source, merged;
  } cases[] = {
      {O(kMarker + " Navire suspect"), O("navire SUSPECT"), O(kMarker + " Navire suspect")},
      {std::nullopt, O(kMarker), O(kMarker)},
      {O("Pêche"), O("Remorquage"), O("Pêche • Remorquage")},
      {O("A" + kMarker + "B"), std::nullopt, O(kMarker + " AB")},
      {O("  "), std::nullopt, std::nullopt},
      {O("Épave"), O("épave"), O("Épave • épave")},
      {O("[désignée] x"), std::nullopt, O("[désignée] x")},
      {std::nullopt, std::nullopt, std::nullopt},
      {O(""), O(" "), std::nullopt},
      {O("x"), O(" X "), O("x")},
      {O("a " + kMarker), O(kMarker + " b"), O(kMarker + " a • b")},
      {O("[DÉSIG" + kMarker + "NÉE] y"), std::nullopt, O(kMarker + " y")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merge_remarks(c.target, c.source), c.merged)
        << "target " << c.target.value_or("(absent)") << " source " << c.source.value_or("(absent)");
  }
}

TEST(HasDesignationMarker, MatchesExactBytesAnywhere) {
  EXPECT_TRUE(has_designation_marker("x" + kMarker + "y"));
  EXPECT_FALSE(has_designation_marker("[DESIGNEE]"));
  // Decomposed É (E + combining acute) is another byte sequence.
  EXPECT_FALSE(has_designation_marker("[DE\xCC\x81SIGNE\xCC\x81" "E]"));
}

// The higher rank wins whichever side holds it: hostile beats suspect, and friendly beats neutral,
// which beats unknown.
TEST(AffiliationRank, NeutralRanksBelowFriendly) {
  struct Case {
    Affiliation target, source, merged;
  } cases[] = {
      {Affiliation::neutral, Affiliation::friendly, Affiliation::friendly},
      {Affiliation::friendly, Affiliation::neutral, Affiliation::friendly},
      {Affiliation::hostile, Affiliation::suspect, Affiliation::hostile},
      {Affiliation::unknown, Affiliation::unknown, Affiliation::unknown},
      {Affiliation::unknown, Affiliation::neutral, Affiliation::neutral},
      {Affiliation::suspect, Affiliation::hostile, Affiliation::hostile},
  };
  for (const auto& c : cases) {
    Track t = track("T"), s = track("S");
    t.classification = c.target;
    s.classification = c.source;
    merge_tracks(t, s);
    EXPECT_EQ(t.classification, c.merged);
  }
}

// The target's own MMSI wins and the source's only fills a gap. An ais track on either side turns
// a manual one into ais. The id is settled last, from the merged values: an ais result with an
// MMSI becomes "AIS-" plus that number, so 111 against 222 gives "AIS-111", while any other result
// keeps "T".
TEST(MergeTracks, MmsiKindAndId) {
  struct Case {
    TrackKind target_kind, source_kind;
    std::optional<uint32_t> target_mmsi, source_mmsi;
    TrackKind kind;
    std::string id;
    std::optional<uint32_t> mmsi;
  } cases[] = {
      {TrackKind::manual, TrackKind::manual, std::nullopt, 227001000u, TrackKind::manual, "T", 227001000u},
      {TrackKind::manual, TrackKind::ais, std::nullopt, 227001000u, TrackKind::ais, "AIS-227001000", 227001000u},
      {TrackKind::ais, TrackKind::manual, std::nullopt, 227001000u, TrackKind::ais, "AIS-227001000", 227001000u},
      {TrackKind::manual, TrackKind::ais, std::nullopt, std::nullopt, TrackKind::ais, "T", std::nullopt},
      {TrackKind::manual, TrackKind::ais, 111u, 222u, TrackKind::ais, "AIS-111", 111u},
      {TrackKind::emergency, TrackKind::manual, 5u, 6u, TrackKind::emergency, "T", 5u},
      {TrackKind::manual, TrackKind::ais, 7u, std::nullopt, TrackKind::ais, "AIS-7", 7u},
  };
  for (const auto& c : cases) {
    Track t = track("T", c.target_kind), s = track("S", c.source_kind);
    t.mmsi = c.target_mmsi;
    s.mmsi = c.source_mmsi;
    merge_tracks(t, s);
    EXPECT_EQ(t.track_type, c.kind);
    EXPECT_EQ(t.id, c.id);
    EXPECT_EQ(t.mmsi, c.mmsi);
  }
}

// The target's label is judged by the merged MMSI, the source's by its own. So "5" from a source
// with MMSI 5 is a placeholder and is left out, while "5" from a source with MMSI 6 is a name and
// is taken, although the merged MMSI is 5. A taken label keeps its surrounding spaces, unlike the
// callsign.
TEST(MergeTracks, LabelTakenOnlyFromNonPlaceholderSource) {
  struct Case {
    std::string target_label;
    std::optional<uint32_t> target_mmsi;
    std::string source_label;
    std::optional<uint32_t> source_mmsi;
    std::string merged;
  } cases[] = {
      // The target's digits become a placeholder once it takes the source's MMSI.
      {"227001000", std::nullopt, "Sirius", 227001000u, "Sirius"},
      {"Contact", std::nullopt, "MMSI 1", std::nullopt, "Contact"},
      {"Contact", std::nullopt, "  Sirius  ", std::nullopt, "  Sirius  "},
      {"Aldebaran", std::nullopt, "Sirius", std::nullopt, "Aldebaran"},
      {"", 5u, "5", 5u, ""},
      {"", 5u, "5", 6u, "5"},
  };
  for (const auto& c : cases) {
    Track t = track("T", TrackKind::manual, c.target_label), s = track("S", TrackKind::manual, c.source_label);
    t.mmsi = c.target_mmsi;
    s.mmsi = c.source_mmsi;
    merge_tracks(t, s);
    EXPECT_EQ(t.label, c.merged) << c.target_label << " / " << c.source_label;
  }
}

TEST(MergeTracks, FillsBlankTextsAndKeepsSourceIdAndSource) {
  Track t = track("T"), s = track("S");
  t.callsign = "   ";
  s.callsign = "  FABC  ";
  s.vessel_type = " Cargo";
  t.stanag1166 = "TM";
  s.stanag1166 = "YAC";
  s.nationality = "FRA";
  s.created_by = "alice ";
  s.modified_by = "bob";
  s.source_id = "CLI-ffffff";
  // Compared again after the merge to show that the source was not altered.
  const Track source_before = s;
  merge_tracks(t, s);
  EXPECT_EQ(t.callsign, "FABC");
  EXPECT_EQ(t.vessel_type, "Cargo");
  EXPECT_EQ(t.stanag1166, "TM");
  EXPECT_EQ(t.nationality, "FRA");
  EXPECT_EQ(t.created_by, "alice");
  EXPECT_EQ(t.modified_by, "bob");
  EXPECT_EQ(t.source_id, "CLI-0a1b2c");
  EXPECT_EQ(s, source_before);
}

// Both sides hold a point at 120 seconds and the target's is kept, so latitude 4 disappears, while
// the source's point at 60 seconds lands between the target's two.
TEST(MergeTrails, UnionSortedOneTimeEachTargetFirst) {
  std::vector<Position> target = {pos(1, 0, at(0)), pos(2, 0, at(120))};
  std::vector<Position> source = {pos(3, 0, at(60)), pos(4, 0, at(120))};
  auto merged = merge_trails(target, source);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].latitude, 1);
  EXPECT_EQ(merged[1].latitude, 3);
  EXPECT_EQ(merged[2].latitude, 2);  // the target's 10:02
}

// The target holds even seconds 0 to 198 and the source odd seconds 1 to 199, giving 200 distinct
// times. Keeping the newest 120 drops seconds 0 to 79.
TEST(MergeTrails, KeepsNewest120AndSortsUnsortedInput) {
  std::vector<Position> target, source;
  for (int i = 0; i < 100; ++i) target.push_back(pos(i, 0, at(2 * i)));
  // Filled newest first, so the result is in order only if the merge sorts its input itself.
  for (int i = 99; i >= 0; --i) source.push_back(pos(1000 + i, 0, at(2 * i + 1)));
  auto merged = merge_trails(target, source);
  ASSERT_EQ(merged.size(), MAX_TRAIL_POINTS);
  EXPECT_EQ(merged.front().timestamp, at(80));
  EXPECT_EQ(merged.back().timestamp, at(199));
  for (size_t i = 1; i < merged.size(); ++i) EXPECT_LT(merged[i - 1].timestamp, merged[i].timestamp);
}

// A time repeated within one side is also reduced to its first point, so latitude 2 is dropped.
TEST(MergeTrails, EqualTimesWithinOneSideAndEmptySides) {
  EXPECT_TRUE(merge_trails({}, {}).empty());
  std::vector<Position> source = {pos(1, 0, at(5)), pos(2, 0, at(5)), pos(3, 0, at(5, 1))};
  auto merged = merge_trails({}, source);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].latitude, 1);
  EXPECT_EQ(merged[1].latitude, 3);  // one nanosecond apart is another time
}

// Ids already held are skipped, including those added earlier in the same merge: p2 is known and
// the second p3 repeats the first, so only p3 and p4 join the target's three entries.
TEST(MergePhotos, UnionByIdTargetFirst) {
  auto photo = [](std::string id, std::string by) { return TrackPhoto{std::move(id), std::move(by), at()}; };
  std::vector<TrackPhoto> target = {photo("p1", "a"), photo("p2", "a"), photo("p1", "dup")};
  std::vector<TrackPhoto> source = {photo("p2", "other"), photo("p3", "b"), photo("p3", "again"), photo("p4", "c")};
  merge_photos(target, source);
  ASSERT_EQ(target.size(), 5u);
  EXPECT_EQ(target[0].id, "p1");
  EXPECT_EQ(target[1].taken_by, "a");
  EXPECT_EQ(target[2].taken_by, "dup");  // the target's own duplicates stay
  EXPECT_EQ(target[3].taken_by, "b");
  EXPECT_EQ(target[4].id, "p4");
}

// The tracks' updated_at decides, not the positions' own timestamps: in the last row the source's
// position is later, 50 seconds against 0, yet is refused. On a tie the source wins, and one
// nanosecond is enough to turn the result.
TEST(MergeTracks, PositionRule) {
  Track t = track("T"), s = track("S");
  t.position = pos(1, 2, at(0));
  t.position.altitude_m = 10;
  t.position.speed_knots = 7;
  t.position.heading_deg = 90;
  s.position = pos(3, 4, at(50));
  s.position.course_deg = 180;
  s.position.heading_deg = 270;

  struct Case {
    DateTime target_at, source_at;
    bool taken;
  } cases[] = {{at(10), at(10), true}, {at(10), at(10, 1), true}, {at(10, 1), at(10), false}};
  for (const auto& c : cases) {
    // Fresh copies keep one row's merge from changing the input of the next.
    Track target = t, source = s;
    target.updated_at = c.target_at;
    source.updated_at = c.source_at;
    merge_tracks(target, source);
    if (c.taken) {
      EXPECT_EQ(target.position.latitude, 3);
      EXPECT_EQ(target.position.longitude, 4);
      EXPECT_EQ(target.position.timestamp, at(50));
      EXPECT_EQ(target.position.altitude_m, std::nullopt);  // an absent altitude clears the target's
      EXPECT_EQ(target.position.speed_knots, 7.0);          // kept where the source has none
      EXPECT_EQ(target.position.course_deg, 180.0);
      EXPECT_EQ(target.position.heading_deg, 270.0);
      EXPECT_EQ(target.updated_at, c.source_at);
    } else {
      EXPECT_EQ(target.position, t.position);
      EXPECT_EQ(target.updated_at, c.target_at);
    }
  }
}

// Age guards only the position and updated_at; a source 50 seconds older still supplies its label,
// classification, remarks, trail and photos.
TEST(MergeTracks, OlderSourceStillMergesEverythingButPosition) {
  Track t = track("T", TrackKind::manual, "Contact"), s = track("S", TrackKind::manual, "Sirius");
  t.updated_at = at(100);
  s.updated_at = at(50);
  s.classification = Affiliation::hostile;
  s.remarks = "R";
  s.trail = {pos(9, 9, at(1))};
  s.photos = {TrackPhoto{"p", "a", at()}};
  s.position = pos(5, 5, at(50));
  merge_tracks(t, s);
  EXPECT_EQ(t.label, "Sirius");
  EXPECT_EQ(t.classification, Affiliation::hostile);
  EXPECT_EQ(t.remarks, "R");
  ASSERT_EQ(t.trail.size(), 1u);
  EXPECT_EQ(t.photos.size(), 1u);
  EXPECT_EQ(t.position.latitude, 48.38);
  EXPECT_EQ(t.updated_at, at(100));
  // The lost source position is not added to the trail.
  EXPECT_EQ(t.trail[0].latitude, 9);
}

// A track counts as known when it is ais or has an MMSI. Roles are swapped only when the source is
// known and the target is not, so a manual target with MMSI 2 keeps its role against an ais
// source.
TEST(MergeRolesSwapped, KnownVesselStaysTarget) {
  struct Case {
    TrackKind target_kind;
    std::optional<uint32_t> target_mmsi;
    TrackKind source_kind;
    std::optional<uint32_t> source_mmsi;
    bool swapped;
  } cases[] = {
      {TrackKind::manual, std::nullopt, TrackKind::ais, std::nullopt, true},
      {TrackKind::manual, std::nullopt, TrackKind::manual, 227001000u, true},
      {TrackKind::manual, std::nullopt, TrackKind::manual, std::nullopt, false},
      {TrackKind::ais, std::nullopt, TrackKind::ais, 1u, false},
      {TrackKind::manual, 2u, TrackKind::ais, 1u, false},
  };
  for (const auto& c : cases) {
    Track t = track("T", c.target_kind), s = track("S", c.source_kind);
    t.mmsi = c.target_mmsi;
    s.mmsi = c.source_mmsi;
    EXPECT_EQ(merge_roles_swapped(t, s), c.swapped);
  }
}

// An incoming placeholder gives way to the held label unless that is a placeholder too. The held
// "5" is one next to MMSI 5, so the empty label stays; with no MMSI the same "5" is a name and is
// kept.
TEST(KeepHeldLabel, OnlyOverAPlaceholder) {
  struct Case {
    std::string incoming;
    std::optional<uint32_t> incoming_mmsi;
    std::string held;
    std::optional<uint32_t> held_mmsi;
    std::string result;
  } cases[] = {
      {"227001000", 227001000u, "Sirius", 227001000u, "Sirius"},
      {"Contact", std::nullopt, "Sirius", std::nullopt, "Sirius"},
      {"Vega", std::nullopt, "Sirius", std::nullopt, "Vega"},
      {"", std::nullopt, "5", 5u, ""},
      {"", std::nullopt, "5", std::nullopt, "5"},
  };
  for (const auto& c : cases) {
    Track in = track("T", TrackKind::ais, c.incoming), held = track("T", TrackKind::ais, c.held);
    in.mmsi = c.incoming_mmsi;
    held.mmsi = c.held_mmsi;
    keep_held_label(in, held);
    EXPECT_EQ(in.label, c.result);
  }
}

}  // namespace
}  // namespace brelmor::model
