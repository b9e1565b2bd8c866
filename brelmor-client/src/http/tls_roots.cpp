/*
 * Gathers trusted root certificates as PEM text, with a count of them. The sources are a file and
 * a directory, taken from the environment variables OpenSSL names or else from its built-in
 * default paths. Each file is read whole and cut into certificate blocks, and a block is kept only
 * if OpenSSL can parse it. Files that are missing, too big or unreadable add nothing and raise no
 * error, so a caller learns that no root was found from a count of zero.
 */
#include "brelmor/client/http/tls_roots.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace brelmor::client::http {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBeginMarker = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndMarker = "-----END CERTIFICATE-----";
// A certificate bundle is well under this; a bigger file is not one.
constexpr std::uintmax_t kMaxRootFileBytes = 16u << 20;

bool certificate_parses(std::string_view block) {
  BIO* bio = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
  if (!bio) return false;
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) return false;
  X509_free(cert);
  return true;
}

std::optional<std::string> read_small_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto size = fs::file_size(path, ec);
  if (ec || size > kMaxRootFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

void add_file(TlsRoots& roots, const fs::path& path) {
  auto text = read_small_file(path);
  if (!text) return;
  TlsRoots more = parse_pem_certificates(*text);
  roots.pem += more.pem;
  roots.count += more.count;
}

const char* env_value(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

}  // namespace

void init_tls_library() {
  static const bool done = [] {
    // OpenSSL heeds these options only on its first initialisation, so this must run before other
    // calls that would initialise it implicitly. No exit handler then frees its state under
    // threads still running.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
    return true;
  }();
  (void)done;
}

TlsRoots parse_pem_certificates(std::string_view text) {
  init_tls_library();
  TlsRoots roots;
  size_t pos = 0;
  while ((pos = text.find(kBeginMarker, pos)) != std::string_view::npos) {
    size_t end = text.find(kEndMarker, pos);
    if (end == std::string_view::npos) break;
    end += kEndMarker.size();
    std::string_view block = text.substr(pos, end - pos);
    if (certificate_parses(block)) {
      roots.pem.append(block);
      roots.pem += '\n';
      ++roots.count;
    }
    // Goes on after the end marker even when the block was refused, so one bad certificate does
    // not hide those after it.
    pos = end;
  }
  return roots;
}

TlsRootSources system_root_sources() {
  const char* file = env_value(X509_get_default_cert_file_env());
  const char* dir = env_value(X509_get_default_cert_dir_env());
  TlsRootSources s;
  // One variable is enough to set both defaults aside: with only the file named, no directory is
  // read.
  if (file || dir) {
    if (file) s.file = file;
    if (dir) s.dir = dir;
    return s;
  }
  s.file = X509_get_default_cert_file();
  s.dir = X509_get_default_cert_dir();
  s.dir_as_fallback = true;
  return s;
}

TlsRoots load_tls_roots(const TlsRootSources& sources) {
  TlsRoots roots;
  if (sources.file) add_file(roots, *sources.file);
  // As a fallback, the directory is read only when the file gave no certificate; otherwise both
  // add up, and a certificate present in both counts twice.
  if (sources.dir && !(sources.dir_as_fallback && roots.count > 0)) {
    std::error_code ec;
    for (fs::directory_iterator it(*sources.dir, ec), end; !ec && it != end; it.increment(ec)) {
      add_file(roots, it->path());
    }
  }
  return roots;
}

}  // namespace brelmor::client::http
