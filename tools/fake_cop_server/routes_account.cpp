// Login and chat channels: what the sync client needs before its WebSocket.
#include <string>

#include "brelmor/core/json/text_reader.h"
#include "brelmor/core/json/writer.h"
#include "route_table.h"

namespace brelmor::fake_cop {

namespace {

// {"username": "...", "password": "..."}: both strings, nothing else needed.
std::optional<std::pair<std::string, std::string>> read_credentials(std::string_view body) {
  json::TextReader r(body);
  if (!r.begin_object().ok()) return std::nullopt;
  std::optional<std::string> user, pass;
  // The first string takes each member's name, the second is working space for reading values, so
  // both are reused from one turn of the loop to the next.
  std::string name, scratch;
  for (;;) {
    auto more = r.next_member(name);
    // An empty result means broken JSON and refuses the body, while a held false means the closing
    // brace was reached.
    if (!more) return std::nullopt;
    if (!*more) break;
    if (name == "username" || name == "password") {
      auto s = r.read_string(scratch);
      if (!s) return std::nullopt;
      (name == "username" ? user : pass) = std::string(*s);
    } else if (!r.skip_value().ok()) {
      return std::nullopt;
    }
  }
  // Text after the closing brace refuses the body too, as does a missing member; an empty string
  // still counts as present.
  if (!r.expect_end().ok() || !user || !pass) return std::nullopt;
  return std::make_pair(*user, *pass);
}

FakeResponse login(ServerContext& s, const FakeRequest& r) {
  auto creds = read_credentials(r.body);
  if (!creds) return json_answer(400, R"({"error":"Requête invalide"})");
  auto account = s.login(creds->first, creds->second);
  if (!account) return json_answer(401, R"({"error":"Identifiants invalides"})");
  std::string body;
  json::Writer w(body);
  w.begin_object();
  w.key("token");
  w.string(account->second);
  w.key("user");
  // The stored profile is already JSON text, so it goes in unquoted as a nested object, whereas
  // the token is written as a string and escaped.
  w.raw(account->first);
  w.end_object();
  return json_answer(200, std::move(body));
}

FakeResponse channels(ServerContext& s, const FakeRequest& r) {
  if (!s.authorised(r)) return json_answer(401, R"({"error":"Jeton invalide"})");
  // With nothing stored under "chat_channels" the answer is an empty list; stored text is sent as
  // it stands, without parsing.
  std::string body = "[]";
  s.with_store([&](auto& store) {
    auto it = store.find("chat_channels");
    if (it != store.end()) body = it->second;
  });
  return json_answer(200, std::move(body));
}

}  // namespace

static const RouteRows kAccountRows({
    {"POST", "/api/v1/auth/login", login},
    {"GET", "/api/v1/chat/channels", channels},
});

}  // namespace brelmor::fake_cop
