// SecretStore: where the two credentials of the settings live, the desktop's
// secret store (Secret Service over D-Bus), never the settings file.
//
// Each credential is an item with the attributes application =
// "fr.zerlon.brelmor" and key = its name ("password", "aisstream_api_key").
// When the secret store does not answer within the timeout (no session bus,
// no daemon, a locked keyring) or fails, the store switches for the rest of
// the run to memory: credentials are then kept by this object only, lost at
// exit, and the warning "Trousseau indisponible : identifiants conservés en
// mémoire pour cette session" is logged once. Nothing is ever written in
// clear. Safe to use from several threads. The calls to the desktop run on
// the program's one keyring thread (see runtime/threads.h); the caller
// blocks until its outcome comes or its time limit passes.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brelmor::client::config {

inline constexpr std::string_view kSecretApplication = "fr.zerlon.brelmor";
inline constexpr std::string_view kSecretKeyPassword = "password";
inline constexpr std::string_view kSecretKeyAisstream = "aisstream_api_key";
inline constexpr std::string_view kSecretFallbackWarning =
    "Trousseau indisponible : identifiants conservés en mémoire pour cette session";

class SecretStore {
 public:
  explicit SecretStore(std::chrono::milliseconds timeout = std::chrono::seconds(2)) : timeout_(timeout) {}
  // A store that keeps credentials in memory from the start, without asking
  // the desktop and without the warning (for runs that must not touch the
  // user's keyring, such as tests of the settings file).
  struct MemoryOnly {};
  explicit SecretStore(MemoryOnly) : timeout_(0), memory_only_(true) {}

  // The credential under `key`, or nothing when none is kept.
  std::optional<std::string> get(std::string_view key);
  // Keeps `value` under `key`, replacing any earlier one.
  void set(std::string_view key, std::string_view value);
  // Forgets the credential under `key`; forgetting a missing one is no error.
  void remove(std::string_view key);

  // True once the store has fallen back to memory.
  bool in_memory() const;

 private:
  void fall_back(const std::string& cause);

  std::chrono::milliseconds timeout_;
  mutable std::mutex mutex_;
  bool memory_only_ = false;
  std::map<std::string, std::string, std::less<>> memory_;
};

}  // namespace brelmor::client::config
