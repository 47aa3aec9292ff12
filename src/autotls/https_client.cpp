/*
 * Sends single HTTPS requests with Boost.Beast, opening a fresh connection for each one. Do splits
 * the address with ParseUrl, sets up SNI and host-name verification, and then resolves, connects,
 * handshakes, writes and reads. Each of these steps runs asynchronously on a private io_context
 * and is driven to completion by Await, so from connect onward the tcp_stream's deadline can cut
 * any step short. The SSL context that New sets up, with its trusted roots and TLS 1.2 floor, is
 * shared by every request of the client.
 */
#include "autotls/https_client.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/version.hpp>

namespace autotls {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// An answer with a larger body makes the read step fail.
constexpr std::size_t kBodyLimit = 1 << 20;  // bytes; ACME answers are a few kilobytes

// Starts one asynchronous operation and runs `io` until it completes. The stream's expiry bounds
// every step, which the synchronous calls would not honour.
template <typename Start>
boost::system::error_code Await(net::io_context& io, Start start) {
  // The completion handler only records the error; run() returns once the operation and its
  // handlers are done, so `result` is set by then.
  boost::system::error_code result;
  start([&result](boost::system::error_code ec, auto&&...) { result = ec; });
  // run() has already returned on earlier calls, and a stopped io_context returns at once unless
  // it is restarted.
  io.restart();
  io.run();
  return result;
}

}  // namespace

zor::Result<Url> ParseUrl(const std::string& url) {
  constexpr std::string_view scheme = "https://";
  if (!std::string_view(url).starts_with(scheme)) {
    return zor::Errorf("unsupported address %s: https only", url.c_str());
  }
  std::string rest = url.substr(scheme.size());
  Url out;
  const auto slash = rest.find('/');
  out.target = slash == std::string::npos ? "/" : rest.substr(slash);
  std::string authority = rest.substr(0, slash);
  // An address carrying user information is refused.
  if (authority.find('@') != std::string::npos) return zor::Errorf("bad address %s", url.c_str());
  std::string portText;
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string::npos) return zor::Errorf("bad address %s", url.c_str());
    out.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return zor::Errorf("bad address %s", url.c_str());
      // "[::1]:" leaves the port text empty, so the default 443 applies.
      portText = authority.substr(close + 2);
    }
  } else {
    const auto colon = authority.find(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (out.host.empty()) return zor::Errorf("bad address %s", url.c_str());
  out.port = portText.empty() ? "443" : portText;
  for (char c : out.port) {
    if (c < '0' || c > '9') return zor::Errorf("bad port in %s", url.c_str());
  }
  return out;
}

// Private: New finishes setting up the context and can report failures.
HttpsClient::HttpsClient(std::chrono::seconds timeout)
    : ctx_(net::ssl::context::tls_client), timeout_(timeout) {}

zor::Result<std::unique_ptr<HttpsClient>> HttpsClient::New(const std::string& rootsFile,
                                                           std::chrono::seconds timeout) {
  std::unique_ptr<HttpsClient> c(new HttpsClient(timeout));
  boost::system::error_code ec;
  // The system roots are loaded first, and the optional file adds more roots to the same store.
  c->ctx_.set_default_verify_paths(ec);
  if (!ec && !rootsFile.empty()) c->ctx_.load_verify_file(rootsFile, ec);
  if (ec) return zor::Errorf("trusted roots %s: %s", rootsFile.c_str(), ec.message().c_str());
  c->ctx_.set_verify_mode(net::ssl::verify_peer);
  SSL_CTX_set_min_proto_version(c->ctx_.native_handle(), TLS1_2_VERSION);
  return c;
}

zor::Result<HttpResponse> HttpsClient::Do(http::verb method, const std::string& url,
                                          std::string body, const std::string& contentType,
                                          const std::string& accept) {
  auto where = ParseUrl(url);
  if (!where) return where.error();
  // Each request gets its own io_context and stream, so nothing carries over from one request to
  // the next.
  net::io_context io;
  beast::ssl_stream<beast::tcp_stream> stream(io, ctx_);
  // Errors read like "POST <url>: connect: <reason>".
  auto fail = [&](const char* step, boost::system::error_code ec) {
    return zor::Errorf("%s %s: %s: %s", std::string(http::to_string(method)).c_str(), url.c_str(),
                       step, ec.message().c_str());
  };

  boost::system::error_code ec;
  // Parsing succeeds only for an IP literal; for a name, it fails and sets `ec`.
  net::ip::make_address(where->host, ec);
  const bool literal = !ec;
  // SNI carries names only, never address literals.
  if (!literal && !SSL_set_tlsext_host_name(stream.native_handle(), where->host.c_str())) {
    return fail("server name", net::error::invalid_argument);
  }
  // The peer's certificate must match the name, or the address for a literal.
  stream.set_verify_callback(net::ssl::host_name_verification(where->host));

  net::ip::tcp::resolver resolver(io);
  net::ip::tcp::resolver::results_type endpoints;
  // The resolver's own handler keeps the results and then passes only the error on to Await.
  ec = Await(io, [&](auto done) {
    resolver.async_resolve(where->host, where->port,
                           [&endpoints, done](boost::system::error_code e, auto results) mutable {
                             endpoints = std::move(results);
                             done(e);
                           });
  });
  if (ec) return fail("resolve", ec);

  // A single deadline covers connect, handshake, write and read together; it is not reset between
  // them.
  beast::get_lowest_layer(stream).expires_after(timeout_);
  ec =
      Await(io, [&](auto done) { beast::get_lowest_layer(stream).async_connect(endpoints, done); });
  if (ec) return fail("connect", ec);
  ec = Await(io, [&](auto done) { stream.async_handshake(net::ssl::stream_base::client, done); });
  if (ec) return fail("handshake", ec);

  // 11 stands for HTTP/1.1.
  http::request<http::string_body> req{method, where->target, 11};
  // The server builds its own addresses from this, so the port must be in it.
  std::string hostField =
      literal && where->host.find(':') != std::string::npos ? "[" + where->host + "]" : where->host;
  if (where->port != "443") hostField += ":" + where->port;
  req.set(http::field::host, hostField);
  req.set(http::field::user_agent, "vetra-autotls");
  if (!contentType.empty()) req.set(http::field::content_type, contentType);
  if (!accept.empty()) req.set(http::field::accept, accept);
  req.body() = std::move(body);
  // Asks for Connection: close, since the connection is never reused.
  req.keep_alive(false);
  // Sets Content-Length from the body.
  req.prepare_payload();
  ec = Await(io, [&](auto done) { http::async_write(stream, req, done); });
  if (ec) return fail("write", ec);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(kBodyLimit);
  // An answer to HEAD has no body even when it carries a Content-Length, so the parser must not
  // wait for one.
  if (method == http::verb::head) parser.skip(true);
  ec = Await(io, [&](auto done) { http::async_read(stream, buffer, parser, done); });
  if (ec) return fail("read", ec);
  // The peer's close_notify is not waited for: the whole answer is in.
  return parser.release();
}

}  // namespace autotls
