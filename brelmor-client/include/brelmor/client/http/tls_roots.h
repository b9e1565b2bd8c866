// TlsRoots: the certificate authorities the remote server's certificate is
// checked against, gathered once per login from the system's store.
//
// The system store is the distribution's bundle file and certificate folder,
// or, when set, the file named by SSL_CERT_FILE and the folder named by
// SSL_CERT_DIR instead. Certificates that do not parse are skipped, and a
// file that cannot be read is passed over. Both the HTTP client and the
// WebSocket client are given the same roots, as PEM text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brelmor::client::http {

struct TlsRoots {
  std::string pem;     // every certificate that parsed, as PEM blocks
  size_t count = 0;    // how many
};

// Where the roots are read from: the environment's choice, else the
// system's defaults.
struct TlsRootSources {
  std::optional<std::filesystem::path> file;
  std::optional<std::filesystem::path> dir;
  // The system's folder holds what its bundle file holds: read it only
  // when the file gave nothing.
  bool dir_as_fallback = false;
};
TlsRootSources system_root_sources();

// Sets the TLS library up once for the process, without its clean-up at
// exit: the link's threads may still be using it while the process ends.
// Called by everything here that uses it, before any other use.
void init_tls_library();

// Reads every certificate of the sources; never fails (count may be 0).
TlsRoots load_tls_roots(const TlsRootSources& sources);

// The certificates of one PEM text that parse, and how many.
TlsRoots parse_pem_certificates(std::string_view text);

}  // namespace brelmor::client::http
