/*
 * Keeps the routes in one process-wide table and finds the row that answers a request. RouteRows
 * objects append to it, and match_route scans it in order, comparing method and then path
 * segments. Captured segments go into the request's params, still percent-encoded, for the handler
 * to read back.
 */
#include "route_table.h"

#include <cctype>

#include "brelmor/core/json/writer.h"

namespace brelmor::fake_cop {

namespace {

std::vector<Route>& table() {
  // Built on first use, so a RouteRows in another source file can add rows whatever the order of
  // static initialisation.
  static std::vector<Route> rows;
  return rows;
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Empty segments count: "/a/" gives "a" and "", so it does not match the pattern "/a".
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// May leave captures in `params` even when it returns false.
bool matches(std::string_view pattern, std::string_view path, std::map<std::string, std::string>& params) {
  auto ps = segments(pattern);
  auto xs = segments(path);
  for (size_t i = 0; i < ps.size(); ++i) {
    std::string_view p = ps[i];
    if (p.size() > 3 && p.substr(0, 2) == "{*" && p.back() == '}') {
      if (i + 1 != ps.size()) return false;
      std::string rest;
      // For "/files/{*rest}", "/files/a/b" captures "a/b", and "/files" still matches with an
      // empty capture.
      for (size_t j = i; j < xs.size(); ++j) rest += (j > i ? "/" : "") + std::string(xs[j]);
      params[std::string(p.substr(2, p.size() - 3))] = rest;
      return true;
    }
    if (i >= xs.size()) return false;
    if (p.size() > 2 && p.front() == '{' && p.back() == '}') {
      params[std::string(p.substr(1, p.size() - 2))] = std::string(xs[i]);
    } else if (p != xs[i]) {
      return false;
    }
  }
  // A path longer than the pattern fails here.
  return ps.size() == xs.size();
}

}  // namespace

std::optional<std::string> FakeRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequal(n, name)) return v;
  return std::nullopt;
}

std::string FakeRequest::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

std::optional<std::string> FakeRequest::bearer() const {
  auto h = header("Authorization");
  if (!h || h->rfind("Bearer ", 0) != 0) return std::nullopt;
  // Skips the 7 characters of "Bearer "; nothing after them gives an empty token, not nullopt.
  return h->substr(7);
}

RouteRows::RouteRows(std::vector<Route> rows) {
  for (auto& r : rows) table().push_back(std::move(r));
}

const std::vector<Route>& route_table() { return table(); }

const Route* match_route(FakeRequest& r) {
  for (const Route& row : table()) {
    if (row.method != "*" && row.method != r.method) continue;
    // Fresh for each row, so a failed match leaks no captures.
    std::map<std::string, std::string> params;
    if (matches(row.pattern, r.path, params)) {
      r.params = std::move(params);
      // Points into the vector, so adding rows later may invalidate it.
      return &row;
    }
  }
  return nullptr;
}

FakeResponse json_answer(unsigned status, std::string body) {
  FakeResponse a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

}  // namespace brelmor::fake_cop
