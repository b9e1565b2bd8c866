// ApiFixture: a real client started on a temporary folder, with helpers to
// send one request on a fresh loopback connection, to read its store's
// tracks and outbox, and to log a user in.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brelmor/client/store/outbox.h"
#include "brelmor/core/model/track_json.h"
#include "http/raw_client.h"
#include "startup/client_fixture.h"

namespace brelmor::client::testing {

class ApiFixture : public ClientFixture {
 protected:
  void SetUp() override {
    // No acquisition: the track map holds only what a test puts there.
    start_without_sources(client_);
  }

  AppState& state() { return client_->state; }
  store::DbPool& db() { return *client_->state.db_pool; }
  std::string client_id() { return state().client_config->get().client_id; }
  std::string own_id() { return "OWN-" + client_id(); }

  Reply call(std::string_view method, std::string_view target, std::string_view body = {},
             std::string content_type = "application/json") {
    RawClient c(client_->address.port());
    std::string extra;
    if (!body.empty() || method == "POST") {
      extra = "Content-Type: " + content_type + "\r\n";
      if (body.empty()) extra += "Content-Length: 0\r\n";
    }
    c.send(request(*client_, method, target, extra, body));
    return c.read(method == "HEAD");
  }

  // The outbox rows' texts, oldest first.
  std::vector<std::string> outbox() {
    std::vector<std::string> out;
    auto rows = store::read_outbox_batch(db(), 10000);
    EXPECT_TRUE(rows);
    if (!rows) return out;
    for (auto& r : *rows) out.push_back(r.payload ? *r.payload : "<unreadable>");
    return out;
  }

  bool stored(const std::string& id) {
    return scalar(db(), "SELECT COUNT(*) FROM tracks WHERE id = '" + id + "'") == "1";
  }

  std::optional<model::Track> held(const std::string& id) {
    return state().track_map->read([&](const model::TrackMap& m) -> std::optional<model::Track> {
      auto it = m.find(id);
      if (it == m.end()) return std::nullopt;
      return it->second;
    });
  }

  void put(const model::Track& t) {
    state().track_map->write([&](model::TrackMap& m) { m[t.id] = t; });
  }

  void log_in(std::string display_name, std::optional<std::string> callsign, account::UserRole role) {
    account::UserProfile p;
    p.id = "u1";
    p.username = "user";
    p.display_name = std::move(display_name);
    p.callsign = std::move(callsign);
    p.role = role;
    state().account_state->write([&](AccountState& a) { a.profile = p; });
  }

  void log_out() {
    state().account_state->write([](AccountState& a) { a.profile.reset(); });
  }

  // Makes every later store write fail, as a damaged database would.
  void break_table(const std::string& table) { exec(db(), "DROP TABLE " + table); }

  std::optional<StartedClient> client_;
};

// A track of kind `kind` at 47.5 / -3.5, with a label, timed now.
inline model::Track make_track(std::string id, model::TrackKind kind = model::TrackKind::manual,
                               std::optional<uint32_t> mmsi = std::nullopt) {
  model::Track t;
  t.id = std::move(id);
  t.track_type = kind;
  t.label = "Contact " + t.id;
  t.mmsi = mmsi;
  t.position.latitude = 47.5;
  t.position.longitude = -3.5;
  t.position.timestamp = DateTime::now();
  t.source_id = "SRC";
  t.updated_at = DateTime::now();
  return t;
}

inline std::string body_of(const model::Track& t) { return model::track_to_json(t); }

}  // namespace brelmor::client::testing
