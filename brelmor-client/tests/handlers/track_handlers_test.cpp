// The track routes of a real client, over loopback, with its real store.
#include "brelmor/client/handlers/track_handlers.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <map>

#include "brelmor/client/account/user_profile.h"
#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/text_reader.h"
#include "handlers/api_fixture.h"

namespace brelmor::client::handlers {
namespace {

using model::Track;
using model::TrackKind;
using testing::make_track;
using testing::Reply;

class TrackRoutes : public testing::ApiFixture {
 protected:
  // EXPECT reports an unreadable body without stopping the test, so a default Track is returned
  // instead of dereferencing an empty result. The caller's own field checks then run against that
  // default.
  Track answer_track(const Reply& r) {
    auto t = model::deserialize_track_json(r.body);
    EXPECT_TRUE(t) << r.body;
    return t ? *t : Track{};
  }
  // Only the start of a queued upsert, ending right after the quoted id. Tests look for it with
  // rfind(prefix, 0), which can match at position 0 alone, so the rest of the payload, with its
  // time of update, need not be known.
  static std::string upsert_op(const std::string& id) {
    return R"({"type":"track_upsert","payload":{"id":")" + id + "\"";
  }
  // The complete text of a queued deletion, closing braces included, so tests compare it for
  // equality rather than as a prefix.
  static std::string delete_op(const std::string& id) {
    return R"({"type":"track_delete","payload":{"track_id":")" + id + "\"}}";
  }
};

TEST_F(TrackRoutes, PositionBoundsAndBlankTextsDecideValidity) {
  struct Case {
    const char* what;
    double lat;
    double lon;
    std::string id;
    std::string label;
    unsigned status;
  };
  // The bounds are inclusive: 90 and 180 of either sign pass, and a millionth of a degree more is
  // refused. The blank id begins with a wide non-ASCII space, so a check that knew only ASCII
  // blanks would let it through.
  const Case cases[] = {
      {"north pole and antimeridian", 90.0, -180.0, "T-1", "A", 201},
      {"south pole and east", -90.0, 180.0, "T-2", "A", 201},
      {"just past the pole", 90.000001, 0, "T-3", "A", 400},
      {"just past the antimeridian", 0, -180.000001, "T-4", "A", 400},
      {"blank label", 10, 10, "T-5", " \t ", 400},
      {"blank id", 10, 10, "　 ", "A", 400},
      {"id with blanks around", 10, 10, "  T-6 ", "A", 201},
  };
  for (const auto& c : cases) {
    Track t = make_track(c.id);
    t.position.latitude = c.lat;
    t.position.longitude = c.lon;
    t.label = c.label;
    Reply r = call("POST", "/api/tracks", testing::body_of(t));
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (c.status == 400) {
      EXPECT_EQ(r.body, "Piste invalide (coordonnées, identifiant ou libellé)") << c.what;
      EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    }
  }
  EXPECT_TRUE(held("  T-6 ")) << "the id is kept with its blanks";
  EXPECT_TRUE(stored("  T-6 "));
}

TEST_F(TrackRoutes, OwnShipIdIsRefusedAfterValidation) {
  Track t = make_track(own_id());
  Reply conflict = call("POST", "/api/tracks", testing::body_of(t));
  EXPECT_EQ(conflict.status, 409u);
  EXPECT_EQ(conflict.body, "La position propre est alimentée par le GPS.");
  // The id is still the own ship's, so both refusals now apply. Getting 400 instead of 409 is what
  // shows that the position is checked first.
  t.position.latitude = 91;
  EXPECT_EQ(call("POST", "/api/tracks", testing::body_of(t)).status, 400u);
  // Of kind ownship under another id: accepted, queued, never stored.
  Reply other = call("POST", "/api/tracks", testing::body_of(make_track("OTHER-OWN", TrackKind::ownship)));
  EXPECT_EQ(other.status, 201u);
  EXPECT_FALSE(stored("OTHER-OWN"));
  // The single entry belongs to OTHER-OWN: neither the 409 nor the 400 before it left anything in
  // the queue.
  ASSERT_EQ(outbox().size(), 1u);
  EXPECT_EQ(outbox()[0].rfind(upsert_op("OTHER-OWN"), 0), 0u);
}

TEST_F(TrackRoutes, BodyRulesComeBeforeTheHandler) {
  std::string no_source = testing::body_of(make_track("T"));
  // Cuts the member together with its trailing comma, by the length of the text with "SRC" in it.
  // The rest must stay well-formed JSON, otherwise the answer would be the 400 of a syntax error
  // and not the 422 of an absent member.
  no_source.replace(no_source.find("\"source_id\""), std::string("\"source_id\":\"SRC\",").size(), "");
  Reply missing = call("POST", "/api/tracks", no_source);
  EXPECT_EQ(missing.status, 422u) << missing.body;
  EXPECT_NE(missing.body.find("source_id"), std::string::npos) << missing.body;
  // Broken syntax answers 400, while a body that parses but lacks a member answers 422. The last
  // post has a good body under the wrong content type, so its 415 can come from the type alone.
  EXPECT_EQ(call("POST", "/api/tracks", "{", "application/json").status, 400u);
  EXPECT_EQ(call("POST", "/api/tracks", testing::body_of(make_track("T")), "text/plain").status, 415u);
  EXPECT_TRUE(outbox().empty());
}

TEST_F(TrackRoutes, UpsertCompletesTheTrackAndKeepsTheFirstCreator) {
  Track t = make_track("T-1");
  // Three fields the route must settle itself: an empty source becomes the client's id, the
  // creator sent in the body is replaced by the configured callsign, and the epoch as update time
  // makes any current time compare as later.
  t.source_id = "";
  t.created_by = "forged";
  t.updated_at = *DateTime::from_unix(0);
  Reply first = call("POST", "/api/tracks", testing::body_of(t));
  ASSERT_EQ(first.status, 201u);
  EXPECT_EQ(first.header("content-type"), "application/json");
  Track a = answer_track(first);
  const std::string callsign = state().client_config->get().callsign;
  EXPECT_EQ(a.created_by, callsign);
  EXPECT_EQ(a.source_id, client_id());
  EXPECT_GT(a.updated_at, t.updated_at);

  // The second post comes from another user and still carries "forged" as creator. The answer has
  // neither name but the first callsign, so the creator is taken from the track already held. A
  // source that is not empty is left as posted.
  log_in("Another", std::string("OTHER"), account::UserRole::supervisor);
  t.source_id = "KEPT";
  Track b = answer_track(call("POST", "/api/v1/tracks", testing::body_of(t)));
  EXPECT_EQ(b.created_by, callsign) << "the creator sticks";
  EXPECT_EQ(b.source_id, "KEPT");
  EXPECT_TRUE(stored("T-1"));
  // Each post has its own entry, even for the same id: a later upsert does not replace the one
  // still waiting.
  ASSERT_EQ(outbox().size(), 2u);
}

TEST_F(TrackRoutes, PostWithTheMmsiOfAnAisTrackFoldsIntoIt) {
  put(make_track("AIS-227006760", TrackKind::ais, 227006760u));
  put(make_track("MAN-1"));  // the posted id is already held and stored
  ASSERT_EQ(call("POST", "/api/tracks", testing::body_of(make_track("MAN-1"))).status, 201u);
  ASSERT_TRUE(stored("MAN-1"));
  // The post of MAN-1 just above has already queued an upsert, so the merge is measured from here.
  // It must add exactly two entries, the deletion of MAN-1 and then the upsert of the AIS track.
  const size_t before = outbox().size();

  Reply r = call("POST", "/api/tracks", testing::body_of(make_track("MAN-1", TrackKind::manual, 227006760u)));
  ASSERT_EQ(r.status, 201u) << r.body;
  Track t = answer_track(r);
  EXPECT_EQ(t.id, "AIS-227006760");
  EXPECT_EQ(t.track_type, TrackKind::ais);
  EXPECT_FALSE(held("MAN-1"));
  EXPECT_FALSE(stored("MAN-1"));
  // The AIS survivor has no row of its own, and the row of MAN-1 is gone too, so after this merge
  // the store holds neither track. The outbox still carries the result.
  EXPECT_FALSE(stored("AIS-227006760"));
  auto ops = outbox();
  ASSERT_EQ(ops.size(), before + 2);
  EXPECT_EQ(ops[before], delete_op("MAN-1"));
  EXPECT_EQ(ops[before + 1].rfind(upsert_op("AIS-227006760"), 0), 0u);
}

TEST_F(TrackRoutes, PostWithTheMmsiOfAManualTrackKeepsThatTrackAndDropsThePostedId) {
  Track a = make_track("A", TrackKind::manual, 111u);
  a.label = "Chalutier";
  ASSERT_EQ(call("POST", "/api/tracks", testing::body_of(a)).status, 201u);
  // Shares MMSI 111 with A under a new id. A stays as the survivor and takes over the remarks that
  // only B has.
  Track b = make_track("B", TrackKind::manual, 111u);
  b.remarks = "vu au nord";
  Reply r = call("POST", "/api/tracks", testing::body_of(b));
  ASSERT_EQ(r.status, 201u);
  Track merged = answer_track(r);
  EXPECT_EQ(merged.id, "A");
  EXPECT_EQ(merged.remarks, "vu au nord");
  EXPECT_FALSE(held("B"));
  EXPECT_FALSE(stored("B"));
  EXPECT_TRUE(stored("A"));
  auto ops = outbox();
  // Entry 0 is the first post of A. The post of B adds the other two: a deletion of B, queued
  // although B was never held before, and an upsert of A with the merged content.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[1], delete_op("B"));
  EXPECT_EQ(ops[2].rfind(upsert_op("A"), 0), 0u);
  // Posting A again with its own MMSI is a plain upsert: the scan skips A.
  ASSERT_EQ(call("POST", "/api/tracks", testing::body_of(a)).status, 201u);
  // One more entry, not two. Had A matched itself by MMSI, the post would have gone through the
  // merge and its deletions.
  EXPECT_EQ(outbox().size(), 4u);
}

TEST_F(TrackRoutes, AMergeThatRenamesTheSurvivorRemovesEveryFormerId) {
  // An AIS track held under an id of another form, and a manual post with
  // its MMSI: the result is "AIS-{mmsi}", and neither former id may stay.
  put(make_track("LEGACY", TrackKind::ais, 222u));
  Reply r = call("POST", "/api/tracks", testing::body_of(make_track("POSTED", TrackKind::manual, 222u)));
  ASSERT_EQ(r.status, 201u);
  EXPECT_EQ(answer_track(r).id, "AIS-222");
  EXPECT_FALSE(held("LEGACY"));
  EXPECT_FALSE(held("POSTED"));
  // One post gives three entries, since put queues nothing. Both deletions come before the upsert,
  // the held track's id first and the posted one second.
  auto ops = outbox();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0], delete_op("LEGACY"));
  EXPECT_EQ(ops[1], delete_op("POSTED"));
  EXPECT_EQ(ops[2].rfind(upsert_op("AIS-222"), 0), 0u);
}

TEST_F(TrackRoutes, AnAisTrackEditedUnderItsOwnIdIsQueuedButNotStored) {
  put(make_track("AIS-777", TrackKind::ais, 777u));
  Track edit = make_track("AIS-777", TrackKind::ais, 777u);
  edit.label = "Nouveau nom";
  edit.trail.assign(200, edit.position);  // a posted trail is kept whole on this path
  edit.photos.push_back({"p1", "jean", DateTime::now()});
  Reply r = call("POST", "/api/tracks", testing::body_of(edit));
  ASSERT_EQ(r.status, 201u) << r.body;
  EXPECT_EQ(held("AIS-777")->label, "Nouveau nom");
  EXPECT_EQ(held("AIS-777")->trail.size(), 200u);
  EXPECT_EQ(held("AIS-777")->photos.size(), 1u);
  // An AIS track is kept in memory without a row in the store, yet the edit still goes out. The id
  // does not change, so a single upsert is queued with no deletion beside it.
  EXPECT_FALSE(stored("AIS-777"));
  ASSERT_EQ(outbox().size(), 1u);
  EXPECT_EQ(outbox()[0].rfind(upsert_op("AIS-777"), 0), 0u);
}

TEST_F(TrackRoutes, StoreFailureAnswers500AndKeepsMemory) {
  // From here on nothing can be queued. The new track stays in memory all the same, so a 500 on
  // this route does not mean that nothing changed.
  break_table("outbox");
  Reply r = call("POST", "/api/tracks", testing::body_of(make_track("T-9")));
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.body, "Erreur de la base locale");
  EXPECT_TRUE(held("T-9"));
  // The row and its queued upsert go together or not at all.
  EXPECT_FALSE(stored("T-9")) << "the row of a change that could not be queued is not kept";
}

TEST_F(TrackRoutes, MergeRefusalsComeInOrder) {
  put(make_track("M-1"));
  struct Case {
    std::string body;
    unsigned status;
    std::string text;
  };
  const std::string own = own_id();
  // The order of the cases matches the order of the checks. Two empty ids are equal, so they fail
  // as identical before any lookup. NOPE with the own ship breaks two rules, and its 404 shows
  // that the lookup comes before the own-ship check, which only M-1 reaches.
  const Case cases[] = {
      {R"({"source_id":"X","target_id":"X"})", 400, "Deux pistes distinctes sont requises"},
      {R"({"source_id":"","target_id":""})", 400, "Deux pistes distinctes sont requises"},
      {R"({"source_id":"NOPE","target_id":")" + own + "\"}", 404, "Pistes introuvables"},
      {R"({"source_id":"M-1","target_id":")" + own + "\"}", 400, "Impossible de fusionner la piste propre"},
  };
  for (const auto& c : cases) {
    Reply r = call("POST", "/api/tracks/merge", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.text) << c.body;
  }
  // An absent member is refused while the body is read, with 422. The empty strings above are
  // present, so they get as far as the handler's own checks.
  EXPECT_EQ(call("POST", "/api/tracks/merge", R"({"source_id":"M-1"})").status, 422u);
  EXPECT_TRUE(outbox().empty());
}

TEST_F(TrackRoutes, MergeOfTwoManualTracksKeepsTheTarget) {
  for (const char* id : {"S", "T"}) ASSERT_EQ(call("POST", "/api/tracks", testing::body_of(make_track(id))).status, 201u);
  Reply r = call("POST", "/api/v1/tracks/merge", R"({"source_id":"S","target_id":"T"})");
  ASSERT_EQ(r.status, 200u) << r.body;
  Track t = answer_track(r);
  EXPECT_EQ(t.id, "T");
  // No user logs in during this test, so the configured callsign signs the merge.
  EXPECT_EQ(t.modified_by, state().client_config->get().callsign);
  EXPECT_FALSE(held("S"));
  EXPECT_FALSE(stored("S"));
  EXPECT_TRUE(stored("T"));
  auto ops = outbox();
  // Entries 0 and 1 are the two posts that set up S and T. The merge adds the deletion of the
  // source, then the upsert of the target.
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[2], delete_op("S"));
  EXPECT_EQ(ops[3].rfind(upsert_op("T"), 0), 0u);
}

TEST_F(TrackRoutes, MergeSwapsRolesSoThatTheAisTrackSurvives) {
  ASSERT_EQ(call("POST", "/api/tracks", testing::body_of(make_track("MAN"))).status, 201u);
  put(make_track("AIS-333", TrackKind::ais, 333u));
  log_in("Chef", std::nullopt, account::UserRole::osc);
  // The request asks for the AIS track to be folded into the manual one, but the survivor is
  // AIS-333. The roles in the request therefore do not decide which id is removed: here it is the
  // target's, MAN.
  Reply r = call("POST", "/api/tracks/merge", R"({"source_id":"AIS-333","target_id":"MAN"})");
  ASSERT_EQ(r.status, 200u) << r.body;
  Track t = answer_track(r);
  EXPECT_EQ(t.id, "AIS-333");
  EXPECT_EQ(t.track_type, TrackKind::ais);
  EXPECT_EQ(t.modified_by, "Chef") << "the display name stands in for an absent callsign";
  EXPECT_FALSE(held("MAN"));
  EXPECT_FALSE(stored("MAN"));
  EXPECT_FALSE(stored("AIS-333"));
  auto ops = outbox();
  // The post of MAN is entry 0. AIS-333 was placed with put, which adds no entry, so the merge
  // accounts for the other two.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[1], delete_op("MAN"));
  EXPECT_EQ(ops[2].rfind(upsert_op("AIS-333"), 0), 0u);
}

TEST_F(TrackRoutes, MergeIntoATargetWithAnMmsiRemovesTheTargetsFormerId) {
  put(make_track("AIS-444", TrackKind::ais, 444u));
  put(make_track("TGT", TrackKind::manual, 444u));
  // The surviving id is the source's, AIS-444, so the former id to remove is the target's.
  Reply r = call("POST", "/api/tracks/merge", R"({"source_id":"AIS-444","target_id":"TGT"})");
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(answer_track(r).id, "AIS-444");
  EXPECT_FALSE(held("TGT"));
  auto ops = outbox();
  // Only TGT is deleted. AIS-444 is both a former id and the final one, and a deletion for it
  // would name the very track that the upsert sends.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0], delete_op("TGT"));
}

TEST_F(TrackRoutes, DeletionRights) {
  const std::string callsign = state().client_config->get().callsign;
  Track mine = make_track("MINE");
  mine.created_by = callsign;
  Track nobodys = make_track("NOBODY");
  put(mine);
  put(nobodys);
  put(make_track("AIS-5", TrackKind::ais, 5u));
  Track own_kind = make_track("OWN-OTHER", TrackKind::ownship);
  // The same name that the loop logs in with, so the refusal of this track to a unit comes from
  // its kind and not from a different creator.
  own_kind.created_by = "Chef";
  put(own_kind);

  // Every 403 carries this same JSON text, whichever rule refused. The 404 and 204 answers have an
  // empty body.
  const std::string refusal =
      "{\"error\":\"Suppression réservée au créateur de la piste ou au superviseur ; "
      "les pistes AIS ne se suppriment pas.\"}";
  struct Case {
    const char* what;
    std::string id;
    std::optional<account::UserRole> login;
    unsigned status;
  };
  // The cases share one set of tracks and run in order, so each track's refusals must come before
  // its successful deletion. OWN-OTHER, for example, is refused to a unit and later removed by a
  // supervisor; the other way round, the refusal would read 404.
  const Case cases[] = {
      {"own ship, supervisor", own_id(), account::UserRole::supervisor, 404},
      {"unknown", "NOPE", std::nullopt, 404},
      {"ais, supervisor", "AIS-5", account::UserRole::supervisor, 403},
      {"ownship kind, its creator", "OWN-OTHER", account::UserRole::unit, 403},
      {"no creator, not supervisor", "NOBODY", std::nullopt, 403},
      {"mine, logged in under another name", "MINE", account::UserRole::unit, 403},
      {"mine, not logged in", "MINE", std::nullopt, 204},
      {"ownship kind, supervisor", "OWN-OTHER", account::UserRole::supervisor, 204},
      {"no creator, supervisor", "NOBODY", account::UserRole::supervisor, 204},
  };
  for (const auto& c : cases) {
    // A login lasts from one case to the next, so each case sets its own state, logging out when
    // it names no role.
    if (c.login) {
      log_in("Chef", std::string("Chef"), *c.login);
    } else {
      log_out();
    }
    Reply r = call("DELETE", "/api/tracks/" + c.id);
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status == 403) {
      EXPECT_EQ(r.body, refusal) << c.what;
      EXPECT_EQ(r.header("content-type"), "application/json");
    } else {
      EXPECT_EQ(r.body, "") << c.what;
    }
  }
  EXPECT_FALSE(held("MINE"));
  EXPECT_TRUE(held(own_id()));
  auto ops = outbox();
  // One entry for each of the three 204 answers; the refused and unknown deletions queued nothing.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0], delete_op("MINE"));
}

TEST_F(TrackRoutes, DeletionRemovesTheStoredRowAndA500LeavesTheTrackGone) {
  ASSERT_EQ(call("POST", "/api/tracks", testing::body_of(make_track("D-1"))).status, 201u);
  ASSERT_EQ(call("POST", "/api/tracks", testing::body_of(make_track("D-2"))).status, 201u);
  EXPECT_EQ(call("DELETE", "/api/v1/tracks/D-1").status, 204u);
  EXPECT_FALSE(stored("D-1"));
  // D-1 is deleted while the table still works, to show the row going away. For D-2 the store
  // fails after setup: the answer is 500 with an empty body, and the track has left memory even
  // so.
  break_table("tracks");
  Reply r = call("DELETE", "/api/tracks/D-2");
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.body, "");
  EXPECT_FALSE(held("D-2"));
}

TEST_F(TrackRoutes, QueriesAnswerFromMemory) {
  Reply empty_list = call("GET", "/api/tracks");
  EXPECT_EQ(empty_list.status, 200u);
  EXPECT_EQ(empty_list.body.front(), '[');

  Track with_trail = make_track("OWN-A");
  with_trail.trail = {with_trail.position, with_trail.position};
  // Gives one trail point a latitude of its own, which the history answer is searched for below.
  with_trail.trail[1].latitude = 47.6;
  put(with_trail);
  put(make_track("BARE"));

  // %41 is the letter A, so the path must be decoded before the lookup to find OWN-A. The lookup
  // itself respects case: "own-a" further down is not found.
  Reply one = call("GET", "/api/tracks/OWN-%41");
  ASSERT_EQ(one.status, 200u);
  EXPECT_EQ(one.body, model::track_to_json(with_trail));
  // An optional member without a value is left out of the text altogether, not written as null or
  // as an empty list.
  EXPECT_EQ(one.body.find("\"mmsi\""), std::string::npos);
  EXPECT_EQ(one.body.find("\"photos\""), std::string::npos);

  Reply missing = call("GET", "/api/tracks/own-a");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, "");
  EXPECT_EQ(missing.header("content-type"), "<absent>");

  Reply history = call("GET", "/api/v1/tracks/OWN-A/history");
  EXPECT_EQ(history.status, 200u);
  EXPECT_EQ(history.body.front(), '[');
  EXPECT_NE(history.body.find("47.6"), std::string::npos);
  Reply bare = call("GET", "/api/tracks/BARE/history");
  EXPECT_EQ(bare.status, 200u);
  EXPECT_EQ(bare.body, "[]");
  // The history of an unknown track also answers "[]" as JSON, unlike the 404 of the track itself,
  // which has no body. Only the status tells it from BARE, a known track with no trail.
  Reply unknown = call("GET", "/api/tracks/NOPE/history");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, "[]");
  EXPECT_EQ(unknown.header("content-type"), "application/json");

  Reply all = call("GET", "/api/tracks");
  Reply again = call("GET", "/api/v1/tracks");
  EXPECT_EQ(all.body, again.body);
  auto parsed = json::parse_buffered(all.body);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(std::get<json::BufferedValue::Array>(parsed->v).size(), 3u) << "own ship, OWN-A and BARE";
  // With a slash and nothing after it, the path is neither the list nor a track with an empty id.
  EXPECT_EQ(call("GET", "/api/tracks/").status, 404u);
}

TEST_F(TrackRoutes, ALargePictureIsListedAsTheSameTextAsASmallOne) {
  // Enough trail points for the list to be written in slices.
  for (int i = 0; i < 150; ++i) {
    Track t = make_track("BIG-" + std::to_string(i));
    // 150 tracks of 400 points make 60,000 trail points in all. The last point of each gets its
    // track's number as latitude, so a slice that is lost, repeated or out of place changes the
    // text.
    t.trail.assign(400, t.position);
    t.trail.back().latitude = i;
    put(t);
  }
  // The list is written in the map's own order, so the expected text has to be built from the same
  // order and not from the order of insertion. The tracks are copied inside the read, so nothing
  // refers to the map once it returns.
  std::vector<Track> in_map_order = state().track_map->read([](const model::TrackMap& m) {
    std::vector<Track> out;
    for (const auto& [id, t] : m) out.push_back(t);
    return out;
  });
  std::string expected;
  model::write_tracks_json(expected, in_map_order);
  Reply r = call("GET", "/api/tracks");
  ASSERT_EQ(r.status, 200u);
  // The size is compared first, as a short and readable failure. The texts are then compared
  // inside EXPECT_TRUE, which does not print both of them in full when they differ.
  EXPECT_EQ(r.body.size(), expected.size());
  EXPECT_TRUE(r.body == expected);
}

// The list goes out as the tracks' texts as they were when it was asked
// for: tracks changed, removed or added while it is still being sent leave
// it whole, every track in it exactly as it was then. The reader takes the
// header, then stops reading; its small window keeps the rest of the
// answer (larger than the socket buffers) waiting in the server meanwhile.
TEST_F(TrackRoutes, AListInFlightStaysAsItWasWhileTracksChange) {
  // The deletions below are of tracks placed with put, without a creator, and only a supervisor
  // may remove those.
  log_in("Chef de quart", std::nullopt, account::UserRole::supervisor);
  constexpr int kTracks = 400;
  std::vector<Track> asked;  // as held when the list is asked for, in the map's order
  for (int i = 0; i < kTracks; ++i) {
    Track t = make_track("F-" + std::to_string(i));
    t.label = "v1";
    t.trail.assign(model::MAX_TRAIL_POINTS, t.position);
    // A different last point for each track, 47.12 for F-120 for instance, so that no two trails
    // in the list read the same.
    t.trail.back().latitude = 47.0 + i * 0.001;
    put(t);
  }
  state().track_map->read([&](const model::TrackMap& m) {
    for (const auto& [id, t] : m) asked.push_back(t);
  });

  testing::asio::io_context io;
  testing::tcp::socket reader(io);
  // Opened apart from the connect so that the receive buffer can be set in between: the window
  // offered to the server depends on it from the handshake on.
  reader.open(testing::tcp::v4());
  const int window = 16 * 1024;
  ::setsockopt(reader.native_handle(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  reader.connect({testing::asio::ip::make_address("127.0.0.1"), client_->address.port()});
  const std::string get = request(*client_, "GET", "/api/tracks");
  testing::asio::write(reader, testing::asio::buffer(get));
  std::string received;
  char chunk[512];
  // Reads in small pieces up to the blank line that ends the header. Once it is here the server
  // has taken the request, so the changes that follow come after it. The last piece may already
  // hold the start of the body, which is kept and picked up further down.
  while (received.find("\r\n\r\n") == std::string::npos) {
    const size_t n = reader.read_some(testing::asio::buffer(chunk));
    received.append(chunk, n);
  }

  // Changes of every kind through the routes, while the answer waits.
  for (int i = 0; i < 100; ++i) {
    Track t = make_track("F-" + std::to_string(i));
    t.label = "v2";
    ASSERT_EQ(call("POST", "/api/tracks", testing::body_of(t)).status, 201u);
  }
  // Removes F-100 to F-149. The tracks then fall into four groups: F-0 to F-99 relabelled "v2",
  // these fifty gone, F-150 and up untouched, and N-0 to N-19 new.
  for (int i = 100; i < 150; ++i) ASSERT_EQ(call("DELETE", "/api/tracks/F-" + std::to_string(i)).status, 204u);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(call("POST", "/api/tracks", testing::body_of(make_track("N-" + std::to_string(i)))).status, 201u);

  const size_t header_end = received.find("\r\n\r\n") + 4;
  const std::string header = received.substr(0, header_end);
  const std::string length_field = "Content-Length: ";
  const size_t at = header.find(length_field);
  ASSERT_NE(at, std::string::npos) << header;
  // stoul stops at the first character that is not a digit, so the line end and the headers after
  // the number do no harm.
  const size_t length = std::stoul(header.substr(at + length_field.size()));
  std::string body = received.substr(header_end);
  ASSERT_LT(body.size(), length) << "the answer was all sent before the changes";
  // The announced length ends the loop, not the end of the stream, since the server may keep the
  // connection open after the answer.
  while (body.size() < length) {
    const size_t n = reader.read_some(testing::asio::buffer(chunk));
    body.append(chunk, n);
  }
  ASSERT_EQ(body.size(), length);

  std::string expected;
  model::write_tracks_json(expected, asked);
  EXPECT_TRUE(body == expected) << "the answer differs from the tracks as they were when it was asked for";
  // Reading the text back shows that it is also well-formed as a list and holds as many tracks as
  // were there at the time of the request.
  json::TextReader text(body);
  auto listed = model::read_tracks_stream(text);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), asked.size());

  // The changes did happen: the next list has them.
  Reply now = call("GET", "/api/tracks");
  json::TextReader now_text(now.body);
  auto after = model::read_tracks_stream(now_text);
  ASSERT_TRUE(after);
  std::map<std::string, std::string> labels;
  for (const Track& t : *after) labels[t.id] = t.label;
  // A label looked up with [] is an empty string when the track is missing, so that fails here as
  // well. Presence and absence are checked with count, which adds no entry to the map.
  EXPECT_EQ(labels["F-0"], "v2");
  EXPECT_EQ(labels["F-99"], "v2");
  EXPECT_EQ(labels["F-200"], "v1");
  EXPECT_FALSE(labels.count("F-120"));
  EXPECT_TRUE(labels.count("N-19"));
  // Relabelling does not alter the number of tracks. The count starts from asked and not from
  // kTracks because the map also holds the own ship: 401 - 50 + 20 gives 371.
  EXPECT_EQ(after->size(), asked.size() - 50 + 20);
}

// HEAD of the list: the status and headers of GET, its length included,
// and no body; the same under both prefixes.
TEST_F(TrackRoutes, TheListAnswersHeadWithTheHeadersOfGet) {
  for (int i = 0; i < 3; ++i) put(make_track("H-" + std::to_string(i)));
  for (const char* target : {"/api/tracks", "/api/v1/tracks"}) {
    // Nothing changes the tracks between the two calls, so the length that HEAD announces can be
    // held against the size of the body that GET has just returned.
    Reply get = call("GET", target);
    Reply head = call("HEAD", target);
    EXPECT_EQ(head.status, 200u) << target;
    EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size())) << target;
    EXPECT_EQ(head.header("content-type"), "application/json") << target;
    EXPECT_EQ(get.header("content-type"), "application/json") << target;
    EXPECT_EQ(head.body, "") << target;
  }
}

}  // namespace
}  // namespace brelmor::client::handlers
