// The tile route of a real client against the test COP server, with a
// session put into the account state as the login would.
#include "brelmor/client/tiles/map_tile.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "acquisition/acquisition_fixture.h"
#include "brelmor/client/http/remote_client.h"
#include "fake_cop_server.h"
#include "http/raw_client.h"
#include "startup/client_fixture.h"

namespace brelmor::client {
namespace {

using testing::RawClient;
using testing::Reply;
namespace fs = std::filesystem;

// Sends tile requests to a running client over a raw connection, then checks the reply, the file
// kept under dir_/tiles and the requests the COP server logged. A tile on disk is answered from
// there; otherwise the client asks the server with the session's token, and a refusal, an empty
// body or no connection becomes an empty 204. The session is written straight into the account
// state, so SetUp must start the client first.
class MapTile : public testing::ClientFixture {
 protected:
  void SetUp() override {
    start_without_sources(client_, true);
    open_session(cop_.base_url());
  }
  void open_session(std::string url) {
    auto http = http::RemoteHttpClient::create({});
    ASSERT_TRUE(http.has_value());
    client_->state.account_state->write([&](AccountState& a) {
      a.session = AccountSession{std::move(url), fake_cop::default_account().token, *http};
    });
  }
  Reply get(std::string_view target) {
    RawClient c(client_->address.port());
    c.send(request(*client_, "GET", target));
    return c.read();
  }
  // The tile requests the server received for that path.
  size_t served(const std::string& path) {
    size_t n = 0;
    // The target must match exactly, so "340" and "340.png" are counted apart even though they
    // name one tile.
    for (const auto& e : cop_.log())
      if (e.kind == "http" && e.target == path) ++n;
    return n;
  }
  fs::path tile_file(const std::string& rel) { return dir_ / "tiles" / rel; }

  // Declared before client_, so it is destroyed after it: the server outlives the client that
  // talks to it.
  fake_cop::FakeCopServer cop_;
  std::optional<StartedClient> client_;
};

TEST_F(MapTile, FetchedOnceThenServedFromTheDisk) {
  acquisition::testing::LogCapture logs;
  Reply first = get("/api/v1/tiles/osm/10/511/340.png");
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(first.header("content-type"), "image/png");
  EXPECT_EQ(first.header("cache-control"), "max-age=86400");
  EXPECT_EQ(first.body.substr(0, 4), "\x89PNG");
  EXPECT_EQ(served("/api/v1/tiles/osm/10/511/340.png"), 1u);
  // The file name drops the suffix: 340.png is kept as 340, which is why both spellings below find
  // it.
  EXPECT_EQ(testing::read_file(tile_file("osm/10/511/340")), first.body);

  // The same tile by another spelling of its last segment: from the disk.
  for (const char* target : {"/api/v1/tiles/osm/10/511/340.png", "/api/v1/tiles/osm/10/511/340"}) {
    Reply again = get(target);
    EXPECT_EQ(again.status, 200u);
    EXPECT_EQ(again.body, first.body);
  }
  EXPECT_EQ(served("/api/v1/tiles/osm/10/511/340.png"), 1u);
  // The plain spelling was never sent on; had the cache been keyed by the raw segment, this would
  // be 1.
  EXPECT_EQ(served("/api/v1/tiles/osm/10/511/340"), 0u);
  EXPECT_EQ(logs.count("Tuile"), 0u) << logs.all();

  // The request carried the bearer token and nothing of the local session.
  for (const auto& e : cop_.log()) {
    if (e.target != "/api/v1/tiles/osm/10/511/340.png") continue;
    bool bearer = false;
    for (const auto& [name, value] : e.headers) {
      if (name == "Authorization" || name == "authorization")
        bearer = value == "Bearer " + fake_cop::default_account().token;
      // Compared with each header's value whatever its name, so the local secret sent under
      // another header would also fail.
      EXPECT_NE(value, client_->session_secret);
    }
    EXPECT_TRUE(bearer);
  }

  // Different tiles are different bytes; a JPEG is answered as one.
  EXPECT_NE(get("/api/v1/tiles/osm/10/511/341").body, first.body);
  Reply sat = get("/api/v1/tiles/sat/10/511/340");
  EXPECT_EQ(sat.header("content-type"), "image/jpeg");
}

TEST_F(MapTile, RefusalsAndEmptyTilesGive204AndKeepNothing) {
  acquisition::testing::LogCapture logs;
  struct Case {
    unsigned status;
    std::string body;
  };
  // Only a 200 with a body counts as a tile: the 201 carries PNG bytes and is still turned into a
  // 204, and so is the 200 with nothing in it.
  const std::vector<Case> cases = {{404, "no"}, {500, "boom"}, {204, ""}, {200, ""}, {201, "\x89PNG"}, {304, ""}};
  // Each case takes its own y, so its path is new to both the disk and the server, and the
  // scripted answer is for the first request there.
  uint32_t y = 0;
  for (const Case& c : cases) {
    const std::string path = "/api/v1/tiles/dark/5/3/" + std::to_string(y);
    cop_.script({.path = path, .nth = 1, .action = fake_cop::Action::answer, .status = c.status, .body = c.body,
                 .content_type = "image/png"});
    Reply r = get(path);
    EXPECT_EQ(r.status, 204u) << c.status;
    EXPECT_TRUE(r.body.empty()) << c.status;
    EXPECT_EQ(r.header("cache-control"), "<absent>");
    EXPECT_FALSE(fs::exists(tile_file("dark/5/3/" + std::to_string(y)))) << c.status;
    ++y;
  }
  // A server that answers, even with a 500, is not reported as unavailable; the warning is for a
  // request that got no answer or had no session.
  EXPECT_EQ(logs.count("indisponible"), 0u) << logs.all();
}

TEST_F(MapTile, ARedirectIsNotFollowed) {
  cop_.script({.path = "/api/v1/tiles/osm/2/1/1", .nth = 1, .action = fake_cop::Action::redirect_trap});
  EXPECT_EQ(get("/api/v1/tiles/osm/2/1/1").status, 204u);
  // The 204 alone would not show whether the redirect was followed, so the log is searched for a
  // visit to its destination.
  for (const auto& e : cop_.log()) EXPECT_NE(e.kind, "trap");
}

TEST_F(MapTile, WithoutTheServerOrASessionOnlyTheDiskAnswers) {
  acquisition::testing::LogCapture logs;
  // Puts the tile on disk while the server is still up; the later requests for it depend on this
  // one.
  EXPECT_EQ(get("/api/v1/tiles/osm/3/1/1").status, 200u);
  cop_.down();
  EXPECT_EQ(get("/api/v1/tiles/osm/3/1/1").status, 200u);
  // A neighbouring tile that was never fetched: with the server down there is nothing to answer
  // with, and one warning is logged.
  EXPECT_EQ(get("/api/v1/tiles/osm/3/1/2").status, 204u);
  ASSERT_EQ(logs.count("Tuile osm/3/1/2 indisponible : "), 1u) << logs.all();

  // From here the client has no session at all, a different cause from a server that is down, with
  // its own text in the log.
  client_->state.account_state->write([](AccountState& a) { a.session.reset(); });
  EXPECT_EQ(get("/api/v1/tiles/osm/3/1/1").status, 200u);
  EXPECT_EQ(get("/api/v1/tiles/osm/3/1/3.png").status, 204u);
  // The warning names the last segment as it was requested, suffix included, unlike the file name
  // on disk.
  const auto lines = logs.matching("Tuile osm/3/1/3.png indisponible : liaison COP absente");
  ASSERT_EQ(lines.size(), 1u) << logs.all();
  EXPECT_NE(lines[0].find("WARN"), std::string::npos);
  EXPECT_NE(lines[0].find("brelmor_client::tiles"), std::string::npos);
  // The token never reaches the log.
  EXPECT_EQ(logs.all().find(fake_cop::default_account().token), std::string::npos);
}

TEST_F(MapTile, ATileThatCannotBeKeptIsAnsweredAllTheSame) {
  acquisition::testing::LogCapture logs;
  // A plain file takes the folder's name, so no folder can be created below it and storing fails
  // after the fetch has succeeded.
  testing::write_file(dir_ / "tiles", "a file where the folder should be");
  Reply r = get("/api/v1/tiles/seamark/4/2/2");
  EXPECT_EQ(r.status, 200u);
  EXPECT_FALSE(r.body.empty());
  EXPECT_EQ(logs.count("Tuile non conservée ("), 1u) << logs.all();
  // Not kept: asked again next time.
  get("/api/v1/tiles/seamark/4/2/2");
  EXPECT_EQ(served("/api/v1/tiles/seamark/4/2/2"), 2u);
}

TEST_F(MapTile, AnEmptyOrUnreadableCachedFileIsFetchedAgain) {
  // write_file creates no folders, so the tile's parent must exist first.
  fs::create_directories(tile_file("osm/1/0"));
  testing::write_file(tile_file("osm/1/0/1"), "");
  Reply r = get("/api/v1/tiles/osm/1/0/1");
  EXPECT_EQ(r.status, 200u);
  // The zero-byte file counted as no tile: the server was asked once, and the fetched bytes
  // replaced it.
  EXPECT_EQ(served("/api/v1/tiles/osm/1/0/1"), 1u);
  EXPECT_EQ(testing::read_file(tile_file("osm/1/0/1")), r.body);
}

}  // namespace
}  // namespace brelmor::client
