#include "brelmor/client/handlers/track_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "brelmor/core/model/track_json.h"
#include "brelmor/core/model/track_map.h"

namespace brelmor::client::handlers {
namespace {

model::Track track(const std::string& id, double lat) {
  model::Track t;
  t.id = id;
  t.track_type = model::TrackKind::manual;
  t.label = "Contact " + id;
  t.position.latitude = lat;
  t.position.longitude = -4.5;
  return t;
}

// What the list must be: the map's tracks written afresh, in its order.
std::string afresh(const runtime::Guarded<model::TrackMap>& map) {
  return map.read([](const model::TrackMap& m) {
    std::vector<model::Track> all;
    for (const auto& [id, t] : m) all.push_back(t);
    std::string out;
    model::write_tracks_json(out, all);
    return out;
  });
}

// Small pictures, and pictures with more changed tracks than one hold of the
// map's lock copies, which are taken in several passes.
TEST(TrackListJson, EveryListIsTheTracksWrittenAfreshWhateverChangedBetween) {
  for (const int count : {20, 150, 1000}) {
    SCOPED_TRACE(count);
    runtime::Guarded<model::TrackMap> map;
    TrackListJson list;
    EXPECT_EQ(list.list(map), "[]");
    map.write([&](model::TrackMap& m) {
      for (int i = 0; i < count; ++i) m.emplace("T-" + std::to_string(i), track("T-" + std::to_string(i), 48.0 + i * 0.01));
    });
    EXPECT_EQ(list.list(map), afresh(map));
    // A move, a trail point, a new label, a removal and an addition.
    map.write([](model::TrackMap& m) {
      model::track_map_find(m, "T-3")->position.latitude = 47.5;
      model::Track* t4 = model::track_map_find(m, "T-4");
      t4->trail.push_back(t4->position);
      model::track_map_find(m, "T-5")->label = "Renommé";
      m.erase("T-6");
      m.emplace("T-NEW", track("T-NEW", 49.0));
    });
    const std::string after = list.list(map);
    EXPECT_EQ(after, afresh(map));
    EXPECT_NE(after.find("Renommé"), std::string::npos);
    EXPECT_EQ(after.find("\"T-6\""), std::string::npos);
    // Nothing changed: the same text again.
    EXPECT_EQ(list.list(map), after);
    // Every track changed at once.
    map.write([](model::TrackMap& m) {
      for (auto& [id, t] : m) model::track_map_find(m, id)->remarks = "Vue";
    });
    EXPECT_EQ(list.list(map), afresh(map));
    map.write([](model::TrackMap& m) { m.clear(); });
    EXPECT_EQ(list.list(map), "[]");
  }
}

// A list taken in several passes while writers change every track between
// them is still one state of the map: each write gives all the tracks the
// same new label, so a list mixing two states would show two labels.
TEST(TrackListJson, AListTakenInSeveralPassesIsOneStateOfTheMap) {
  constexpr int kTracks = 400;
  runtime::Guarded<model::TrackMap> map;
  map.write([](model::TrackMap& m) {
    for (int i = 0; i < kTracks; ++i) {
      model::Track t = track("T-" + std::to_string(i), 48.0);
      t.label = "G0";
      m.emplace(t.id, t);
    }
  });
  std::atomic<bool> stop{false};
  // Stops and joins the writer however the test leaves, a failed assertion
  // included.
  struct Joined {
    std::atomic<bool>& stop;
    std::thread thread;
    ~Joined() {
      stop = true;
      thread.join();
    }
  };
  Joined writer{stop, std::thread([&] {
    for (int gen = 1; !stop.load() && gen < 1000000; ++gen) {
      map.write([gen](model::TrackMap& m) {
        // A track comes with every odd state and goes with every even one.
        if (gen % 2) {
          m.emplace("T-ODD", track("T-ODD", 47.0));
        } else {
          m.erase("T-ODD");
        }
        for (auto& [id, t] : m) model::track_map_find(m, id)->label = "G" + std::to_string(gen);
      });
      // Now between two passes, now after a whole list.
      std::this_thread::sleep_for(std::chrono::microseconds(gen % 3 * 200));
    }
  })};
  TrackListJson list;
  for (int i = 0; i < 20; ++i) {
    const http::JoinedTexts made = list.pieces(map);
    std::set<std::string> labels;
    for (const auto& item : made.items) {
      const size_t at = item->find("\"label\":\"");
      ASSERT_NE(at, std::string::npos);
      labels.insert(item->substr(at + 9, item->find('"', at + 9) - at - 9));
    }
    ASSERT_EQ(labels.size(), 1u) << "list " << i;
    const bool odd = (labels.begin()->back() - '0') % 2 == 1;
    EXPECT_EQ(made.items.size(), kTracks + (odd ? 1u : 0u)) << *labels.begin();
  }
}

// A list already made keeps its texts whatever happens to the tracks after;
// every way a held track is replaced or changed gives it a new text.
TEST(TrackListJson, AMadeListKeepsItsTextsAndEveryKindOfChangeIsSeen) {
  runtime::Guarded<model::TrackMap> map;
  map.write([](model::TrackMap& m) {
    for (int i = 0; i < 6; ++i) model::track_map_insert(m, "T-" + std::to_string(i), track("T-" + std::to_string(i), 48.0));
  });
  TrackListJson list;
  const http::JoinedTexts first = list.pieces(map);
  const std::string first_text = first.joined();
  ASSERT_EQ(first_text, afresh(map));

  struct Change {
    const char* what;
    void (*apply)(model::TrackMap&);
  };
  const Change changes[] = {
      {"replaced by track_map_insert", [](model::TrackMap& m) { model::track_map_insert(m, "T-0", track("T-0", 47.0)); }},
      {"assigned a changed copy",
       [](model::TrackMap& m) {
         model::Track copy = m.at("T-1");
         copy.label = "Copie";
         m["T-1"] = copy;
       }},
      {"changed through the mutable look-up", [](model::TrackMap& m) { model::track_map_find(m, "T-2")->callsign = "F-ABC"; }},
      {"removed and added again changed",
       [](model::TrackMap& m) {
         auto gone = model::track_map_remove(m, "T-3");
         gone->remarks = "Revenue";
         model::track_map_insert(m, "T-3", *gone);
       }},
      {"moved to another id",
       [](model::TrackMap& m) {
         auto moved = model::track_map_remove(m, "T-4");
         moved->id = "T-4b";
         model::track_map_insert(m, "T-4b", std::move(*moved));
       }},
  };
  for (const Change& c : changes) {
    map.write(c.apply);
    EXPECT_EQ(list.list(map), afresh(map)) << c.what;
    EXPECT_EQ(first.joined(), first_text) << c.what;
  }
}

}  // namespace
}  // namespace brelmor::client::handlers
