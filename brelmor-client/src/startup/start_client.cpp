#include "brelmor/client/start_client.h"

#include <sys/random.h>

#include <charconv>
#include <cerrno>
#include <cstring>
#include <iostream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "brelmor/client/acquisition/supervisor.h"
#include "brelmor/client/build_router.h"
#include "brelmor/client/config/client_config.h"
#include "brelmor/client/files/own_files.h"
#include "brelmor/client/http/server.h"
#include "brelmor/client/relay/relay_drain.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/runtime/task_end.h"
#include "brelmor/client/store/local_store.h"
#include "brelmor/client/store/track_rows.h"
#include "brelmor/client/sync/sync_supervisor.h"
#include "brelmor/client/sync/sync_session.h"
#include "brelmor/client/tiles/tile_purge.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/log.h"

namespace brelmor::client {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kLogTarget = "brelmor_client::startup";

}  // namespace

model::Track own_ship_track(const config::ClientConfig& config) {
  model::Track t;
  t.id = model::own_ship_track_id(config.client_id);
  t.track_type = model::TrackKind::ownship;
  t.classification = model::Affiliation::friendly;
  t.label = config.callsign;
  t.callsign = config.callsign;
  t.vessel_type = "Patrol / Unit";
  t.position.latitude = kOwnShipStartLatitude;
  t.position.longitude = kOwnShipStartLongitude;
  t.position.timestamp = DateTime::now();
  t.stanag1166 = "TU";
  t.nationality = "FRA";
  t.source_id = config.client_id;
  t.updated_at = DateTime::now();
  return t;
}

std::string new_session_secret() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No secret can be drawn: the program must not run with a guessable one.
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

std::string endpoint_text(const tcp::endpoint& address) {
  std::string host = address.address().to_string();
  if (address.address().is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(address.port());
}

Expected<tcp::endpoint, Error> parse_listen_address(std::string_view text) {
  auto invalid = [&] { return Unexpected{Error("adresse d'écoute invalide : " + std::string(text))}; };
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return invalid();
  std::string_view host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(std::string(host), ec);
  if (ec) return invalid();
  const std::string_view digits = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || err != std::errc() || end != digits.data() + digits.size() || port > 65535) return invalid();
  return tcp::endpoint(ip, static_cast<unsigned short>(port));
}

std::string session_file_text(const tcp::endpoint& address, std::string_view secret) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("url");
  w.string("http://" + endpoint_text(address) + "/");
  w.key("token");
  w.string(secret);
  w.end_object();
  return out;
}

asio::awaitable<Expected<StartedClient, Error>> start_client(std::filesystem::path config_path,
                                                             tcp::endpoint listen_address, StartOptions options) {
  auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<config::SecretStore> secrets =
      options.secrets ? options.secrets : std::make_shared<config::SecretStore>();
  std::ostream& warnings = options.warnings ? *options.warnings : std::cerr;

  // Settings: loaded, or the defaults (saved; an unreadable file is first
  // moved aside, after the warning).
  config::ClientConfig config = config::startup_client_config(config_path, *secrets, warnings);

  // Data folder and store: created when missing, tables included.
  const std::filesystem::path data_dir = config::parent_dir_or_dot(config_path);
  auto pool = store::open_local_store(data_dir);
  if (!pool) co_return Unexpected{std::move(pool.error())};

  // Stored tracks: a row that does not read is skipped (and logged by the
  // loader); the later of two rows with one id wins.
  auto stored = store::load_stored_tracks(**pool);
  if (!stored)
    co_return Unexpected{std::move(stored.error()).context("Base locale inaccessible : " +
                                                           (data_dir / store::kStoreFileName).string())};
  model::TrackMap tracks;
  tracks.reserve(stored->size() + 1);
  for (model::Track& t : *stored) {
    std::string id = t.id;
    tracks.insert_or_assign(std::move(id), std::move(t));
  }
  log::info(kLogTarget, "Pistes locales chargées", {{"count", std::to_string(tracks.size())}});

  // The own ship replaces any stored track of its id, in memory only: its row
  // stays in the table and is replaced again at the next start.
  model::Track own = own_ship_track(config);
  std::string own_id = own.id;
  tracks.insert_or_assign(std::move(own_id), std::move(own));

  AppState state = make_app_state(config_path, data_dir, std::move(config), std::move(tracks), std::move(*pool));

  // Background tasks, started in this order without waiting for them, each
  // with its own copy of the state made just before:
  //  1. Acquisition supervisor, with a receiver of config_changed subscribed
  //     here, before the task starts, so that no settings change made from
  //     now on is missed.
  //  2. Sync supervisor.
  //  3. Relay-outbox drain.
  //  4. Tile-cache purge: the data folder, a ceiling of 2,147,483,648 bytes
  //     and a target of 1,932,735,276 bytes.
  // An error that ends one of them is logged once.
  asio::co_spawn(executor, acquisition::acquisition_supervisor(clone_app_state(state), state.config_changed->subscribe()),
                 runtime::log_task_end("acquisition"));
  // The link's supervisor and its sessions share one strand (see
  // run_sync_session).
  asio::co_spawn(asio::make_strand(executor), sync::run_sync_supervisor(clone_app_state(state), sync::run_sync_session),
                 runtime::log_task_end("sync"));
  asio::co_spawn(executor, relay::relay_queue_task(clone_app_state(state)), runtime::log_task_end("relay"));
  asio::co_spawn(executor, tiles::purge_tile_cache_task(data_dir, tiles::kCacheLimitBytes, tiles::kCacheTargetBytes),
                 runtime::log_task_end("tiles"));

  // Listener: bound at once, with address reuse and a backlog of 128.
  tcp::endpoint bound;
  tcp::acceptor listener(executor);
  try {
    listener = http::bind_listener(executor, listen_address);
    bound = listener.local_endpoint();
  } catch (const boost::system::system_error& e) {
    co_return Unexpected{Error(e.code().message())};
  }

  std::string secret = new_session_secret();
  StartedClient started{bound, secret, config_path.parent_path() / kSessionFileName, clone_app_state(state)};
  if (config_path.parent_path().empty()) started.session_file = kSessionFileName;

  // The router owns the state itself from here on.
  auto routes = build_router(std::move(state), secrets);
  asio::co_spawn(executor, http::serve_local_http(std::move(listener), std::move(routes), http::ServerOptions{secret}),
                 runtime::log_task_end("serveur local"));

  // For local tools and tests: where the server is and the secret it wants.
  // A run without the file still works (the window gets the secret directly).
  // The write flushes to disk: it runs on the blocking pool.
  const std::string session_text = session_file_text(bound, secret);
  Status written = co_await runtime::run_blocking(
      [&] { return files::write_file_atomically(started.session_file, session_text, files::Durability::synced); });
  if (!written.ok())
    log::warn(kLogTarget, "Fichier de session locale non écrit",
              {{"path", started.session_file.string()}, {"error", written.error().full()}});
  log::info(kLogTarget, "Serveur local à l'écoute", {{"address", endpoint_text(bound)}});
  co_return started;
}

namespace {

// The pool hands results back through a future, whose value must be default
// constructible; Expected is not, so it travels inside an optional.
asio::awaitable<std::optional<Expected<StartedClient, Error>>> start_client_optional(
    std::filesystem::path config_path, tcp::endpoint listen_address, StartOptions options) {
  co_return co_await start_client(std::move(config_path), listen_address, std::move(options));
}

}  // namespace

Expected<StartedClient, Error> run_start_client(runtime::RuntimePool& pool, std::filesystem::path config_path,
                                                tcp::endpoint listen_address, StartOptions options) {
  return std::move(*pool.block_on(start_client_optional(std::move(config_path), listen_address, std::move(options))));
}

}  // namespace brelmor::client
