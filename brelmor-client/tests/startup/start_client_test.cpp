/*
 * Starts the real client on temporary folders and compares what the start returns with what it
 * leaves on disk: settings, store and session file. Most cases go through the fixture's start();
 * those that need a second folder or their own warning stream call run_start_client directly on
 * the same pool_. Cases that need a known picture first write settings with both sources set to
 * "none", because the default sources may add tracks. Failed starts are checked for their error
 * text and for the absence of a session file. The plain TEST cases check the track, session and
 * address helpers without starting a client.
 */
#include "brelmor/client/start_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <regex>

#include "brelmor/client/config/client_config.h"
#include "brelmor/client/store/local_store.h"
#include "brelmor/client/store/track_rows.h"
#include "brelmor/core/log.h"
#include "brelmor/core/model/track_json.h"
#include "http/raw_client.h"
#include "startup/client_fixture.h"
#include "wait_until.h"

namespace brelmor::client {
namespace {

using testing::ClientFixture;
using testing::read_file;

// Guards log_lines: the client has runtime threads of its own, so a line may be logged while the
// test thread clears or reads the list.
std::mutex log_mutex;
std::vector<std::string> log_lines;
// Copies the text into a string of its own, since the view need not stay valid after the call.
void capture(std::string_view line) {
  std::lock_guard lock(log_mutex);
  log_lines.emplace_back(line);
}

// The mask drops the file type and keeps the permission bits: a regular private file has st_mode
// 0100600 and gives 0600. For a missing file the zeroed struct gives 0, so a comparison with 0600
// fails as it should.
unsigned file_mode(const std::filesystem::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The time is fixed, so two calls with the same arguments give equal tracks. The loading test
// relies on this when it compares a track read from the store with a newly built one.
model::Track stored_track(std::string id, double lat, double lon) {
  model::Track t;
  t.id = std::move(id);
  t.label = "Chalutier";
  t.position.latitude = lat;
  t.position.longitude = lon;
  t.updated_at = *DateTime::from_unix(1791115200);
  t.position.timestamp = t.updated_at;
  t.source_id = "CLI-000001";
  return t;
}

class StartClient : public ClientFixture {};

TEST_F(StartClient, FirstStartSavesTheDefaultsAndServesOnARealLoopbackPort) {
  auto started = start();
  ASSERT_TRUE(started) << started.error().full();
  EXPECT_EQ(warnings_.str(), "");

  // The defaults were saved, privately.
  ASSERT_TRUE(std::filesystem::exists(settings_path()));
  EXPECT_EQ(file_mode(settings_path()), 0600u);
  EXPECT_EQ(file_mode(dir_ / "brelmor-client.db"), 0600u);
  // A secret store separate from the client's, so the file is read back without help from the
  // running client.
  config::SecretStore secrets{config::SecretStore::MemoryOnly{}};
  auto saved = config::load_client_config(settings_path(), secrets);
  ASSERT_TRUE(saved) << saved.error().full();
  EXPECT_TRUE(std::regex_match(saved->client_id, std::regex("CLI-[0-9A-Fa-f]{6}"))) << saved->client_id;
  // The settings in memory must equal those read back from the file, so the identity in use is the
  // one a later start will find.
  EXPECT_EQ(started->state.client_config->get(), *saved);
  EXPECT_EQ(started->state.config_path, settings_path());
  EXPECT_EQ(started->state.data_dir, dir_.path());

  // The own ship stands alone in the picture, in memory only (beside the
  // AIS tracks that the default sources, the simulator, may have made).
  auto tracks = started->state.track_map->get();
  // Works on a local copy, so the client's own map keeps its AIS tracks. Without this step the
  // count below would depend on how far the simulator had got.
  tracks.erase_if([](const auto& entry) { return entry.first.starts_with("AIS-"); });
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks.begin()->first, "OWN-" + saved->client_id);
  EXPECT_EQ(scalar(*started->state.db_pool, "SELECT COUNT(*) FROM tracks"), "0");

  // A real port on 127.0.0.1, the secret in a private session file.
  EXPECT_EQ(started->address.address().to_string(), "127.0.0.1");
  // The fixture asks for port 0, which lets the system choose a free port; the returned address
  // must hold the port chosen, not the 0 that was asked for.
  EXPECT_NE(started->address.port(), 0);
  EXPECT_TRUE(std::regex_match(started->session_secret, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(started->session_file, dir_ / "brelmor-session.json");
  EXPECT_EQ(file_mode(started->session_file), 0600u);
  // The whole text is compared, so a changed key order, an added space or a missing final slash in
  // the URL fails here.
  EXPECT_EQ(read_file(started->session_file), "{\"url\":\"http://127.0.0.1:" +
                                                  std::to_string(started->address.port()) + "/\",\"token\":\"" +
                                                  started->session_secret + "\"}");

  // No wait is needed before connecting: once the start has returned, the port must already accept
  // requests.
  testing::RawClient c(started->address.port());
  c.send(request(*started, "GET", "/api/health"));
  EXPECT_EQ(c.read().status, 200u);
}

// The first client stays alive while the second starts, so both ports are held at the same time.
// The second folder keeps the two sets of settings and session files apart.
TEST_F(StartClient, TwoClientsGetTheirOwnPortsAndSecrets) {
  auto first = start();
  ASSERT_TRUE(first) << first.error().full();
  testing::TempDir other;
  StartOptions options;
  options.secrets = std::make_shared<config::SecretStore>(config::SecretStore::MemoryOnly{});
  auto second = run_start_client(pool_, other / "brelmor-client.json",
                                 {boost::asio::ip::make_address("127.0.0.1"), 0}, options);
  ASSERT_TRUE(second) << second.error().full();
  EXPECT_NE(first->address.port(), second->address.port());
  EXPECT_NE(first->session_secret, second->session_secret);
}

// Both kinds of damage must lead to the same result: a client that runs, one warning, the old
// entry kept under a new name and a readable settings file in its place.
TEST_F(StartClient, UnreadableSettingsAreMovedAsideWithAWarningAndReplacedByDefaults) {
  struct Case {
    const char* name;
    bool directory;
    const char* outer;  // the load error's outermost text, before the path
  };
  const Case cases[] = {
      {"invalid JSON", false, "Format JSON invalide dans "},
      {"a folder in the way", true, "Impossible de lire le fichier de configuration : "},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const auto path = dir / "brelmor-client.json";
    if (c.directory) {
      std::filesystem::create_directory(path);
    } else {
      // The temporary stream closes at the end of the statement, so the cut JSON is on disk before
      // the client reads it.
      std::ofstream(path) << "{\"client_id\": ";
    }
    // A new stream for each case, so the exact comparison below sees the warning of this start
    // alone.
    std::ostringstream warnings;
    StartOptions options;
    options.secrets = std::make_shared<config::SecretStore>(config::SecretStore::MemoryOnly{});
    options.warnings = &warnings;
    auto started = run_start_client(pool_, path, {boost::asio::ip::make_address("127.0.0.1"), 0}, options);
    ASSERT_TRUE(started) << c.name << ": " << started.error().full();
    // The warning names the path twice: once as the file that failed to load and once inside the
    // load error, in brackets.
    EXPECT_EQ(warnings.str(), "Avertissement : échec du chargement de " + path.string() + " (" + c.outer +
                                  path.string() + "), création des paramètres par défaut\n")
        << c.name;

    // The old file is kept under a dated name; the defaults took its place.
    size_t moved = 0;
    // rfind with position 0 can match only at the start of the name, so this is a prefix test;
    // each match adds 1 to the count.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      moved += e.path().filename().string().rfind("brelmor-client.json.invalid-", 0) == 0;
    EXPECT_EQ(moved, 1u) << c.name;
    config::SecretStore secrets{config::SecretStore::MemoryOnly{}};
    auto saved = config::load_client_config(path, secrets);
    ASSERT_TRUE(saved) << c.name;
    // The same identity on both sides shows that the running client uses the defaults that were
    // saved, not a second set.
    EXPECT_EQ(saved->client_id, started->state.client_config->get().client_id) << c.name;
  }
}

// Four rows are stored and three tracks are expected: MAN-1, MAN-2 and the own ship. The broken
// row is left out, and the own ship is built from the settings although a row with its id exists.
TEST_F(StartClient, StoredTracksLoadBadRowsAreSkippedAndLoggedAndTheOwnShipIsFreshInMemory) {
  config::ClientConfig config = config::default_client_config();
  config.client_id = "CLI-0a1b2c";
  config.callsign = "VEDETTE 12";
  // No acquisition: the picture stays the one the start-up built.
  config.gps_source = "none";
  config.ais_source = "none";
  ASSERT_TRUE(config::write_client_config_file(config, settings_path()).ok());
  const std::string own_id = "OWN-CLI-0a1b2c";
  std::string stored_own_json;
  {
    // The inner scope gives the store up before the client opens the same file.
    auto store = store::open_local_store(dir_.path());
    ASSERT_TRUE(store) << store.error().full();
    ASSERT_TRUE(store::upsert_track_row(**store, stored_track("MAN-1", 48.1, -4.1)).ok());
    ASSERT_TRUE(store::upsert_track_row(**store, stored_track("MAN-2", 48.2, -4.2)).ok());
    // The position and the trail differ from those of a fresh own ship (47.0 / -5.0 against 48.35
    // / -4.55), so loading this row by mistake would show in the checks below.
    model::Track old_own = stored_track(own_id, 47.0, -5.0);
    old_own.trail.push_back(old_own.position);
    ASSERT_TRUE(store::upsert_track_row(**store, old_own).ok());
    stored_own_json = model::track_to_json(old_own);
    // Plain SQL is used because upsert_track_row takes a whole track and so cannot be handed JSON
    // that is cut off after the first key.
    exec(**store, "INSERT INTO tracks VALUES ('BAD-1', '{\"id\":', 'x')");
  }
  {
    // The lock must be released before the start: capture takes the same mutex, and a std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard lock(log_mutex);
    log_lines.clear();
  }
  log::Config log_config;
  // Without colour codes, "WARN" and "id=BAD-1" can be searched for as plain text.
  log_config.colour = false;
  log_config.sink = capture;
  log::install(log_config);
  auto started = start();
  // The usual log settings return before the assertion, since a failed ASSERT leaves the test at
  // once and would keep capture installed for the tests that follow.
  log::install(log::config_from_env());
  ASSERT_TRUE(started) << started.error().full();
  EXPECT_EQ(warnings_.str(), "");

  auto tracks = started->state.track_map->get();
  EXPECT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks.count("BAD-1"), 0u);
  ASSERT_EQ(tracks.count("MAN-2"), 1u);
  // Compares the whole track, so a field lost on the way through the JSON fails here.
  EXPECT_EQ(tracks.at("MAN-2"), stored_track("MAN-2", 48.2, -4.2));
  ASSERT_EQ(tracks.count(own_id), 1u);
  const model::Track& own = tracks.at(own_id);
  EXPECT_EQ(own.track_type, model::TrackKind::ownship);
  EXPECT_EQ(own.classification, model::Affiliation::friendly);
  EXPECT_EQ(own.label, "VEDETTE 12");
  EXPECT_EQ(own.callsign, "VEDETTE 12");
  EXPECT_FALSE(own.mmsi);
  EXPECT_EQ(own.vessel_type, "Patrol / Unit");
  EXPECT_EQ(own.position.latitude, 48.35);
  EXPECT_EQ(own.position.longitude, -4.55);
  EXPECT_FALSE(own.position.altitude_m || own.position.speed_knots || own.position.course_deg ||
               own.position.heading_deg);
  EXPECT_TRUE(own.trail.empty());
  EXPECT_FALSE(own.remarks);
  EXPECT_EQ(own.stanag1166, "TU");
  EXPECT_EQ(own.nationality, "FRA");
  EXPECT_EQ(own.source_id, "CLI-0a1b2c");
  EXPECT_FALSE(own.modified_by || own.created_by);
  EXPECT_TRUE(own.photos.empty());
  // The two times need not be equal, but the position may not be newer than the update that holds
  // it.
  EXPECT_LE(own.position.timestamp, own.updated_at);

  // Nothing was written: the stored own-ship row and the bad row stay.
  store::DbPool& pool = *started->state.db_pool;
  // The text must be the same as before the start, which shows that the fresh own ship did not
  // replace the old row.
  EXPECT_EQ(scalar(pool, "SELECT json FROM tracks WHERE id = '" + own_id + "'"), stored_own_json);
  // MAN-1, MAN-2, the old own ship and BAD-1: a skipped row is not deleted.
  EXPECT_EQ(scalar(pool, "SELECT COUNT(*) FROM tracks"), "4");

  std::lock_guard lock(log_mutex);
  size_t skipped = 0;
  for (const auto& line : log_lines)
    skipped += line.find("WARN") != std::string::npos && line.find("id=BAD-1") != std::string::npos;
  // Exactly one line, so a row reported twice fails as well as a row dropped in silence.
  EXPECT_EQ(skipped, 1u);
}

TEST_F(StartClient, AJunkStoreFileEndsTheStartWithTheStoreError) {
  // SQLite expects a fixed header at the start of a file that is not empty, so 4096 letters are
  // refused as a database.
  std::ofstream(dir_ / "brelmor-client.db") << std::string(4096, 'x');
  auto started = start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "Base locale inaccessible : " + (dir_ / "brelmor-client.db").string());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "brelmor-session.json"));
  // The settings were written before the store was reached.
  EXPECT_TRUE(std::filesystem::exists(settings_path()));
}

// The address passed on is the one the first client really listens on, with its port filled in, so
// the second bind must collide.
TEST_F(StartClient, AnAddressInUseEndsTheStartWithTheSystemError) {
  auto first = start();
  ASSERT_TRUE(first) << first.error().full();
  testing::TempDir other;
  StartOptions options;
  options.secrets = std::make_shared<config::SecretStore>(config::SecretStore::MemoryOnly{});
  // Address reuse lets a port in TIME_WAIT be taken again, never one that listens.
  auto second = run_start_client(pool_, other / "brelmor-client.json", first->address, options);
  ASSERT_FALSE(second);
  // This is the system's own text, with no context put before it.
  EXPECT_EQ(second.error().message(), "Address already in use");
  EXPECT_FALSE(std::filesystem::exists(other / "brelmor-session.json"));
}

TEST(OwnShipTrack, IsTheStartPositionWithTheSettingsIdentity) {
  config::ClientConfig c = config::default_client_config();
  c.client_id = "CLI-ABC123";
  c.callsign = "PAT-01";
  model::Track t = own_ship_track(c);
  EXPECT_EQ(t.id, "OWN-CLI-ABC123");
  EXPECT_EQ(t.label, "PAT-01");
  EXPECT_EQ(t.source_id, "CLI-ABC123");
  // Guards against a start position holding NaN or infinity.
  EXPECT_TRUE(model::has_finite_coordinates(t));
}

TEST(SessionFile, NamesTheUrlAndTheTokenForBothAddressFamilies) {
  EXPECT_EQ(session_file_text({boost::asio::ip::make_address("127.0.0.1"), 45873}, "ab12"),
            R"({"url":"http://127.0.0.1:45873/","token":"ab12"})");
  // An IPv6 address needs square brackets in a URL, as its own colons could not be told from the
  // one before the port.
  EXPECT_EQ(session_file_text({boost::asio::ip::make_address("::1"), 8080}, "ab12"),
            R"({"url":"http://[::1]:8080/","token":"ab12"})");
  EXPECT_NE(new_session_secret(), new_session_secret());
}

}  // namespace
}  // namespace brelmor::client

namespace brelmor::client {
namespace {

// The link as the started program shows it, once it has left the start-up's
// "connecting" (or whatever it holds once the wait gives up).
SyncStatus link_after_start(const StartedClient& c) {
  (void)testing::wait_until([&] { return c.state.sync_status->get().link != LinkState::connecting; });
  // Read again after the wait, so the link may have changed since: a retry can put it back to
  // connecting, which the test without credentials allows for.
  return c.state.sync_status->get();
}

TEST_F(StartClient, WithoutCredentialsTheLinkShowsOfflineWithWhy) {
  std::optional<StartedClient> client;
  start_without_sources(client);
  // A failed ASSERT inside start_without_sources leaves only that helper, so the test must check
  // for itself that a client exists before using it.
  ASSERT_TRUE(client);
  const SyncStatus s = link_after_start(*client);
  // Offline (or connecting again after a retry), with the reason shown; no
  // name was looked up for the default server.
  EXPECT_TRUE(s.link == LinkState::offline || s.link == LinkState::connecting) << static_cast<int>(s.link);
  EXPECT_EQ(s.last_error, "Identifiants Brelmor absents de la configuration (username / password)");
}

TEST_F(StartClient, InOfflineModeTheLinkShowsDisabledWithoutError) {
  std::optional<StartedClient> client;
  start_without_sources(client, true);
  ASSERT_TRUE(client);
  const SyncStatus s = link_after_start(*client);
  // Here the link must be exactly disabled: with no connection attempts there is no retry that
  // could show connecting again.
  EXPECT_EQ(s.link, LinkState::disabled);
  EXPECT_EQ(s.last_error, std::nullopt);
}

TEST(ParseListenAddress, TheTextFormOfAnEndpointAndNothingElse) {
  struct Case {
    const char* text;
    const char* expected;  // endpoint_text of the result, or null when refused
  };
  // Ports are 16 bits wide, so 65535 is the highest accepted and 65536 the first refused. Port 0
  // is valid and asks for a free port; a host name is refused because only numeric addresses are
  // read.
  const Case cases[] = {
      {"127.0.0.1:0", "127.0.0.1:0"},
      {"127.0.0.1:65535", "127.0.0.1:65535"},
      {"[::1]:8080", "[::1]:8080"},
      {"127.0.0.1:65536", nullptr},
      {"127.0.0.1:", nullptr},
      {"127.0.0.1:80x", nullptr},
      {"127.0.0.1:-1", nullptr},
      {"127.0.0.1", nullptr},
      {"localhost:80", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // Adds the text under test to a failure message, as the assertions below do not name the case.
    SCOPED_TRACE(c.text);
    auto got = parse_listen_address(c.text);
    ASSERT_EQ(got.has_value(), c.expected != nullptr);
    if (got) {
      EXPECT_EQ(endpoint_text(*got), c.expected);
    } else {
      // The error repeats the refused text unchanged, so the user can see what was read.
      EXPECT_EQ(got.error().message(), std::string("adresse d'écoute invalide : ") + c.text);
    }
  }
}

}  // namespace
}  // namespace brelmor::client
