/*
 * These are the test helpers for the HTTPS side: a loopback server whose accept thread starts one
 * thread per connection, a TLS client, and small utilities. Each server connection runs the
 * autotls manager's handshake and then answers requests with kPage. The server's accept thread,
 * its connection threads and the destructor share state under mu_: open_ holds live descriptors so
 * they can be shut down, threads_ holds threads to join, and refusal counts wake Refusals through
 * refused_. The client does its single handshake in the constructor and records the outcome in
 * seen_, which Get, WsUpgrade and the WebSocket calls build on.
 */
#include "support/autotls_support.hpp"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace testtls {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

Server::Server(std::shared_ptr<autotls::Manager> manager, unsigned short port)
    : manager_(std::move(manager)), acceptor_(io_) {
  // Only loopback is bound; with port 0 the system picks one, which is why port_ is read back from
  // the bound endpoint.
  tcp::endpoint where(net::ip::make_address("127.0.0.1"), port);
  acceptor_.open(where.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(where);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  // The accept thread starts last, after acceptor_ is listening and port_ is known.
  acceptor_thread_ = std::thread([this] { acceptLoop(); });
}

Server::~Server() {
  {
    std::lock_guard lock(mu_);
    // stopping_ is set under the same lock acceptLoop takes after each accept, so no connection is
    // registered after these shutdowns; shutting a descriptor down makes its thread's blocking
    // read fail and end serve.
    stopping_ = true;
    for (auto& [id, fd] : open_)
      ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(acceptor_.native_handle(), SHUT_RDWR);  // wakes the blocked accept
  acceptor_thread_.join();
  // Threads are moved out under the lock and joined without it, because each serve thread takes
  // mu_ at its end to erase itself, and joining while holding mu_ would deadlock.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);
  }
  for (auto& t : threads)
    t.join();
}

std::map<std::string, int> Server::Refusals(int atLeast, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  // With atLeast 0 this returns at once; on timeout the copy returned may hold fewer than atLeast
  // refusals.
  refused_.wait_for(lock, limit, [&] { return refusalCount_ >= atLeast; });
  return refusals_;
}

void Server::acceptLoop() {
  for (int id = 0;; ++id) {
    boost::system::error_code ec;
    tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    std::lock_guard lock(mu_);
    // An accept error or a stop ends the loop; a socket accepted while stopping is never
    // registered and closes with its destructor.
    if (ec || stopping_) return;
    open_[id] = socket.native_handle();
    // The socket is moved into the lambda, which must be mutable to move it on into serve.
    threads_.emplace_back([this, id, s = std::move(socket)]() mutable { serve(id, std::move(s)); });
  }
}

void Server::serve(int id, tcp::socket socket) {
  autotls::TlsStream stream(beast::tcp_stream(std::move(socket)), manager_->Context());
  // A failed handshake is counted under its error text and wakes Refusals waiters, and the request
  // loop below is skipped.
  zor::Error err = manager_->Handshake(stream);
  if (err) {
    std::lock_guard lock(mu_);
    ++refusals_[err.Text()];
    ++refusalCount_;
    refused_.notify_all();
  }
  beast::flat_buffer buffer;
  // Requests are served on one connection until a read fails (peer gone or shut down), a write
  // fails, or keep-alive is off.
  while (!err) {
    http::request<http::string_body> req;
    boost::system::error_code ec;
    http::read(stream, buffer, req, ec);
    if (ec) break;
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "text/html");
    res.body() = kPage;
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    http::write(stream, res, ec);
    if (ec || !res.keep_alive()) break;
  }
  std::lock_guard lock(mu_);  // the descriptor leaves the stop list before the socket closes
  open_.erase(id);
}

// ws refers to *stream, so stream must outlive it; buffer is shared by Get's HTTP read and WsRecv.
struct Client::Impl {
  net::io_context io;
  net::ssl::context ctx{net::ssl::context::tls_client};
  std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> stream;
  beast::flat_buffer buffer;
  std::unique_ptr<beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>&>> ws;
};

Client::Client(unsigned short port, const std::string& sni, const std::string& rootsPem,
               const std::vector<std::string>& alpn)
    : impl_(std::make_unique<Impl>()) {
  boost::system::error_code ec;
  // Without roots no verify mode is set, so the server's certificate is accepted unchecked.
  if (!rootsPem.empty()) {
    impl_->ctx.add_certificate_authority(net::buffer(rootsPem), ec);
    impl_->ctx.set_verify_mode(net::ssl::verify_peer);
  }
  impl_->stream = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(impl_->io, impl_->ctx);
  auto& s = *impl_->stream;
  if (!sni.empty()) {
    SSL_set_tlsext_host_name(s.native_handle(), sni.c_str());
    // The host name is checked only when both a name and roots are given.
    if (!rootsPem.empty()) s.set_verify_callback(net::ssl::host_name_verification(sni));
  }
  // ALPN wire format puts a one-byte length before each name: {"http/1.1"} becomes the byte 8
  // followed by "http/1.1", 9 bytes in all.
  std::string wire;
  for (const auto& p : alpn)
    wire += static_cast<char>(p.size()) + p;
  if (!wire.empty()) {
    SSL_set_alpn_protos(s.native_handle(), reinterpret_cast<const unsigned char*>(wire.data()),
                        static_cast<unsigned>(wire.size()));
  }
  beast::get_lowest_layer(s).socket().connect(
      tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  // The handshake runs only if connect worked; either failure leaves only seen_.error set, and Get
  // and WsUpgrade check it.
  if (!ec) s.handshake(net::ssl::stream_base::client, ec);
  if (ec) {
    seen_.error = ec.message();
    return;
  }
  const unsigned char* proto = nullptr;
  unsigned len = 0;
  SSL_get0_alpn_selected(s.native_handle(), &proto, &len);
  // When no protocol was selected len is 0 and alpn stays empty.
  seen_.alpn.assign(reinterpret_cast<const char*>(proto), len);
  // The get1 call returns a counted reference, hence the X509_free below.
  if (X509* leaf = SSL_get1_peer_certificate(s.native_handle())) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, leaf);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    seen_.leafPem.assign(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    X509_free(leaf);
  }
}

Client::~Client() = default;

Seen Client::Get() {
  Seen out = seen_;
  // After a failed handshake the recorded outcome is returned without sending anything.
  if (!out.error.empty()) return out;
  // An HTTP/1.1 request (version 11) with Host "localhost", whatever name was sent as SNI.
  http::request<http::string_body> req{http::verb::get, "/", 11};
  req.set(http::field::host, "localhost");
  boost::system::error_code ec;
  http::write(*impl_->stream, req, ec);
  http::response<http::string_body> res;
  if (!ec) http::read(*impl_->stream, impl_->buffer, res, ec);
  if (ec) {
    out.error = ec.message();
  } else {
    out.body = res.body();
  }
  return out;
}

unsigned Client::WsUpgrade(const std::map<std::string, std::string>& headers) {
  // 0 stands for "no connection" when the handshake had failed.
  if (!seen_.error.empty()) return 0;
  impl_->ws = std::make_unique<beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>&>>(
      *impl_->stream);
  impl_->ws->set_option(
      beast::websocket::stream_base::decorator([headers](beast::websocket::request_type& req) {
        for (const auto& [k, v] : headers)
          req.set(k, v);
      }));
  beast::websocket::response_type res;
  boost::system::error_code ec;
  impl_->ws->handshake(res, "localhost", "/ws", ec);
  return res.result_int();
}

// WsUpgrade must have been called first, since ws is created there.
bool Client::WsSend(const std::string& text) {
  boost::system::error_code ec;
  impl_->ws->text(true);
  impl_->ws->write(net::buffer(text), ec);
  return !ec;
}

std::optional<std::string> Client::WsRecv(std::chrono::milliseconds limit) {
  std::optional<std::string> got;
  bool done = false;
  impl_->buffer.clear();
  // The read is asynchronous so run_for can bound it; the handler captures locals by reference, so
  // this function must not return before the handler has run.
  impl_->ws->async_read(impl_->buffer, [&](boost::system::error_code ec, std::size_t) {
    done = true;
    if (ec) wsEnded_ = true;
    if (!ec) got = beast::buffers_to_string(impl_->buffer.data());
  });
  impl_->io.restart();
  impl_->io.run_for(limit);
  if (!done) {
    // Nothing came: the connection is given up, and the read ends with it.
    boost::system::error_code ignored;
    beast::get_lowest_layer(*impl_->stream).socket().close(ignored);
    impl_->io.restart();
    impl_->io.run();
    // Closing the socket makes the pending read fail and set wsEnded_, so it is cleared: a timeout
    // means quiet, not ended by the server.
    wsEnded_ = false;
  }
  return got;
}

Seen Fetch(unsigned short port, const std::string& sni, const std::string& rootsPem,
           const std::vector<std::string>& alpn) {
  // The temporary client closes its connection once Get returns.
  return Client(port, sni, rootsPem, alpn).Get();
}

std::string SelfSigned(const std::string& host, autotls::Clock::time_point from,
                       autotls::Clock::time_point to) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  // Value 2 means X.509 version 3, which the subject-alt-name extension needs.
  X509_set_version(cert, 2);
  // The serial is pseudo-random, not guaranteed unique across calls.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), std::rand() + 1);
  ASN1_TIME_set(X509_getm_notBefore(cert), autotls::Clock::to_time_t(from));
  ASN1_TIME_set(X509_getm_notAfter(cert), autotls::Clock::to_time_t(to));
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
  // Issuer equal to subject, signed below with the certificate's own key, makes it self-signed.
  X509_set_issuer_name(cert, name);
  const std::string san = "DNS:" + host;
  // The DNS subject-alt-name is what host name verification matches against.
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, san.c_str());
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  // The result is the unencrypted key PEM followed by the certificate PEM, in one string.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

// Writes are appended under mu, and Text copies under the same lock, so log writes from other
// threads are safe to read.
struct LogRecorder::Sink : applog::Writer {
  zor::Error Write(std::string_view bytes) override {
    std::lock_guard lock(mu);
    text.append(bytes);
    return {};
  }
  mutable std::mutex mu;
  std::string text;
};

LogRecorder::LogRecorder() : sink_(std::make_shared<Sink>()) {
  // The sink is installed as the console writer for the recorder's life; the destructor puts
  // Stdout back.
  applog::InitCon("", {sink_});
}
LogRecorder::~LogRecorder() {
  applog::InitCon("", {applog::Stdout()});
}

std::string LogRecorder::Text() const {
  std::lock_guard lock(sink_->mu);
  return sink_->text;
}

unsigned short FreePort() {
  net::io_context io;
  // The acceptor closes on return, leaving the port free, though something else may take it before
  // the caller binds it.
  tcp::acceptor a(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

std::string TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "autotls-XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in place and creates the directory with owner-only
  // access.
  return ::mkdtemp(pattern.data());
}

}  // namespace testtls
