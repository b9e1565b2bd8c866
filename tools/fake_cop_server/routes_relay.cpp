// The server's own API behind the client's relay: zones, missions,
// landmarks, photos, profiles, bubbles and the weather grid, kept in the
// shared in-memory store (the grid is the one a test stored under
// "weather_grid"); and an echo mode (store key "relay_echo" set to "1") in
// which every one of these routes answers 200 with what it received.
//
// Items live under "relay/<collection>/<id>" and are listed in id order.
#include <string>

#include "brelmor/core/json/text_reader.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/utf8.h"
#include "route_table.h"

namespace brelmor::fake_cop {

namespace {

// The store key of one item: "zones" and "Z1" give "relay/zones/Z1". An empty id gives
// "relay/zones/", the prefix list() scans by, whose last slash keeps out a collection whose name
// merely starts the same way.
std::string item_key(std::string_view collection, std::string_view id) {
  return "relay/" + std::string(collection) + "/" + std::string(id);
}

// The top-level "id" member of a JSON object, or nothing.
std::optional<std::string> id_of(std::string_view body) {
  // Reading stops at the first top-level "id", and what follows it is not parsed. A nested "id" is
  // passed over with the value that holds it.
  json::TextReader r(body);
  if (!r.begin_object().ok()) return std::nullopt;
  std::string name, scratch;
  for (;;) {
    auto more = r.next_member(name);
    // Broken JSON and an object that ends without an "id" give the caller the same answer:
    // nothing.
    if (!more || !*more) return std::nullopt;
    if (name == "id") {
      auto s = r.read_string(scratch);
      if (!s) return std::nullopt;
      return std::string(*s);
    }
    if (!r.skip_value().ok()) return std::nullopt;
  }
}

// Looked up again for each request, so a test can switch the mode on or off while the server runs.
// Only the exact text "1" turns it on.
bool echo_mode(ServerContext& s) {
  bool on = false;
  s.with_store([&](auto& store) {
    auto it = store.find("relay_echo");
    on = it != store.end() && it->second == "1";
  });
  return on;
}

FakeResponse echo(const FakeRequest& r) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("method");
  w.string(r.method);
  w.key("target");
  w.string(r.target);
  w.key("headers");
  // Headers go out as [name, value] pairs in an array, not as an object, so a repeated name and
  // the order of arrival both survive.
  w.begin_array();
  for (const auto& [name, value] : r.headers) {
    w.begin_array();
    w.string(name);
    // JSON text has to be valid UTF-8, so other bytes are replaced by a marker. For the body,
    // "body_length" still tells the real size.
    w.string(is_valid_utf8(value) ? value : "<bytes>");
    w.end_array();
  }
  w.end_array();
  w.key("body_length");
  w.integer(static_cast<uint64_t>(r.body.size()));
  w.key("body");
  w.string(is_valid_utf8(r.body) ? r.body : "<bytes>");
  w.end_object();
  return json_answer(200, std::move(out));
}

// Wraps a route: the bearer is checked, then echo mode answers for it.
RouteHandler guarded(RouteHandler h) {
  return [h = std::move(h)](ServerContext& s, const FakeRequest& r) {
    // The bearer comes first, so a bad token gets 401 in echo mode as well. The mode is read and
    // its lock given back before the route runs, because the route takes the same lock through
    // with_store.
    if (!s.authorised(r)) return json_answer(401, R"({"error":"Jeton invalide"})");
    if (echo_mode(s)) return echo(r);
    return h(s, r);
  };
}

// Relies on the map being sorted: the scan starts at the first key not below the prefix and stops
// at the first key without it. Order is that of text, so "Z10" comes before "Z2".
FakeResponse list(ServerContext& s, std::string_view collection) {
  const std::string prefix = item_key(collection, "");
  std::string out = "[";
  s.with_store([&](auto& store) {
    for (auto it = store.lower_bound(prefix); it != store.end() && it->first.starts_with(prefix); ++it) {
      // The text starts as "[", one character long, so the comma is skipped for the first item
      // only; an empty collection gives "[]".
      if (out.size() > 1) out += ",";
      out += it->second;
    }
  });
  return json_answer(200, out + "]");
}

RouteHandler list_of(std::string collection) {
  // The name is captured by value because the handler stays in the route table long after this
  // call has returned.
  return guarded([collection](ServerContext& s, const FakeRequest&) { return list(s, collection); });
}

// POST of a whole item: insert or replace by its "id" (one is made when absent).
RouteHandler put_item(std::string collection) {
  return guarded([collection](ServerContext& s, const FakeRequest& r) {
    std::optional<std::string> id = id_of(r.body);
    if (!id) {
      if (r.body.empty() || r.body.front() != '{') return json_answer(400, R"({"error":"Objet JSON attendu"})");
      size_t n = 0;
      // One counter serves all collections: a first zone gets "z-1" and a mission after it "m-2".
      // A missing entry reads as 0. Reading and writing back happen in one callback, under one
      // lock, so two requests cannot draw the same number.
      s.with_store([&](auto& store) { n = std::stoul(store["relay_next_id"].empty() ? "0" : store["relay_next_id"]) + 1;
                                      store["relay_next_id"] = std::to_string(n); });
      id = collection.substr(0, 1) + "-" + std::to_string(n);
      std::string body = r.body;
      // The id goes in right after the opening brace: {"name":"A"} becomes
      // {"id":"z-1","name":"A"}. For "{}", two characters long, no comma is added, giving
      // {"id":"z-1"}.
      body.insert(1, "\"id\":\"" + *id + "\"" + (body.size() > 2 ? "," : ""));
      s.with_store([&](auto& store) { store[item_key(collection, *id)] = body; });
      return json_answer(201, std::move(body));
    }
    // The body is kept exactly as received, replacing an item with the same id; the answer is 201
    // in both cases.
    s.with_store([&](auto& store) { store[item_key(collection, *id)] = r.body; });
    return json_answer(201, r.body);
  });
}

RouteHandler get_item(std::string collection) {
  return guarded([collection](ServerContext& s, const FakeRequest& r) {
    // The item is copied out under the lock, and the answer is built once the lock is released.
    std::optional<std::string> found;
    s.with_store([&](auto& store) {
      auto it = store.find(item_key(collection, r.param("id")));
      if (it != store.end()) found = it->second;
    });
    if (!found) return json_answer(404, R"({"error":"Introuvable"})");
    return json_answer(200, *found);
  });
}

RouteHandler replace_item(std::string collection) {
  return guarded([collection](ServerContext& s, const FakeRequest& r) {
    bool had = false;
    s.with_store([&](auto& store) {
      // Indexing creates an empty slot when the key is missing, so an empty slot means a new item:
      // 201 for new, 200 for replaced. The key comes from the path, whatever "id" the body
      // carries.
      auto& slot = store[item_key(collection, r.param("id"))];
      had = !slot.empty();
      slot = r.body;
    });
    return json_answer(had ? 200 : 201, r.body);
  });
}

// The second argument names the path parameter that holds the item's id.
RouteHandler delete_item(std::string collection, std::string param = "id") {
  return guarded([collection, param](ServerContext& s, const FakeRequest& r) {
    size_t erased = 0;
    s.with_store([&](auto& store) { erased = store.erase(item_key(collection, r.param(param))); });
    if (erased == 0) return json_answer(404, R"({"error":"Introuvable"})");
    // A 204 carries no body, so the JSON content type is taken off again.
    FakeResponse none = json_answer(204, "");
    none.content_type.clear();
    return none;
  });
}

// The grid a test put under the store key "weather_grid", whatever the
// bounds asked; else an empty grid that names the query.
FakeResponse weather_grid(ServerContext& s, const FakeRequest& r) {
  std::optional<std::string> set;
  s.with_store([&](auto& store) {
    auto it = store.find("weather_grid");
    // An empty stored text counts as no grid, so a test can go back to the default answer by
    // storing "".
    if (it != store.end() && !it->second.empty()) set = it->second;
  });
  if (set) return json_answer(200, std::move(*set));
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("query");
  w.string(r.query);
  w.key("cells");
  w.begin_array();
  w.end_array();
  w.end_object();
  return json_answer(200, std::move(out));
}

FakeResponse photo_bytes(ServerContext& s, const FakeRequest& r) {
  std::optional<std::string> found;
  s.with_store([&](auto& store) {
    // The rest of the path is the photo's id as add_photo made it, so "P-T1-2048" is looked up
    // under "relay/photos/P-T1-2048".
    auto it = store.find(item_key("photos", r.param("rest")));
    if (it != store.end()) found = it->second;
  });
  if (!found) return json_answer(404, R"({"error":"Introuvable"})");
  FakeResponse a = json_answer(200, *found);
  a.content_type = "image/jpeg";
  return a;
}

FakeResponse add_photo(ServerContext& s, const FakeRequest& r) {
  // The id is built from the track and the body's length: 2048 bytes for track T1 give
  // "P-T1-2048". A test can work it out beforehand; a second photo of the same length on that
  // track takes the place of the first.
  std::string id = "P-" + r.param("id") + "-" + std::to_string(r.body.size());
  s.with_store([&](auto& store) { store[item_key("photos", id)] = r.body; });
  return json_answer(201, R"({"id":")" + r.param("id") + R"(","photos":[{"id":")" + id + R"("}]})");
}

FakeResponse mission_sheet(ServerContext&, const FakeRequest& r) {
  return json_answer(200, R"({"sheet":")" + r.param("id") + R"("})");
}

}  // namespace

// The status and complete routes hand back the stored mission unchanged, as get_item does not look
// at the body. Profiles and bubbles can only be listed here, so their items must be put straight
// into the store. Deleting a photo uses its own id and ignores the track.
static const RouteRows kRelayRows({
    {"GET", "/api/v1/zones", list_of("zones")},
    {"POST", "/api/v1/zones", put_item("zones")},
    {"DELETE", "/api/v1/zones/{id}", delete_item("zones")},
    {"POST", "/api/v1/missions/preview", guarded(mission_sheet)},
    {"POST", "/api/v1/missions/briefing", guarded(mission_sheet)},
    {"GET", "/api/v1/missions", list_of("missions")},
    {"POST", "/api/v1/missions", put_item("missions")},
    {"GET", "/api/v1/missions/{id}", get_item("missions")},
    {"PUT", "/api/v1/missions/{id}", replace_item("missions")},
    {"DELETE", "/api/v1/missions/{id}", delete_item("missions")},
    {"GET", "/api/v1/missions/{id}/sheet", guarded(mission_sheet)},
    {"POST", "/api/v1/missions/{id}/status", get_item("missions")},
    {"POST", "/api/v1/missions/{id}/complete", get_item("missions")},
    {"GET", "/api/v1/landmarks", list_of("landmarks")},
    {"POST", "/api/v1/landmarks", put_item("landmarks")},
    {"PUT", "/api/v1/landmarks/{id}", replace_item("landmarks")},
    {"DELETE", "/api/v1/landmarks/{id}", delete_item("landmarks")},
    {"GET", "/api/v1/weather/grid", guarded(weather_grid)},
    {"GET", "/api/v1/profiles", list_of("profiles")},
    {"GET", "/api/v1/bubbles", list_of("bubbles")},
    {"GET", "/api/v1/photos/{*rest}", guarded(photo_bytes)},
    {"POST", "/api/v1/tracks/{id}/photos", guarded(add_photo)},
    {"DELETE", "/api/v1/tracks/{track}/photos/{id}", delete_item("photos")},
});

}  // namespace brelmor::fake_cop
