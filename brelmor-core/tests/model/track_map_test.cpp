/*
 * Exercises a map of tracks keyed by id: inserting, removing, searching by MMSI and putting a
 * merged track in place of the ones it came from. The MMSI search is backed by an index, while
 * callers can also change tracks through references the map hands out, so the longest test
 * compares the search with a plain loop after each change. The merge tests follow the two-step
 * path in which merge_former_ids names the ids to drop and track_map_commit_merge drops them and
 * stores the result.
 */
#include "brelmor/core/model/track_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "brelmor/core/model/track_merge.h"
#include "model/model_fixtures.h"

namespace brelmor::model {
namespace {

using testing::track;

TEST(TrackMapInsert, ReturnsPreviousTrackAndKeepsOneEntry) {
  TrackMap map;
  EXPECT_FALSE(track_map_insert(map, "TRK-1", track("TRK-1", TrackKind::manual, "first")).has_value());
  auto previous = track_map_insert(map, "TRK-1", track("TRK-1", TrackKind::manual, "second"));
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->label, "first");
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(track_map_find(map, "TRK-1")->label, "second");
  // Ids are compared byte for byte.
  EXPECT_EQ(track_map_find(map, "trk-1"), nullptr);
  EXPECT_FALSE(track_map_insert(map, "trk-1", track("trk-1")).has_value());
  EXPECT_EQ(map.size(), 2u);
}

TEST(TrackMapRemove, GivesTheRemovedTrack) {
  TrackMap map;
  track_map_insert(map, "A", track("A"));
  auto removed = track_map_remove(map, "A");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->id, "A");
  EXPECT_FALSE(track_map_remove(map, "A").has_value());
  EXPECT_TRUE(map.empty());
}

TEST(TrackMapFindSameMmsi, SkipsOwnShipsItselfAndOtherMmsis) {
  TrackMap map;
  Track own = track("OWN-CLI-1", TrackKind::ownship);
  own.mmsi = 227001000u;
  Track other = track("TRK-2");
  other.mmsi = 227001001u;
  Track same = track("TRK-3");
  same.mmsi = 227001000u;
  track_map_insert(map, own.id, own);
  track_map_insert(map, other.id, other);

  Track posted = track("TRK-NEW");
  posted.mmsi = 227001000u;
  // The map holds the posted MMSI on an own ship and a different MMSI on TRK-2, so neither may
  // match; the search succeeds once TRK-3 is inserted.
  EXPECT_EQ(track_map_find_same_mmsi(map, posted), nullptr);
  track_map_insert(map, same.id, same);
  ASSERT_NE(track_map_find_same_mmsi(map, posted), nullptr);
  EXPECT_EQ(track_map_find_same_mmsi(map, posted)->id, "TRK-3");

  Track self = same;  // the same id is not another track
  EXPECT_EQ(track_map_find_same_mmsi(map, self), nullptr);
  Track posted_own = posted;
  posted_own.track_type = TrackKind::ownship;
  EXPECT_EQ(track_map_find_same_mmsi(map, posted_own), nullptr);
  Track no_mmsi = track("TRK-9");
  EXPECT_EQ(track_map_find_same_mmsi(map, no_mmsi), nullptr);
}

// The MMSI search answers from an index the map keeps beside its tracks:
// after each step of a run of changes made every way the map allows, it
// must give what a plain pass over the map gives.
TEST(TrackMapFindMmsi, AgreesWithAPlainPassAfterEveryKindOfChange) {
  auto tagged = [](std::string id, std::optional<uint32_t> mmsi, TrackKind kind = TrackKind::manual) {
    Track t = track(std::move(id), kind);
    t.mmsi = mmsi;
    return t;
  };
  struct Step {
    std::string what;
    std::function<void(TrackMap&)> change;
  };
  // The steps run in order on one map and build on each other, so moving or removing one changes
  // what later ones test. Track A, for example, starts with MMSI 1, is replaced with MMSI 2, gets
  // 4 through at and is then removed.
  const Step steps[] = {
      {"insert", [&](TrackMap& m) { track_map_insert(m, "A", tagged("A", 1)); }},
      {"insert another of the same MMSI", [&](TrackMap& m) { track_map_insert(m, "B", tagged("B", 1)); }},
      {"insert an own ship", [&](TrackMap& m) { track_map_insert(m, "OWN", tagged("OWN", 2, TrackKind::ownship)); }},
      {"insert without MMSI", [&](TrackMap& m) { track_map_insert(m, "C", tagged("C", std::nullopt)); }},
      {"replace, changing the MMSI", [&](TrackMap& m) { track_map_insert(m, "A", tagged("A", 2)); }},
      {"replace, setting an MMSI", [&](TrackMap& m) { track_map_insert(m, "C", tagged("C", 3)); }},
      {"replace, dropping the MMSI", [&](TrackMap& m) { track_map_insert(m, "B", tagged("B", std::nullopt)); }},
      {"emplace", [&](TrackMap& m) { m.emplace("D", tagged("D", 3)); }},
      {"insert_or_assign", [&](TrackMap& m) { m.insert_or_assign("D", tagged("D", 1)); }},
      {"assign through operator[]", [&](TrackMap& m) { m["E"] = tagged("E", 2); }},
      {"change through at", [&](TrackMap& m) { m.at("E").mmsi = 3u; }},
      {"change through find", [&](TrackMap& m) { m.find("C")->second.mmsi = 1u; }},
      {"change the kind through at", [&](TrackMap& m) { m.at("OWN").track_type = TrackKind::ais; }},
      {"change while iterating",
       [&](TrackMap& m) {
         for (auto& [id, t] : m)
           if (t.mmsi == 1u) t.mmsi = 4u;
       }},
      {"change through at, then remove", [&](TrackMap& m) {
         // The MMSI changes from 2 to 4 through a reference just before the removal, with no
         // search in between. Removing the track must therefore not leave it findable under the
         // old number.
         m.at("A").mmsi = 4u;
         track_map_remove(m, "A");
       }},
      {"remove", [&](TrackMap& m) { track_map_remove(m, "E"); }},
      {"erase", [&](TrackMap& m) { m.erase("D"); }},
      {"merge under a new id",
       [&](TrackMap& m) {
         track_map_insert(m, "F", tagged("F", 5));
         std::vector<std::string> former = {"F", "C"};
         track_map_commit_merge(m, former, tagged("AIS-5", 5, TrackKind::ais));
       }},
      {"erase_if", [&](TrackMap& m) { m.erase_if([](const auto& e) { return e.second.mmsi == 4u; }); }},
      {"replaced by a copy of another map",
       [&](TrackMap& m) {
         TrackMap other;
         track_map_insert(other, "G", tagged("G", 1));
         track_map_insert(other, "H", tagged("H", 1));
         // The search returns pointers, so after the copy it must lead to the tracks in m and not
         // to those in other.
         m = other;
         other.at("G").mmsi = 9u;  // the copy is its own
       }},
      {"replaced by a moved map",
       [&](TrackMap& m) {
         TrackMap other;
         track_map_insert(other, "I", tagged("I", 2));
         track_map_insert(other, "OWN", tagged("OWN", 2, TrackKind::ownship));
         m = std::move(other);
         // Inserting into the moved-from map must work on its own and leave m unchanged.
         track_map_insert(other, "J", tagged("J", 2));
       }},
      {"clear, then insert", [&](TrackMap& m) {
         m.clear();
         track_map_insert(m, "K", tagged("K", 3));
       }},
  };

  TrackMap map;
  for (const Step& step : steps) {
    step.change(map);
    std::vector<std::string> excepts = {""};
    // Read through as_const so that the check takes no mutable access of its own, which might
    // affect the index it is testing. Adding the held ids as exceptions makes the search pass over
    // one track and find another with the same MMSI.
    for (const auto& [id, t] : std::as_const(map)) excepts.push_back(id);
    for (uint32_t mmsi = 1; mmsi <= 5; ++mmsi) {
      for (const std::string& except : excepts) {
        const Track* plain = nullptr;
        for (const auto& [id, t] : std::as_const(map)) {
          // An unset MMSI does not compare equal to a number, so tracks without one drop out here.
          if (id != except && t.track_type != TrackKind::ownship && t.mmsi == mmsi) {
            plain = &t;
            // When several tracks share the MMSI, the first in map order is the expected answer,
            // and the search has to choose the same one.
            break;
          }
        }
        // Compares addresses, not contents: the search must return the very track held in the map,
        // or null where the loop found none.
        EXPECT_EQ(track_map_find_mmsi(map, mmsi, except), plain)
            << step.what << ": MMSI " << mmsi << " except \"" << except << "\"";
      }
    }
  }
}

// An operator merge whose result takes a new id must leave neither former
// id behind: otherwise the vessel shows twice.
TEST(TrackMapCommitMerge, RemovesEveryFormerIdWhenTheIdChanges) {
  TrackMap map;
  Track target = track("TRK-A");
  Track source = track("TRK-B", TrackKind::ais);
  source.mmsi = 227001000u;
  track_map_insert(map, target.id, target);
  track_map_insert(map, source.id, source);
  track_map_insert(map, "TRK-C", track("TRK-C"));

  // Merging changes this copy in place, including its id, so target keeps the old id that
  // merge_former_ids needs afterwards.
  Track merged = target;
  merge_tracks(merged, source);
  ASSERT_EQ(merged.id, "AIS-227001000");
  auto former = merge_former_ids(merged, target.id, source.id);
  EXPECT_EQ(former, (std::vector<std::string>{"TRK-A", "TRK-B"}));
  auto removed = track_map_commit_merge(map, former, merged);
  EXPECT_EQ(removed, (std::vector<std::string>{"TRK-A", "TRK-B"}));
  // Three tracks were held, two were removed and the merged one was added, which leaves two.
  EXPECT_EQ(map.size(), 2u);
  EXPECT_NE(track_map_find(map, "AIS-227001000"), nullptr);
  EXPECT_NE(track_map_find(map, "TRK-C"), nullptr);
}

TEST(TrackMapCommitMerge, KeepsTheMergedIdAndNamesOnlyTheOthers) {
  // The merged track's own id is left out of the list, and an id that is both target and source is
  // named once. If the three ids are equal, nothing is left to remove.
  struct Case {
    std::string merged, target, source;
    std::vector<std::string> former;
  } cases[] = {
      {"AIS-1", "AIS-1", "TRK-X", {"TRK-X"}},
      {"AIS-1", "TRK-X", "AIS-1", {"TRK-X"}},
      {"AIS-1", "TRK-X", "TRK-X", {"TRK-X"}},
      {"T", "T", "T", {}},
  };
  for (const auto& c : cases) {
    Track merged = track(c.merged);
    EXPECT_EQ(merge_former_ids(merged, c.target, c.source), c.former);
  }

  // A posted track already held under its own id and merged into an AIS
  // track leaves the map too; an id that was never held is named but not
  // reported as removed.
  TrackMap map;
  Track held = track("AIS-1", TrackKind::ais);
  held.mmsi = 1u;
  track_map_insert(map, "AIS-1", held);
  track_map_insert(map, "TRK-P", track("TRK-P"));
  // The list holds the merged track's own id as well, which must be neither removed nor reported.
  // Of the two tracks held, TRK-P goes and AIS-1 stays, so the size is 1.
  std::vector<std::string> former = {"TRK-P", "TRK-NEVER", "AIS-1"};
  auto removed = track_map_commit_merge(map, former, held);
  EXPECT_EQ(removed, std::vector<std::string>{"TRK-P"});
  EXPECT_EQ(map.size(), 1u);
  EXPECT_NE(track_map_find(map, "AIS-1"), nullptr);
}

}  // namespace
}  // namespace brelmor::model
