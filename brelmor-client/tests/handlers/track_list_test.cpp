#include "brelmor/client/handlers/track_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brelmor/core/model/track_json.h"

namespace brelmor::client {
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

TEST(TrackListJson, EveryListIsTheTracksWrittenAfreshWhateverChangedBetween) {
  runtime::Guarded<model::TrackMap> map;
  TrackListJson list;
  EXPECT_EQ(list.list(map), "[]");
  map.write([](model::TrackMap& m) {
    for (int i = 0; i < 20; ++i) m.emplace("T-" + std::to_string(i), track("T-" + std::to_string(i), 48.0 + i * 0.01));
  });
  EXPECT_EQ(list.list(map), afresh(map));
  // A move, a trail point, a new label, a removal and an addition.
  map.write([](model::TrackMap& m) {
    m.at("T-3").position.latitude = 47.5;
    m.at("T-4").trail.push_back(m.at("T-4").position);
    m.at("T-5").label = "Renommé";
    m.erase("T-6");
    m.emplace("T-NEW", track("T-NEW", 49.0));
  });
  const std::string after = list.list(map);
  EXPECT_EQ(after, afresh(map));
  EXPECT_NE(after.find("Renommé"), std::string::npos);
  EXPECT_EQ(after.find("\"T-6\""), std::string::npos);
  // Nothing changed: the same text again.
  EXPECT_EQ(list.list(map), after);
  map.write([](model::TrackMap& m) { m.clear(); });
  EXPECT_EQ(list.list(map), "[]");
}

}  // namespace
}  // namespace brelmor::client
