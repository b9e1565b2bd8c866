#include "brelmor/client/http/remote_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/system/system_error.hpp>

#include "brelmor/client/http/address.h"
#include "brelmor/core/white_space.h"
#include "remote_calls.h"

namespace brelmor::client::http {

namespace asio = boost::asio;

namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    init_tls_library();
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127) return false;
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

bool is_field_value(std::string_view s) {
  for (unsigned char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

struct Transfer {
  RemoteAnswer answer;
  size_t cap = 0;
  bool too_large = false;
  unsigned last_status = 0;  // of the last status line received
};

// The number of a status line ("HTTP/1.1 101 Switching Protocols"), or 0.
unsigned status_of_line(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  unsigned status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + static_cast<unsigned>(c - '0');
  }
  return status;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->answer.body.size() + n > t->cap) {
    t->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  t->answer.body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A new status line (after an interim 1xx answer) starts a new header set.
  if (line.substr(0, 5) == "HTTP/") {
    t->answer.headers.clear();
    t->last_status = status_of_line(line);
    return n;
  }
  // The library takes a 101 as final and would then read a body until the
  // server closes; no request of ours asks for a switch, so the exchange
  // ends with this header block.
  if (line.empty() && t->last_status == 101) return 0;
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->answer.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

bool surely_not_sent(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The parts every copy of the handle shares: the cache of idle connections,
// resolved names and TLS sessions. Without locks: only the remote calls
// thread touches it while a transfer uses it (the transfer is tied to it
// there, just before it starts), and it goes with the last call.
struct RemoteHttpClient::Shared {
  CURLSH* share = nullptr;
  ~Shared() {
    if (share) curl_share_cleanup(share);
  }
};

const std::string* RemoteAnswer::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (equals_ignore_ascii_case(n, name)) return &v;
  return nullptr;
}

RemoteHttpClient::RemoteHttpClient(Options options) : options_(std::move(options)) {}
RemoteHttpClient::~RemoteHttpClient() = default;

Expected<std::shared_ptr<RemoteHttpClient>, Error> RemoteHttpClient::create(Options options) {
  global_init_once();
  if (options.roots.count == 0) options.roots = load_tls_roots(system_root_sources());
  std::shared_ptr<RemoteHttpClient> client(new RemoteHttpClient(std::move(options)));
  client->shared_ = std::make_unique<Shared>();
  Shared& s = *client->shared_;
  s.share = curl_share_init();
  if (!s.share) return Unexpected{Error("Client HTTP impossible à créer")};
  curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  return client;
}

// One request and its transfer. The request is kept whole while the
// transfer runs: the library reads its URL and body from it.
class RemoteHttpClient::Call final : public detail::RemoteCall {
 public:
  Call(std::shared_ptr<RemoteHttpClient> client, RemoteRequest request)
      : RemoteCall(request.kind, client->options_.timeout,
                   request.caller.since.value_or(std::chrono::steady_clock::now()), request.caller.socket,
                   request.method != "GET" && request.method != "HEAD"),
        client_(std::move(client)),
        request_(std::move(request)) {}
  ~Call() override { close_transfer(); }

  // Sets the transfer up; a request that cannot go out as given is refused
  // here, before it waits for a place.
  Status set_up();

  CURL* easy() override { return easy_; }
  void about_to_start(std::chrono::milliseconds time) override {
    // Tied to the shared cache here, on the remote calls thread, which alone
    // touches it.
    curl_easy_setopt(easy_, CURLOPT_SHARE, client_->shared_->share);
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(time.count()));
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(time.count()));
  }
  Expected<RemoteAnswer, RemoteError> outcome(CURLcode code) override;
  void close_transfer() override {
    if (easy_) curl_easy_cleanup(easy_);
    easy_ = nullptr;
    if (headers_) curl_slist_free_all(headers_);
    headers_ = nullptr;
  }

 private:
  std::shared_ptr<RemoteHttpClient> client_;  // its share and roots outlive the transfer
  RemoteRequest request_;
  Transfer transfer_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_blob roots_{};
  char errbuf_[CURL_ERROR_SIZE] = {0};
};

Status RemoteHttpClient::Call::set_up() {
  auto refuse = [](std::string text) { return Error(std::move(text)); };
  const RemoteRequest& request = request_;
  if (!is_token(request.method)) return refuse("Méthode de requête invalide");
  for (const auto& [name, value] : request.headers)
    if (!is_token(name) || !is_field_value(value)) return refuse("En-tête de requête invalide");
  if (!is_field_value(request.url)) return refuse("Adresse de requête invalide");
  // Read as the rest of the program reads the server's address: the
  // library would guess a scheme left out, and take a user name.
  if (auto address = read_address(request.url, AddressUse::http); !address)
    return refuse("Adresse de requête invalide : " + address.error().message());

  easy_ = curl_easy_init();
  if (!easy_) return refuse("Client HTTP impossible à créer");
  CURL* h = easy_;
  const Options& options = client_->options_;
  transfer_.cap = request.max_answer_bytes;

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  // The time limits are set when the transfer gets its place
  // (about_to_start).
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_3));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Only the given roots: the library's built-in bundle and folder are
  // switched off so that SSL_CERT_FILE really is read instead of them.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  roots_ = curl_blob{const_cast<char*>(options.roots.pem.data()), options.roots.pem.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots_);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_answer_bytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer_);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer_);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf_);

  const bool bodiless = (request.method == "GET" || request.method == "HEAD") && request.body.empty();
  if (request.method == "HEAD" && request.body.empty()) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (bodiless) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (equals_ignore_ascii_case(name, "Content-Type")) has_content_type = true;
    // "Name;" is how the library is told to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers_ = curl_slist_append(headers_, line.c_str());
  }
  headers_ = curl_slist_append(headers_, "Expect:");
  if (!bodiless && !has_content_type) headers_ = curl_slist_append(headers_, "Content-Type:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_);
  return {};
}

Expected<RemoteAnswer, RemoteError> RemoteHttpClient::Call::outcome(CURLcode code) {
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    transfer_.answer.status = static_cast<unsigned>(status);
    return std::move(transfer_.answer);
  }
  // An interim answer after which nothing came (a 101, or a 100 and then the
  // connection closed or silent): that is the server's answer, whose status
  // the caller judges, rather than a failure to reach it.
  if (transfer_.last_status >= 100 && transfer_.last_status <= 199) {
    transfer_.answer.status = transfer_.last_status;
    transfer_.answer.body.clear();
    return std::move(transfer_.answer);
  }
  if (transfer_.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return Unexpected{RemoteError{
        Error("Réponse du serveur trop longue (plus de " + std::to_string(request_.max_answer_bytes) + " octets)"),
        RemoteFailure::answer_too_large}};
  }
  long sent_bytes = 0;
  curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &sent_bytes);
  std::string text = errbuf_[0] ? std::string(errbuf_) : std::string(curl_easy_strerror(code));
  const RemoteFailure kind =
      (surely_not_sent(code) || sent_bytes == 0) ? RemoteFailure::not_sent : RemoteFailure::no_answer;
  return Unexpected{RemoteError{Error(std::move(text)), kind}};
}

asio::awaitable<Expected<RemoteAnswer, RemoteError>> RemoteHttpClient::send(RemoteRequest request) {
  auto call = std::make_shared<Call>(shared_from_this(), std::move(request));
  if (Status refused = call->set_up(); !refused.ok())
    co_return Unexpected{RemoteError{std::move(refused).error(), RemoteFailure::not_sent}};
  // Named, not a temporary of the awaiting statement (runtime/coroutine_rules.h).
  auto initiation = [call](auto handler) { call->start(call, std::move(handler)); };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiation), asio::use_awaitable);
  if (!call->result) throw boost::system::system_error(asio::error::operation_aborted);
  co_return std::move(*call->result);
}

std::string status_with_reason(unsigned status) {
  namespace beast_http = boost::beast::http;
  // The registered codes; the library also names a few unofficial ones.
  static constexpr unsigned registered[] = {
      100, 101, 102, 103, 200, 201, 202, 203, 204, 205, 206, 207, 208, 226, 300, 301, 302, 303, 304, 305, 307,
      308, 400, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 416, 417, 418, 421,
      422, 423, 424, 426, 428, 429, 431, 451, 500, 501, 502, 503, 504, 505, 506, 507, 508, 510, 511};
  std::string text = std::to_string(status) + " ";
  if (std::find(std::begin(registered), std::end(registered), status) == std::end(registered) ||
      beast_http::int_to_status(status) == beast_http::status::unknown)
    return text + "<unknown status code>";
  auto reason = beast_http::obsolete_reason(static_cast<beast_http::status>(status));
  return text + std::string(reason.data(), reason.size());
}

std::string_view trim_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

}  // namespace brelmor::client::http
