// ClientConfig: the client's persistent settings, and the settings file
// "brelmor-client.json" that holds them.
//
// The file is indented JSON (two spaces, one member a line, no final line
// feed), mode 0600, replaced atomically on save. The two credentials,
// `password` and `aisstream_api_key`, never go to the file: they live in the
// SecretStore. A record is plain data; copies are deep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/client/config/secret_store.h"
#include "brelmor/client/error.h"
#include "brelmor/core/json/text_reader.h"
#include "brelmor/core/result.h"

namespace brelmor::client::config {

inline constexpr std::string_view kConfigFileName = "brelmor-client.json";

struct ClientConfig {
  std::string client_id;
  std::string vessel_name;
  std::string callsign;
  std::string server_url;
  std::string ws_url;
  std::string gps_source;
  uint32_t gps_baudrate = 0;
  std::string ais_source;
  uint32_t ais_baudrate = 0;
  bool offline_mode = false;
  std::optional<std::string> aisstream_api_key;
  std::optional<std::string> username;
  std::optional<std::string> password;
  bool record_nmea = false;

  friend bool operator==(const ClientConfig&, const ClientConfig&) = default;
};

// The host of the default server addresses, fixed when the program is built.
std::string_view default_server_host();

// The first-start record, with a new "CLI-" and six lower-case hexadecimal
// digits `client_id` at each call.
ClientConfig default_client_config();

// The folder of a file: its parent when it has a non-empty one, else ".".
std::filesystem::path parent_dir_or_dot(const std::filesystem::path& file);

// The most the settings file may hold.
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

// Reads the file, then each credential the file does not hold from
// `secrets`. The file must be a regular file, not reached through a
// symbolic link, of at most kMaxSettingsFileBytes. Errors: "Impossible de lire le fichier de configuration : {path}"
// over the system or UTF-8 error, "Format JSON invalide dans {path}" over
// the JSON reading error.
Expected<ClientConfig, Error> load_client_config(const std::filesystem::path& file, SecretStore& secrets);

// Writes the file (see write_client_config_file), then keeps each present
// credential in `secrets` and removes each absent one.
Status save_client_config(const ClientConfig& config, const std::filesystem::path& file, SecretStore& secrets);

// The file part of the save alone: creates the missing folders (0700),
// writes the indented text atomically with mode 0600. Errors: the system
// error when a folder cannot be made, else "Impossible d'enregistrer le
// fichier de configuration : {path}" over the cause.
Status write_client_config_file(const ClientConfig& config, const std::filesystem::path& file);

// The file's text: every member but the credentials, `username` only when present.
std::string client_config_file_text(const ClientConfig& config);
// The compact form (local API answers): every present member, the
// credentials included, no white space.
std::string serialize_client_config(const ClientConfig& config);

// A settings record posted to the local API (the compact form, credentials
// allowed); on failure `path_at_error` holds the members that lead to it.
json::ReadResult<ClientConfig> deserialize_client_config_body(std::string_view body,
                                                              std::vector<json::PathStep>& path_at_error);

// The settings step of the start-up. A missing file gives the defaults,
// saved without a message (a failed save is ignored). A file that exists (or
// cannot be examined) but does not load gives the defaults after writing
// "Avertissement : échec du chargement de {path} ({error}), création des
// paramètres par défaut" and a line feed to `warnings`; the unreadable file
// is first moved aside, then the defaults are written to the file without
// touching the credentials in `secrets`.
ClientConfig startup_client_config(const std::filesystem::path& file, SecretStore& secrets, std::ostream& warnings);

}  // namespace brelmor::client::config
