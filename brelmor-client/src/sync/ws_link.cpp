/*
 * Opens a WebSocket link to the server, plain or over TLS, and hands it back behind the WsLink
 * interface. open_ws_link reads the address, then races the whole opening (name lookup, TCP
 * connection, TLS, upgrade) against a single time limit. Failures travel as values in Expected or
 * Status, their codes turned into text for the operator. Once the link is open, data and control
 * frames refresh a shared time stamp, and later errors are compared with it to tell a silent
 * server from another failure.
 */
#include "brelmor/client/sync/ws_link.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/ioctl.h>

#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "brelmor/client/http/address.h"
#include "brelmor/client/runtime/select.h"

namespace brelmor::client::sync {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

struct WsAddress {
  bool secure = false;
  std::string host;  // without brackets
  std::string port;
  std::string target;  // path and query, at least "/"
  // Goes out as the Host header, while `host` and `port` serve the lookup and `host` the
  // certificate check.
  std::string host_header;
};

// The target is what the upgrade request asks for: a rest of "?x=1#top" loses its fragment and
// gains a slash, giving "/?x=1".
Expected<WsAddress, Error> parse_ws_address(std::string_view url) {
  auto split = http::read_address(url, http::AddressUse::websocket);
  if (!split) return Unexpected{Error("Adresse WebSocket invalide : " + split.error().message())};
  WsAddress a;
  a.secure = split->scheme == "wss";
  a.host = std::move(split->host);
  a.host_header = std::move(split->authority);
  a.port = split->port.empty() ? std::string(http::default_port(split->scheme)) : std::move(split->port);
  std::string_view rest = split->rest;
  // Without a '#', find gives npos and substr keeps the whole rest.
  rest = rest.substr(0, rest.find('#'));
  a.target = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
  return a;
}

// Only parses the text, with no name lookup. The answer decides how the server's certificate is
// matched.
bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// Sets the protocol floor, turns on verification and loads the PEM roots. It must run before a
// stream is made from the context, since a stream copies these settings when it is created.
Status configure_tls(asio::ssl::context& ctx, const http::TlsRoots& roots) {
  SSL_CTX* native = ctx.native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION);
  // Zero means the highest version the library supports.
  SSL_CTX_set_max_proto_version(native, 0);
  // Without this, a client handshake would go on even when the server's certificate fails
  // verification.
  ctx.set_verify_mode(asio::ssl::verify_peer);
  X509_STORE* store = SSL_CTX_get_cert_store(native);
  BIO* bio = BIO_new_mem_buf(roots.pem.data(), static_cast<int>(roots.pem.size()));
  if (!bio) return Error("Configuration TLS impossible");
  // Each call reads the next certificate from the buffer; a null ends the loop.
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    // The store takes a reference of its own, so ours is released right after.
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
  }
  BIO_free(bio);
  // The read that ends the loop leaves an error in the thread's OpenSSL queue, where a later TLS
  // call could take it for its own failure.
  ERR_clear_error();
  return {};
}

// The transport's own words for the failures an operator meets most, in
// French; any other keeps the library's text.
Error ws_error(const boost::system::error_code& ec) {
  if (ec == beast::error::timeout) return Error("Aucune nouvelle du serveur depuis 30 s");
  if (ec == asio::error::connection_reset) return Error("Connexion coupée par le serveur");
  if (ec == asio::error::connection_refused) return Error("Connexion refusée par le serveur");
  if (ec == asio::error::broken_pipe) return Error("Connexion coupée pendant un envoi");
  if (ec == asio::error::host_unreachable || ec == asio::error::network_unreachable)
    return Error("Serveur hors d'atteinte");
  if (ec == websocket::error::upgrade_declined) return Error("Ouverture de la liaison refusée par le serveur");
  // A condition covers a whole group of codes. A declined upgrade belongs to that group too, so it
  // has to be tested first to keep its own text.
  if (ec == websocket::condition::handshake_failed) return Error("Réponse d'ouverture de la liaison invalide");
  return Error(ec.message());
}

// Used both by the timer of open_ws_link and by handshake_error, so that the two ways of running
// out of time read the same.
constexpr std::string_view kOpenTimeoutText = "Délai d'ouverture de 15 s dépassé";
constexpr const char* kTlsFailedText = "Négociation TLS avec le serveur impossible";

// The opening handshake's own time limit is the opening's limit: it may end
// the wait a moment before the opening's timer does, and must say the same.
Error handshake_error(const boost::system::error_code& ec) {
  if (ec == beast::error::timeout) return Error(std::string(kOpenTimeoutText));
  return ws_error(ec);
}

// One implementation for both transports: Stream is the TCP stream, or the TLS stream above it,
// and get_lowest_layer finds the socket in either case.
template <class Stream>
class Link : public WsLink {
 public:
  // The arguments build the transport: an executor alone for TCP, an executor and a TLS context
  // for TLS. The callback captures `this`, so a Link must not move once built; it lives behind a
  // unique_ptr.
  template <class... Args>
  explicit Link(Args&&... args) : ws_(std::forward<Args>(args)...) {
    // Pings and pongs count as news from the server, like frames.
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { heard_ = Clock::now(); });
  }
  websocket::stream<Stream>& ws() { return ws_; }

  // Waits for one whole message. The end of the link is returned as a frame of kind `closed`, not
  // as an error, so the caller can tell a finished link from a broken one.
  asio::awaitable<Expected<LinkFrame, Error>> read() override {
    // async_read appends to the buffer: without this, a message would start with the bytes of the
    // one before.
    buffer_.clear();
    boost::system::error_code ec;
    co_await ws_.async_read(buffer_, asio::redirect_error(asio::use_awaitable, ec));
    // A close frame, or the end of the stream.
    if (ec == websocket::error::closed || ec == asio::error::eof || ec == beast::http::error::end_of_stream)
      co_return LinkFrame{LinkFrame::closed, {}};
    if (ec) co_return Unexpected{link_error(ec)};
    // Data frames do not go through the control callback, so they are noted here.
    heard_ = Clock::now();
    LinkFrame f{ws_.got_text() ? LinkFrame::text : LinkFrame::binary, beast::buffers_to_string(buffer_.data())};
    co_return f;
  }

  // The text is only a view: its bytes must stay alive until the write ends. The stream allows one
  // message write at a time, so the next one must wait for this one.
  asio::awaitable<Status> write_text(std::string_view text) override {
    boost::system::error_code ec;
    ws_.text(true);
    co_await ws_.async_write(asio::buffer(text.data(), text.size()), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return link_error(ec);
    co_return Status();
  }

  // Success means only that the ping was sent. The pong is handled while a read is running, and
  // reaches `heard_` through the control callback.
  asio::awaitable<Status> ping() override {
    boost::system::error_code ec;
    co_await ws_.async_ping({}, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return link_error(ec);
    co_return Status();
  }

  // Sends no close frame and no TLS goodbye: operations still pending on the socket end with an
  // error.
  void close_now() override {
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  // Waits until the server's TCP has acknowledged everything sent, by looking at the socket's send
  // queue every 2 ms. A finished write only means that the kernel took the bytes.
  asio::awaitable<Status> drained(std::chrono::milliseconds limit) override {
    const int fd = beast::get_lowest_layer(ws_).socket().native_handle();
    const auto end = std::chrono::steady_clock::now() + limit;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
      int queued = 0;
      // SIOCOUTQ counts the bytes not yet acknowledged, whether already sent or still waiting.
      if (::ioctl(fd, SIOCOUTQ, &queued) != 0) co_return Error("File d'envoi illisible");
      if (queued == 0) {
        // A reset empties the queue too: only a connection still up has
        // had its bytes acknowledged.
        tcp_info info{};
        socklen_t len = sizeof info;
        // In CLOSE_WAIT the server has finished sending but can still acknowledge our bytes, so it
        // counts as up, like ESTABLISHED.
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
            (info.tcpi_state != TCP_ESTABLISHED && info.tcpi_state != TCP_CLOSE_WAIT))
          co_return Error("Connexion coupée avant l'accusé de réception du serveur");
        co_return Status();
      }
      // Tested after the queue, so even a limit of zero gets one look at it.
      if (std::chrono::steady_clock::now() >= end) co_return Error("Envoi non acquitté par le serveur en 10 s");
      timer.expires_after(2ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  // Whatever the operation that notices it, a link that has been silent
  // for the whole limit ends for that reason.
  Error link_error(const boost::system::error_code& ec) const {
    // The second of slack covers an error that comes just before the full limit: with a limit of
    // 30 s, a silence of 29 s already counts.
    if (Clock::now() - heard_ >= kLinkSilenceTimeout - std::chrono::seconds(1))
      return Error("Aucune nouvelle du serveur depuis 30 s");
    return ws_error(ec);
  }

  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  // Starts at construction, so silence has a starting point before any frame has come.
  Clock::time_point heard_ = Clock::now();
};

// Must be called before the WebSocket handshake: the decorator shapes the upgrade request, and the
// handshake limit applies to that exchange.
void set_link_options(auto& ws) {
  websocket::stream_base::timeout t;
  t.handshake_timeout = kLinkOpenTimeout;
  t.idle_timeout = kLinkSilenceTimeout;
  // The library pings a quiet server before the idle limit is reached; the pong then keeps a live
  // but silent link open.
  t.keep_alive_pings = true;
  ws.set_option(t);
  // No header beyond the standard ones: the library's default user agent
  // is left out too.
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
    req.erase(beast::http::field::user_agent);
  }));
}

// Sets no limit on the lookup, the connection or the TLS handshake: open_ws_link bounds the whole.
// The address is held by the coroutine, but `roots` is a reference and must outlive it.
asio::awaitable<Expected<std::unique_ptr<WsLink>, Error>> open_unbounded(WsAddress a, const http::TlsRoots& roots) {
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  boost::system::error_code ec;
  auto endpoints = co_await resolver.async_resolve(a.host, a.port, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Unexpected{ws_error(ec)};

  if (!a.secure) {
    auto link = std::make_unique<Link<beast::tcp_stream>>(ex);
    auto& ws = link->ws();
    // The resolved endpoints are tried in turn until one accepts.
    co_await beast::get_lowest_layer(ws).async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Unexpected{ws_error(ec)};
    set_link_options(ws);
    co_await ws.async_handshake(a.host_header, a.target, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Unexpected{handshake_error(ec)};
    co_return std::unique_ptr<WsLink>(std::move(link));
  }

  // The context must outlive the stream: it is kept alongside it.
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  if (auto e = configure_tls(*ctx, roots); !e.ok()) co_return Unexpected{std::move(e).error()};
  using Tls = beast::ssl_stream<beast::tcp_stream>;
  struct TlsLink final : Link<Tls> {
    // The base is initialised before the member, so `*c` is still valid when the stream is built
    // from it, and `c` is moved only afterwards.
    TlsLink(asio::any_io_executor ex, std::shared_ptr<asio::ssl::context> c) : Link<Tls>(ex, *c), ctx(std::move(c)) {}
    std::shared_ptr<asio::ssl::context> ctx;
  };
  // The context is made before the link that refers to it.
  auto link = std::make_unique<TlsLink>(ex, ctx);
  auto& ws = link->ws();
  SSL* ssl = ws.next_layer().native_handle();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // The expected name is set before the TLS handshake because it is checked during it. An address
  // is matched against the certificate's IP entries and is not sent as a server name, which may
  // only be a host name.
  if (is_ip_literal(a.host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, a.host.c_str());
  } else {
    // Tells a server that holds several certificates which one to present.
    SSL_set_tlsext_host_name(ssl, a.host.c_str());
    // A wildcard must fill a whole label: "*.example.org" may match, "w*.example.org" may not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // A length of zero lets the library measure the string itself.
    X509_VERIFY_PARAM_set1_host(param, a.host.c_str(), 0);
  }
  co_await beast::get_lowest_layer(ws).async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Unexpected{ws_error(ec)};
  // TLS has to be up on the layer below before the WebSocket upgrade can pass through it.
  co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client,
                                           asio::redirect_error(asio::use_awaitable, ec));
  // The library's words (a certificate not trusted, a protocol refused) only
  // as the cause: they tell the operator which of the two to look at.
  if (ec) co_return Unexpected{Error(ec.message()).context(kTlsFailedText)};
  set_link_options(ws);
  co_await ws.async_handshake(a.host_header, a.target, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Unexpected{handshake_error(ec)};
  co_return std::unique_ptr<WsLink>(std::move(link));
}

}  // namespace

// `url` is taken by value, so it outlives the caller's argument while the coroutine is suspended;
// `roots` must be kept alive by the caller.
asio::awaitable<Expected<std::unique_ptr<WsLink>, Error>> open_ws_link(std::string url, const http::TlsRoots& roots) {
  http::init_tls_library();
  auto address = parse_ws_address(url);
  if (!address) co_return Unexpected{std::move(address).error()};
  asio::steady_timer limit(co_await asio::this_coro::executor, kLinkOpenTimeout);
  std::optional<Expected<std::unique_ptr<WsLink>, Error>> opened;
  runtime::Branch open = runtime::value_branch(open_unbounded(std::move(*address), roots), opened);
  runtime::Branch too_long(limit.async_wait(asio::use_awaitable));
  // Branches are numbered in argument order, so 1 means the timer ended first.
  if (co_await runtime::select(std::move(open), std::move(too_long)) == 1)
    co_return Unexpected{Error(std::string(kOpenTimeoutText))};
  // The opening won the race, so its branch has filled `opened`, with a link or with its error.
  co_return std::move(*opened);
}

}  // namespace brelmor::client::sync
