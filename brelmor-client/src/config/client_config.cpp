#include "brelmor/client/config/client_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>

#include "brelmor/client/files/own_files.h"
#include "brelmor/core/json/read.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/log.h"
#include "brelmor/core/utf8.h"

#ifndef BRELMOR_SERVER_HOST
#define BRELMOR_SERVER_HOST "cop.brelmor.invalid"
#endif

namespace brelmor::json {

template <>
struct RecordReader<client::config::ClientConfig> {
  static const RecordSpec<client::config::ClientConfig>& spec() {
    using client::config::ClientConfig;
    static const Field<ClientConfig> fields[] = {
        BRELMOR_JSON_FIELD(ClientConfig, client_id, Presence::required, false),
        BRELMOR_JSON_FIELD(ClientConfig, vessel_name, Presence::required, false),
        BRELMOR_JSON_FIELD(ClientConfig, callsign, Presence::required, false),
        BRELMOR_JSON_FIELD(ClientConfig, server_url, Presence::required, false),
        BRELMOR_JSON_FIELD(ClientConfig, ws_url, Presence::required, false),
        BRELMOR_JSON_FIELD(ClientConfig, gps_source, Presence::required, false),
        BRELMOR_JSON_FIELD(ClientConfig, gps_baudrate, Presence::required, false),
        BRELMOR_JSON_FIELD(ClientConfig, ais_source, Presence::required, false),
        BRELMOR_JSON_FIELD(ClientConfig, ais_baudrate, Presence::required, false),
        BRELMOR_JSON_FIELD(ClientConfig, offline_mode, Presence::required, false),
        BRELMOR_JSON_FIELD(ClientConfig, aisstream_api_key, Presence::optional, true),
        BRELMOR_JSON_FIELD(ClientConfig, username, Presence::optional, true),
        BRELMOR_JSON_FIELD(ClientConfig, password, Presence::optional, true),
        BRELMOR_JSON_FIELD(ClientConfig, record_nmea, Presence::defaulted, true),
    };
    static const RecordSpec<ClientConfig> s{"ClientConfig", fields};
    return s;
  }
};

}  // namespace brelmor::json

namespace brelmor::client::config {

namespace {

constexpr std::string_view kLogTarget = "brelmor_client::config";

// The members of both written forms, in declaration order.
void write_members(json::Writer& w, const ClientConfig& c, bool with_credentials) {
  w.key("client_id");
  w.string(c.client_id);
  w.key("vessel_name");
  w.string(c.vessel_name);
  w.key("callsign");
  w.string(c.callsign);
  w.key("server_url");
  w.string(c.server_url);
  w.key("ws_url");
  w.string(c.ws_url);
  w.key("gps_source");
  w.string(c.gps_source);
  w.key("gps_baudrate");
  w.integer(c.gps_baudrate);
  w.key("ais_source");
  w.string(c.ais_source);
  w.key("ais_baudrate");
  w.integer(c.ais_baudrate);
  w.key("offline_mode");
  w.boolean(c.offline_mode);
  if (with_credentials && c.aisstream_api_key) {
    w.key("aisstream_api_key");
    w.string(*c.aisstream_api_key);
  }
  if (c.username) {
    w.key("username");
    w.string(*c.username);
  }
  if (with_credentials && c.password) {
    w.key("password");
    w.string(*c.password);
  }
  w.key("record_nmea");
  w.boolean(c.record_nmea);
}

void store_credential(SecretStore& secrets, std::string_view key, const std::optional<std::string>& value) {
  if (value) {
    secrets.set(key, *value);
  } else {
    secrets.remove(key);
  }
}

}  // namespace

std::string_view default_server_host() { return BRELMOR_SERVER_HOST; }

ClientConfig default_client_config() {
  // The first three bytes of a version-4 UUID are all random bits.
  std::random_device rd;
  uint32_t bits = rd() & 0xFFFFFFu;
  static const char hex[] = "0123456789abcdef";
  std::string id = "CLI-";
  for (int shift = 20; shift >= 0; shift -= 4) id += hex[(bits >> shift) & 0xF];

  ClientConfig c;
  c.client_id = std::move(id);
  c.vessel_name = "Patrouilleur Côtier";
  c.callsign = "PAT-01";
  c.server_url = "https://" + std::string(default_server_host());
  c.ws_url = "wss://" + std::string(default_server_host()) + "/ws";
  c.gps_source = "simulation";
  c.gps_baudrate = 4800;
  c.ais_source = "simulation";
  c.ais_baudrate = 38400;
  c.offline_mode = false;
  c.record_nmea = false;
  return c;
}

std::filesystem::path parent_dir_or_dot(const std::filesystem::path& file) {
  std::filesystem::path parent = file.parent_path();
  if (parent.empty()) return ".";
  return parent;
}

std::string client_config_file_text(const ClientConfig& config) {
  std::string out;
  json::Writer w(out, 2);
  w.begin_object();
  write_members(w, config, false);
  w.end_object();
  return out;
}

json::ReadResult<ClientConfig> deserialize_client_config_body(std::string_view body,
                                                              std::vector<json::PathStep>& path_at_error) {
  return json::read_json_with_path<ClientConfig>(body, path_at_error);
}

std::string serialize_client_config(const ClientConfig& config) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  write_members(w, config, true);
  w.end_object();
  return out;
}

Expected<ClientConfig, Error> load_client_config(const std::filesystem::path& file, SecretStore& secrets) {
  const std::string read_context = "Impossible de lire le fichier de configuration : " + file.string();
  if (file.native().find('\0') != std::string::npos)
    return Unexpected{Error("file name contained an unexpected NUL byte").context(read_context)};
  // Plain reads, so that every failure is seen with its cause: a stream
  // opens a folder and then reads it as empty text, which would pass a
  // folder in the way off as a JSON fault. The file must be our own regular
  // file: a symbolic link is not followed, a FIFO or a device is refused
  // (without blocking on its open), and no more than the cap is read.
  auto fd = files::open_own_file(file, O_RDONLY);
  if (!fd) return Unexpected{std::move(fd).error().context(read_context)};
  auto text = files::read_up_to(fd->get(), kMaxSettingsFileBytes);
  if (!text) return Unexpected{std::move(text).error().context(read_context)};
  if (text->size() > kMaxSettingsFileBytes)
    return Unexpected{Error("file larger than 1 MiB").context(read_context)};
  if (!is_valid_utf8(*text)) return Unexpected{Error("stream did not contain valid UTF-8").context(read_context)};

  auto config = json::read_json<ClientConfig>(*text);
  if (!config)
    return Unexpected{Error(config.error().display()).context("Format JSON invalide dans " + file.string())};
  if (!config->password) config->password = secrets.get(kSecretKeyPassword);
  if (!config->aisstream_api_key) config->aisstream_api_key = secrets.get(kSecretKeyAisstream);
  return std::move(*config);
}

Status write_client_config_file(const ClientConfig& config, const std::filesystem::path& file) {
  if (auto e = files::create_private_dirs(file.parent_path()); !e.ok()) return e;
  if (auto e = files::write_file_atomically(file, client_config_file_text(config), files::Durability::synced); !e.ok())
    return std::move(e).error().context("Impossible d'enregistrer le fichier de configuration : " + file.string());
  return {};
}

Status save_client_config(const ClientConfig& config, const std::filesystem::path& file, SecretStore& secrets) {
  if (auto e = write_client_config_file(config, file); !e.ok()) return e;
  store_credential(secrets, kSecretKeyPassword, config.password);
  store_credential(secrets, kSecretKeyAisstream, config.aisstream_api_key);
  return {};
}

ClientConfig startup_client_config(const std::filesystem::path& file, SecretStore& secrets, std::ostream& warnings) {
  struct stat st;
  // Only "not found" means a first start; any other failure to look counts
  // as a file that exists, and goes through the load and its warning. A
  // symbolic link, even a dangling one, is something in the way.
  if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT) {
    ClientConfig defaults = default_client_config();
    if (auto e = save_client_config(defaults, file, secrets); !e.ok())
      log::warn(kLogTarget, "Enregistrement des paramètres par défaut impossible", {{"error", e.error().full()}});
    return defaults;
  }
  auto loaded = load_client_config(file, secrets);
  if (loaded) return std::move(*loaded);

  warnings << "Avertissement : échec du chargement de " << file.string() << " (" << loaded.error().message()
           << "), création des paramètres par défaut\n";
  warnings.flush();
  ClientConfig defaults = default_client_config();
  // The unreadable file is kept beside under a dated name. When it cannot be
  // moved, it is not overwritten either: the defaults then live in memory.
  auto moved = files::move_aside(file, std::chrono::system_clock::now());
  if (!moved) {
    log::warn(kLogTarget, "Impossible de mettre de côté le fichier de configuration illisible",
              {{"path", file.string()}, {"error", moved.error().full()}});
    return defaults;
  }
  log::warn(kLogTarget, "Fichier de configuration illisible mis de côté", {{"path", moved->string()}});
  // The credentials in the secret store belong to the user, not to the file
  // that failed: they are left as they are.
  if (auto e = write_client_config_file(defaults, file); !e.ok())
    log::warn(kLogTarget, "Enregistrement des paramètres par défaut impossible", {{"error", e.error().full()}});
  return defaults;
}

}  // namespace brelmor::client::config
