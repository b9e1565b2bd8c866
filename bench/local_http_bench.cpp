// The local server's per-request costs: guard, route lookup over a table
// shaped like the real one, and whole keep-alive requests over loopback.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "brelmor/client/http/guard.h"
#include "brelmor/client/http/router.h"
#include "brelmor/client/http/server.h"
#include "brelmor/client/runtime/runtime_pool.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace brelmor::client::http;
using tcp = asio::ip::tcp;

// Times three layers of a local HTTP server, from the inside out: the guard on a set of headers,
// the lookup in a route table, and complete requests over a real socket. One secret is shared by
// the guard call, the server's options and the client's request header. The route table is built
// by one function for both the lookup and the socket benchmark, with handlers that do almost
// nothing, so that the cost seen is the server's own. A reporter turns the item rates into plain
// lines once the table is printed.
constexpr const char* kSecret = "7d1e5ba5b5ec2feec520091035611fd113824256562285a7bfbfd54d69cabd26";

// The router is a template over a state type; these handlers need none, so an empty one is bound.
struct NoState {};

std::shared_ptr<const RouteTable> real_shaped_table() {
  Router<NoState> r;
  // One constant answer for every route keeps handler work out of the loopback figure.
  auto ok = [](const Request&, NoState&) { return json_response(beast_http::status::ok, R"({"status":"ok"})"); };
  std::vector<std::string> gets = {"/vendor/tailwindcss.js", "/vendor/maplibre-gl.js", "/vendor/maplibre-gl.css",
                                   "/vendor/pmtiles.js"};
  for (int i = 0; i < 30; ++i) gets.push_back("/static/client/js/module" + std::to_string(i) + ".js");
  for (const char* p : {"/static/fonts/inter-latin.woff2", "/static/fonts/jetbrains-mono-latin.woff2",
                        "/static/fonts/space-grotesk-latin.woff2", "/static/theme.config.js", "/static/theme.css", "/",
                        "/config", "/health", "/api/health", "/api/serial-ports", "/api/tracks/{id}/history",
                        "/api/infrastructures", "/api/sync/status", "/api/v1/tracks/{id}/history",
                        "/api/v1/infrastructures", "/api/v1/aerodromes", "/api/account", "/api/relay/status",
                        "/api/v1/tiles/{layer}/{z}/{x}/{y}", "/static/glyphs/{fontstack}/{range}", "/api/app-update"}) {
    gets.emplace_back(p);
  }
  for (const auto& p : gets) r.get(p, ok);
  for (const char* p : {"/api/config", "/api/tracks", "/api/clients", "/api/messages", "/api/v1/tracks",
                        "/api/v1/clients", "/api/v1/messages"}) {
    // Two methods on one path, of which only the POST asks for its body to be read as JSON.
    r.get(p, ok).post(p, ok, BodyRead::json);
  }
  for (const char* p : {"/api/tracks/merge", "/api/sync/reconnect", "/api/v1/tracks/merge",
                        "/api/v1/profiles/{id}/avatar", "/api/app-update/open"}) {
    r.post(p, ok);
  }
  // These patterns overlap the literal /api/tracks/merge above: "merge" would also fit {id}, so
  // the table holds a literal and a parameter at the same place.
  for (const char* p : {"/api/tracks/{id}", "/api/v1/tracks/{id}"}) r.get(p, ok).del(p, ok);
  // Collected in a router of its own so that the body limit is set on these routes alone, before
  // they join the rest.
  Router<NoState> relay;
  for (const char* p : {"/api/v1/tracks/{id}/photos", "/api/v1/tracks/{id}/photos/{photo_id}", "/api/v1/photos/{*rest}",
                        "/api/v1/missions", "/api/v1/missions/{*rest}", "/api/v1/zones", "/api/v1/zones/{*rest}",
                        "/api/v1/landmarks", "/api/v1/landmarks/{*rest}", "/api/v1/weather/{*rest}",
                        "/api/v1/profiles", "/api/v1/bubbles", "/api/v1/bubbles/{*rest}"}) {
    relay.any(p, ok, BodyRead::bytes);
  }
  relay.body_limit(kRelayBodyLimit);
  r.merge(std::move(relay));
  // bind is called on the moved router, so r must not be used after this.
  return std::move(r).bind(NoState{});
}

void BM_guard(benchmark::State& state) {
  // Host and Origin name the same loopback address and port, and the cookie carries the very
  // secret handed to the guard.
  beast_http::fields f;
  f.insert("Host", "127.0.0.1:52814");
  f.insert("Origin", "http://127.0.0.1:52814");
  f.insert("Accept", "*/*");
  f.insert("Cookie", std::string("brelmor_session=") + kSecret);
  for (auto _ : state) benchmark::DoNotOptimize(local_only_guard(f, kSecret));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_guard);

void BM_route_lookup(benchmark::State& state) {
  const auto table = real_shaped_table();
  // A mix of shapes: a literal path, a percent-encoded parameter, a POST below a wildcard, four
  // parameters in one path, the last of the numbered modules, and a path with no route. They are
  // taken in turn, so pass 7 uses entry 1, and the rate is an average over the six.
  const std::vector<std::pair<const char*, const char*>> reqs = {
      {"GET", "/api/sync/status"}, {"GET", "/api/tracks/TRK%20A"}, {"POST", "/api/v1/zones/z1/points"},
      {"GET", "/api/v1/tiles/osm/12/2000/1400"}, {"GET", "/static/client/js/module29.js"}, {"GET", "/nowhere"}};
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [m, p] = reqs[i++ % reqs.size()];
    benchmark::DoNotOptimize(table->lookup(m, p));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_route_lookup);

void BM_loopback_keep_alive(benchmark::State& state) {
  brelmor::client::runtime::RuntimePool pool(2);
  // Port 0 lets the system choose a free port, so runs do not clash with a server already there.
  auto listener = bind_listener(pool.executor(), {asio::ip::make_address("127.0.0.1"), 0});
  // Read before the listener is moved into the server coroutine on the next line.
  const auto port = listener.local_endpoint().port();
  asio::co_spawn(pool.context(), serve_local_http(std::move(listener), real_shaped_table(), ServerOptions{kSecret}),
                 asio::detached);
  // Never run: connect, write and read are blocking calls here and need no event loop on the
  // client's side.
  asio::io_context io;
  tcp::socket sock(io);
  sock.connect({asio::ip::make_address("127.0.0.1"), port});
  // HTTP/1.1 keeps a connection open unless told otherwise, so the one socket serves every pass.
  // The Host header has to carry the port chosen above.
  const std::string req = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nx-brelmor-token: " + kSecret + "\r\n\r\n";
  // Lives outside the loop because a read may take in bytes beyond the current response; what is
  // left over must be there for the next read.
  beast::flat_buffer buf;
  for (auto _ : state) {
    asio::write(sock, asio::buffer(req));
    beast_http::response<beast_http::string_body> res;
    beast_http::read(sock, buf, res);
    if (res.result_int() != 200) state.SkipWithError("unexpected status");
  }
  state.SetItemsProcessed(state.iterations());
  pool.stop();
}
// Most of a round trip is spent waiting for the server's threads, which this thread's CPU time
// would miss, so the rate is taken from wall-clock time.
BENCHMARK(BM_loopback_keep_alive)->UseRealTime();

// Prints every run as "BENCH <name> <items/s> items/s" after the usual table.
class BenchLines : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      const auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      // The full name carries suffixes: "BM_loopback_keep_alive/real_time" loses its prefix and
      // everything from the first slash, leaving "loopback_keep_alive", which also selects the
      // req/s unit.
      std::string name = r.benchmark_name();
      if (name.rfind("BM_", 0) == 0) name = name.substr(3);
      if (auto slash = name.find('/'); slash != std::string::npos) name = name.substr(0, slash);
      lines_.push_back("BENCH local_http_" + name + " " + std::to_string(static_cast<long long>(it->second.value)) +
                       (name == "loopback_keep_alive" ? " req/s" : " items/s"));
    }
  }
  // The library calls this after the last run, so the held lines come out together below the
  // table.
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& l : lines_) std::printf("%s\n", l.c_str());
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BenchLines reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
