// Chat, client unit and settings routes of a real client, over loopback.
#include "brelmor/client/handlers/local_handlers.h"

#include <gtest/gtest.h>

#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/model/chat_json.h"
#include "handlers/api_fixture.h"

namespace brelmor::client::handlers {
namespace {

using testing::Reply;

// The sender and the time are values the client must replace, so a test can tell if they slip
// through. The text is written as an escaped JSON string, while extra is inserted as it stands and
// has to begin with a comma.
std::string chat_body(const std::string& text, const std::string& extra = "") {
  std::string body = R"({"id":"m1","sender_id":"forged","sender_callsign":"forged","channel":"general","text":)";
  json::append_string(body, text);
  body += R"(,"priority":"normal","created_at":"2020-01-01T00:00:00Z")" + extra + "}";
  return body;
}

class ChatRoutes : public testing::ApiFixture {};

TEST_F(ChatRoutes, TextLengthIsCountedInBytesAfterTrimming) {
  struct Case {
    const char* what;
    std::string text;
    unsigned status;
  };
  // The limit is 2000 bytes of UTF-8 once the white space at both ends is gone. A thousand
  // two-byte letters make 2000 bytes and pass; 1001 make 2002 and are refused, although they are
  // far fewer than 2000 characters. White space includes the no-break, em and ideographic spaces,
  // not just the ASCII ones.
  const Case cases[] = {
      {"empty", "", 400},
      {"white space only", " \t\n\xC2\xA0\xE3\x80\x80", 400},
      {"2000 letters", std::string(2000, 'a'), 201},
      {"2001 letters", std::string(2001, 'a'), 400},
      {"2000 letters wrapped in white space", "  \n" + std::string(2000, 'b') + "\xE2\x80\x83 \r\n", 201},
      {"1000 two-byte letters", [] { std::string s; for (int i = 0; i < 1000; ++i) s += "\xC3\xA9"; return s; }(), 201},
      {"1001 two-byte letters", [] { std::string s; for (int i = 0; i < 1001; ++i) s += "\xC3\xA9"; return s; }(), 400},
  };
  size_t accepted = 0;
  for (const auto& c : cases) {
    Reply r = call("POST", "/api/messages", chat_body(c.text));
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status == 400) {
      EXPECT_EQ(r.body, "Message vide ou trop long") << c.what;
    }
    if (c.status == 201) ++accepted;
  }
  // The accepted messages all carry the id m1, so equal counts also show that neither the outbox
  // nor the list merges entries by id.
  EXPECT_EQ(outbox().size(), accepted);
  EXPECT_EQ(state().message_list->get().size(), accepted);
  // The second accepted text is the one posted with white space around it, and it is held trimmed.
  EXPECT_EQ(state().message_list->get()[1].text, std::string(2000, 'b'));
}

TEST_F(ChatRoutes, SenderAndTimeAreStampedAndTheQueuedCopyMatches) {
  // Both names are set, to show that the callsign goes before the display name.
  log_in("Jean", std::string("ALPHA"), account::UserRole::unit);
  // An unknown member is ignored and a null position_ref counts as absent; neither may appear in
  // the answer.
  Reply r = call("POST", "/api/v1/messages", chat_body("  bonjour ", R"(,"unknown":1,"position_ref":null)"));
  ASSERT_EQ(r.status, 201u) << r.body;
  EXPECT_EQ(r.header("content-type"), "application/json");
  auto held = state().message_list->get();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].text, "bonjour");
  // The sender is the client's own id, not the "u1" of the user logged in.
  EXPECT_EQ(held[0].sender_id, client_id());
  EXPECT_EQ(held[0].sender_callsign, "ALPHA");
  // The bound is later than the created_at posted, so a time passed through from the body would
  // fail.
  EXPECT_GT(held[0].created_at, *DateTime::from_unix(1600000000));
  // One text, written from the held message, has to turn up in the answer, in the queued envelope
  // and in the list.
  std::string expected;
  model::write_chat_message_json(expected, held[0]);
  EXPECT_EQ(r.body, expected);
  EXPECT_EQ(r.body.find("position_ref"), std::string::npos);
  EXPECT_EQ(r.body.find("unknown"), std::string::npos);
  ASSERT_EQ(outbox().size(), 1u);
  EXPECT_EQ(outbox()[0], R"({"type":"send_chat","payload":)" + expected + "}");
  EXPECT_EQ(call("GET", "/api/messages").body, "[" + expected + "]");

  // The same id again is a second entry.
  ASSERT_EQ(call("POST", "/api/messages", chat_body("encore")).status, 201u);
  EXPECT_EQ(state().message_list->get().size(), 2u);
}

TEST_F(ChatRoutes, BodyRulesComeFirst) {
  EXPECT_EQ(call("GET", "/api/messages").body, "[]");
  // Lacks created_at and has an empty text as well. The answer is 422, not the 400 of an empty
  // text, so the body is decoded before its text is judged.
  std::string no_time = R"({"id":"m","sender_id":"s","sender_callsign":"c","channel":"g","text":"","priority":"normal"})";
  EXPECT_EQ(call("POST", "/api/messages", no_time).status, 422u);
  std::string urgent = chat_body("x");
  urgent.replace(urgent.find("\"normal\""), 8, "\"urgent\"");
  EXPECT_EQ(call("POST", "/api/messages", urgent).status, 422u);
  std::string upper = chat_body("x");
  // Priorities are matched with their case: "Normal" is as unknown as "urgent".
  upper.replace(upper.find("\"normal\""), 8, "\"Normal\"");
  EXPECT_EQ(call("POST", "/api/messages", upper).status, 422u);
  EXPECT_EQ(call("POST", "/api/messages", chat_body("x"), "text/plain").status, 415u);
  EXPECT_TRUE(outbox().empty());
}

TEST_F(ChatRoutes, AMessageThatCannotBeQueuedIsNotListed) {
  // Without its table the outbox write fails. The list then has to stay empty, so a message may
  // only be listed once it is queued; otherwise the operator would see one that is never sent.
  break_table("outbox");
  Reply r = call("POST", "/api/messages", chat_body("perdu"));
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.body, "Erreur de la base locale");
  EXPECT_EQ(call("GET", "/api/messages").body, "[]");
}

class ClientUnitRoutes : public testing::ApiFixture {};

TEST_F(ClientUnitRoutes, PostReplacesByIdAndAnswersEveryMember) {
  EXPECT_EQ(call("GET", "/api/clients").body, "[]");
  const std::string unit =
      R"({"id":"U1","callsign":"ALPHA","status":"online","battery_percent":150,"gps_fix":true,"ais_active":false,"last_seen":"2025-01-01T00:00:00Z","extra":true})";
  Reply r = call("POST", "/api/clients", unit);
  ASSERT_EQ(r.status, 200u) << r.body;
  // Members missing from the post are answered as null, unlike the optional members of a chat
  // message, which are left out.
  EXPECT_NE(r.body.find(R"("last_position":null)"), std::string::npos);
  EXPECT_NE(r.body.find(R"("ip_address":null)"), std::string::npos);
  EXPECT_EQ(r.body.find("extra"), std::string::npos);
  std::string again = unit;
  // Same id with another callsign: the list must hold the new entry in place of the old one, not
  // both.
  again.replace(again.find("ALPHA"), 5, "BRAVO");
  ASSERT_EQ(call("POST", "/api/v1/clients", again).status, 200u);
  Reply list = call("GET", "/api/v1/clients");
  EXPECT_EQ(list.body.find("ALPHA"), std::string::npos);
  EXPECT_NE(list.body.find("BRAVO"), std::string::npos);

  struct Case {
    std::string battery;
    unsigned status;
  };
  // The battery value only has to fit in 0 to 255. So the 150 above is accepted although it is no
  // percentage, and 256 and -1 fail at decoding, not at a later check.
  for (const Case& c : {Case{"255", 200}, Case{"256", 422}, Case{"-1", 422}}) {
    std::string body = unit;
    body.replace(body.find("150"), 3, c.battery);
    EXPECT_EQ(call("POST", "/api/clients", body).status, c.status) << c.battery;
  }
  EXPECT_EQ(call("POST", "/api/clients", unit, "text/plain").status, 415u);
  std::string empty_id = unit;
  // An empty id is accepted and becomes a key like any other, which is why the map ends with two
  // units, U1 and this one.
  empty_id.replace(empty_id.find("\"U1\""), 4, "\"\"");
  EXPECT_EQ(call("POST", "/api/clients", empty_id).status, 200u);
  EXPECT_EQ(state().client_map->get().size(), 2u);
}

class ConfigRoutes : public testing::ApiFixture {
 protected:
  // Writes the credentials too when they are set, unlike the answers of the routes; the tests rely
  // on this to post a password.
  std::string body_with(const config::ClientConfig& c) { return config::serialize_client_config(c); }
};

TEST_F(ConfigRoutes, CredentialsNeverComeBackAndEmptyOnesKeepTheHeldValue) {
  config::ClientConfig c = state().client_config->get();
  c.password = "s3cret";
  c.aisstream_api_key = "KEY";
  c.username = "jean";
  Reply saved = call("POST", "/api/config", body_with(c));
  ASSERT_EQ(saved.status, 200u) << saved.body;
  // The search is for the member names, so even an empty or null credential in an answer would
  // fail.
  for (const Reply& r : {saved, call("GET", "/api/config")}) {
    EXPECT_EQ(r.body.find("password"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("aisstream_api_key"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(R"("username":"jean")"), std::string::npos) << r.body;
  }
  EXPECT_EQ(state().client_config->get().password, "s3cret");

  // Absent, null and empty keep the held credentials.
  for (const char* form : {"absent", "null", "empty"}) {
    // Resetting both credentials leaves them out of the text, which is the "absent" form as it
    // stands; the other two forms are added to it below.
    std::string body = config::serialize_client_config([&] {
      config::ClientConfig k = c;
      k.password.reset();
      k.aisstream_api_key.reset();
      return k;
    }());
    if (std::string(form) != "absent") {
      const std::string v = std::string(form) == "null" ? "null" : "\"\"";
      // The insertion point is just before the closing brace, so the added text has to start with
      // a comma.
      body.insert(body.size() - 1, R"(,"password":)" + v + R"(,"aisstream_api_key":)" + v);
    }
    ASSERT_EQ(call("POST", "/api/config", body).status, 200u) << form;
    EXPECT_EQ(state().client_config->get().password, "s3cret") << form;
    EXPECT_EQ(state().client_config->get().aisstream_api_key, "KEY") << form;
  }
  EXPECT_EQ(call("POST", "/api/config", body_with(c), "text/plain").status, 415u);
  std::string no_id = body_with(c);
  // Cuts everything before "vessel_name": the range runs through the comma in front of that name,
  // and the new brace opens the object again.
  no_id.replace(0, no_id.find(",\"vessel_name\"") + 1, "{");
  EXPECT_EQ(call("POST", "/api/config", no_id).status, 422u);
}

TEST_F(ConfigRoutes, NoPasswordHeldAndAnEmptyOneSentGivesNone) {
  config::ClientConfig c = state().client_config->get();
  // The test means nothing if the client starts with a password, as an empty one would then keep
  // it.
  ASSERT_FALSE(c.password);
  std::string body = body_with(c);
  body.insert(body.size() - 1, R"(,"password":"")");
  ASSERT_EQ(call("POST", "/api/config", body).status, 200u);
  EXPECT_FALSE(state().client_config->get().password);
}

TEST_F(ConfigRoutes, ANewClientIdRekeysTheOwnShipKeepingPositionAndTrail) {
  // Taken before the save, because own_id() follows the current settings and would give the new id
  // afterwards.
  const std::string former = own_id();
  model::Track own = *held(former);
  // A trail and a remark are put on the track to tell what the rebuild keeps from what it drops:
  // position and trail go over to the new track, the remark does not, and label, callsign and
  // source come from the new settings.
  own.trail = {own.position};
  own.remarks = "note";
  put(own);
  const uint64_t changes_before = state().config_changed->version();
  config::ClientConfig c = state().client_config->get();
  c.client_id = "CLI-abcdef";
  c.callsign = "NOUVEAU";
  ASSERT_EQ(call("POST", "/api/config", body_with(c)).status, 200u);
  EXPECT_FALSE(held(former));
  auto rebuilt = held("OWN-CLI-abcdef");
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->position, own.position);
  EXPECT_EQ(rebuilt->trail, own.trail);
  EXPECT_EQ(rebuilt->label, "NOUVEAU");
  EXPECT_EQ(rebuilt->callsign, "NOUVEAU");
  EXPECT_EQ(rebuilt->source_id, "CLI-abcdef");
  EXPECT_FALSE(rebuilt->remarks);
  EXPECT_GT(state().config_changed->version(), changes_before);
  // Deleting follows the new own-ship id at once.
  EXPECT_EQ(call("DELETE", "/api/tracks/OWN-CLI-abcdef").status, 404u);
}

TEST_F(ConfigRoutes, OptionalMembersAndDefaults) {
  config::ClientConfig c = state().client_config->get();
  c.username.reset();
  c.aisstream_api_key.reset();
  c.record_nmea = true;
  std::string body = body_with(c);
  // Swaps a known member for an unknown one. The flag was set to true above so that this exact
  // text is there to find; with no match, replace would throw. The answer then shows false for the
  // missing flag and no trace of the colour.
  body.replace(body.find(R"(,"record_nmea":true)"), std::string(R"(,"record_nmea":true)").size(), R"(,"colour":"red")");
  Reply r = call("POST", "/api/config", body);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body.find("username"), std::string::npos);
  EXPECT_EQ(r.body.find("colour"), std::string::npos);
  EXPECT_NE(r.body.find(R"("record_nmea":false)"), std::string::npos) << r.body;
  EXPECT_EQ(call("GET", "/api/config").body, r.body);
}

TEST_F(ConfigRoutes, AnIdenticalSaveStillRebuildsTheOwnShipAndSignals) {
  // These three values are not part of the settings, so their absence afterwards proves that the
  // track was built anew although nothing in the settings changed.
  model::Track own = *held(own_id());
  own.remarks = "note";
  own.mmsi = 227000000u;
  own.created_by = "x";
  put(own);
  const uint64_t changes_before = state().config_changed->version();
  ASSERT_EQ(call("POST", "/api/config", body_with(state().client_config->get())).status, 200u);
  auto rebuilt = held(own_id());
  ASSERT_TRUE(rebuilt);
  EXPECT_FALSE(rebuilt->remarks);
  EXPECT_FALSE(rebuilt->mmsi);
  EXPECT_FALSE(rebuilt->created_by);
  // Not strictly greater, as both times may fall on the same clock tick.
  EXPECT_GE(rebuilt->updated_at, own.updated_at);
  // One save gives exactly one signal, even when it changes nothing.
  EXPECT_EQ(state().config_changed->version(), changes_before + 1);
  EXPECT_TRUE(outbox().empty()) << "the rebuilt own ship is neither stored nor queued";
}

TEST_F(ConfigRoutes, ASaveThatLogsInAgainLeavesTheLinkNoLongerOnLine) {
  // Whether the status still says "online" once the save is answered.
  struct Case {
    const char* what;
    void (*change)(config::ClientConfig&);
    bool still_online;
  };
  // User, password and server decide the login, so a change of one of them must take the link off
  // "online". The callsign is no part of it and leaves the status alone.
  const Case cases[] = {
      {"same login", [](config::ClientConfig& c) { c.callsign = "AUTRE"; }, true},
      {"another user", [](config::ClientConfig& c) { c.username = "superviseur"; }, false},
      {"another password", [](config::ClientConfig& c) { c.password = "autre"; }, false},
      {"another server", [](config::ClientConfig& c) { c.server_url = "http://127.0.0.1:9"; }, false},
  };
  config::ClientConfig on_line = state().client_config->get();
  // Saved first through the route, so that the rows below start from settings with offline mode
  // off and each save differs from the held settings only by its own change.
  on_line.offline_mode = false;
  ASSERT_EQ(call("POST", "/api/config", body_with(on_line)).status, 200u);
  // The saves are given a link status of the test's own: the client's link
  // supervisor writes the client's status at every settings change, and
  // would be read in place of what the save left.
  AppState saving = clone_app_state(state());
  saving.sync_status = std::make_shared<runtime::Guarded<SyncStatus>>();
  auto save_turn = std::make_shared<runtime::AsyncMutex>();
  for (const Case& k : cases) {
    // Set again for every row, as an earlier row may have taken it off "online".
    saving.sync_status->write([](SyncStatus& s) { s.link = LinkState::online; });
    config::ClientConfig c = state().client_config->get();
    k.change(c);
    http::Request req;
    req.body = body_with(c);
    // The handler is called directly, not over HTTP, since only this way can it be given the
    // separate status. block_on waits for its end, so the status read next is the one the save
    // left.
    const http::Response saved =
        pool_.block_on(save_config_handler(std::move(req), clone_app_state(saving), nullptr, save_turn));
    ASSERT_EQ(saved.result_int(), 200u) << k.what << saved.body();
    EXPECT_EQ(saving.sync_status->get().link == LinkState::online, k.still_online) << k.what;
  }
}

TEST_F(ConfigRoutes, WithoutAnOwnShipNoneIsAddedAndAHeldTrackUnderTheNewIdIsReplaced) {
  config::ClientConfig c = state().client_config->get();
  c.client_id = "CLI-111111";
  // A manual track already sits where the own ship is about to move. The save has to replace it,
  // which the change of kind shows.
  put(testing::make_track("OWN-CLI-111111"));
  ASSERT_EQ(call("POST", "/api/config", body_with(c)).status, 200u);
  EXPECT_EQ(held("OWN-CLI-111111")->track_type, model::TrackKind::ownship);
  // With the own ship gone there is nothing to rebuild, so the next change of id must not create
  // one.
  state().track_map->write([](model::TrackMap& m) { m.erase("OWN-CLI-111111"); });
  c.client_id = "CLI-222222";
  ASSERT_EQ(call("POST", "/api/config", body_with(c)).status, 200u);
  EXPECT_FALSE(held("OWN-CLI-222222"));
}

TEST_F(ConfigRoutes, AFailedSaveChangesNothing) {
  const config::ClientConfig before = state().client_config->get();
  const std::string own = own_id();
  const uint64_t changes_before = state().config_changed->version();
  // A folder where the settings file should be: the write fails.
  std::filesystem::remove(settings_path());
  // The settings file has to be removed first, as a folder cannot be made under a name that is
  // taken. A file cannot then be renamed over the folder, so the save fails at the disk.
  std::filesystem::create_directory(settings_path());
  config::ClientConfig c = before;
  // A new id would rekey the own ship, so a save that touched the state before writing the file
  // would show in the checks below.
  c.client_id = "CLI-000000";
  Reply r = call("POST", "/api/config", body_with(c));
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.body, "Erreur d'écriture");
  // Settings, own ship and change counter all have to be as before: the state may follow only once
  // the file is written, or the running client and its file would disagree after a restart.
  EXPECT_EQ(state().client_config->get(), before);
  EXPECT_TRUE(held(own));
  EXPECT_EQ(state().config_changed->version(), changes_before);
}

}  // namespace
}  // namespace brelmor::client::handlers
