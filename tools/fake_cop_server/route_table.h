// The HTTP routes of the test COP server, as one table that grows by rows.
//
// To add routes, add a file `routes_<topic>.cpp` in this folder (it is built
// in by the folder's glob) holding, at namespace scope:
//
//   namespace brelmor::fake_cop {
//   static const RouteRows kTopicRows({
//       {"GET", "/api/v1/things/{id}", [](ServerContext& s, const FakeRequest& r) { ... }},
//   });
//   }
//
// A pattern matches segment by segment: a literal segment, "{name}" (one
// segment, read back with `r.param("name")`) or a final "{*name}" (the rest
// of the path). Method "*" matches every method. Rows are tried in the order
// they were added; the first match answers; no match answers 404. Scripted
// answers (see fake_cop_server.h) are applied before the table is looked at.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brelmor::fake_cop {

struct FakeRequest {
  std::string method;
  std::string target;  // path and query, as received
  std::string path;    // the target before "?"
  std::string query;   // after "?", without it
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::map<std::string, std::string> params;  // filled by the route's pattern

  // First header of that name (ASCII case ignored), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  std::string param(const std::string& name) const;
  // The bearer token of the Authorization header, or nothing.
  std::optional<std::string> bearer() const;
};

struct FakeResponse {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// What a route sees of the server: the accounts and a shared in-memory
// store that routes of any topic may use (keys are theirs to choose).
class ServerContext {
 public:
  virtual ~ServerContext() = default;
  // True when the request carries the bearer token of a known account.
  virtual bool authorised(const FakeRequest& r) = 0;
  // Runs `f` on the store under its lock.
  virtual void with_store(const std::function<void(std::map<std::string, std::string>&)>& f) = 0;
  // The login answer's "user" object of the account with that name and
  // password, and its token; nothing when they do not match.
  virtual std::optional<std::pair<std::string, std::string>> login(std::string_view username,
                                                                   std::string_view password) = 0;
  // The "user" object of the account whose bearer token the request
  // carries, and its replacement (what later logins answer); nothing / false
  // without a known token.
  virtual std::optional<std::string> account_user(const FakeRequest& r) = 0;
  virtual bool set_account_user(const FakeRequest& r, std::string user_json) = 0;
};

using RouteHandler = std::function<FakeResponse(ServerContext&, const FakeRequest&)>;

struct Route {
  std::string method;
  std::string pattern;
  RouteHandler handler;
};

// Adds rows to the table when constructed (at static initialisation).
struct RouteRows {
  explicit RouteRows(std::vector<Route> rows);
};

// The table, in order of addition.
const std::vector<Route>& route_table();

// The first row that matches, with the request's params filled, or null.
const Route* match_route(FakeRequest& r);

// A JSON error body {"error":"…"} with that status.
FakeResponse json_answer(unsigned status, std::string body);

}  // namespace brelmor::fake_cop
