// The ACME client against a small fake ACME server that refuses nonces on request: a refusal for a
// stale nonce is retried once, with the fresh nonce the refusal carries, and never more.

#include "autotls/acme.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "autotls/crypto.hpp"
#include "support/autotls_support.hpp"

namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Json = zor::json::Json;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Undoes the unpadded URL-safe alphabet. It maps the two URL characters back, pads to a multiple
// of four and decodes with EVP_DecodeBlock, which counts each padding character as an output zero
// byte. For a 2-character input, 2 '=' are added, the block gives 3 bytes, and 3 - 2 = 1 byte is
// kept.
std::string FromBase64Url(std::string text) {
  for (char& c : text)
    c = c == '-' ? '+' : c == '_' ? '/' : c;
  // A length of 6 gives 2 padding characters, and a length of 8 gives 0.
  const std::size_t pad = (4 - text.size() % 4) % 4;
  text.append(pad, '=');
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // A negative result is a decoding failure and yields an empty string.
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n) - pad);
  return out;
}

// An HTTPS server on 127.0.0.1 answering one request per connection through `handler`, in order.
class FakeAcme {
 public:
  using Handler = std::function<Response(const Request&)>;

  // Serves a certificate valid from an hour ago to a day ahead for localhost. It binds port 0 so
  // the system picks a free port, and starts the serving thread only after the acceptor is
  // listening.
  explicit FakeAcme(Handler handler) : handler_(std::move(handler)), acceptor_(io_) {
    const auto now = std::chrono::system_clock::now();
    const std::string pem = testtls::SelfSigned("localhost", now - 1h, now + 24h);
    // The generated PEM holds the key as well; root_ keeps only the text from the first
    // certificate marker on, which is also what the client is given as its trust root.
    root_ = pem.substr(pem.find("-----BEGIN CERTIFICATE-----"));
    // The PEM reader picks the key block out of the whole text.
    ctx_.use_private_key(net::buffer(pem), net::ssl::context::pem);
    ctx_.use_certificate_chain(net::buffer(root_));
    tcp::endpoint where(net::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(where.protocol());
    acceptor_.bind(where);
    acceptor_.listen();
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeAcme() {
    // Set before the shutdown, so the failed accept that follows is taken as the end.
    stopping_ = true;
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);  // wakes the blocked accept
    thread_.join();
  }

  std::string Url(const std::string& path) const {
    // The URL names localhost to match the certificate, while the socket is bound to 127.0.0.1.
    return "https://localhost:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }
  const std::string& Root() const { return root_; }

 private:
  void serve() {
    while (!stopping_) {
      boost::system::error_code ec;
      tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      // Any accept error, including the one caused by the destructor's shutdown, ends the thread.
      if (ec) return;
      beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), ctx_);
      stream.handshake(net::ssl::stream_base::server, ec);
      beast::flat_buffer buffer;
      Request req;
      if (!ec) http::read(stream, buffer, req, ec);
      // A failed handshake or read drops only this connection, and the server waits for the next
      // one.
      if (ec) continue;
      Response res = handler_(req);
      res.version(11);
      // The client must open a new connection for each request, matching one request per accept.
      res.keep_alive(false);
      res.prepare_payload();
      http::write(stream, res, ec);
      stream.shutdown(ec);
    }
  }

  Handler handler_;
  net::io_context io_;
  net::ssl::context ctx_{net::ssl::context::tls_server};
  tcp::acceptor acceptor_;
  std::string root_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

TEST(AcmeNonce, ABadNonceIsRetriedOnceWithTheFreshNonce) {
  struct Case {
    // The count is fixed per case; the handler lowers a copy of it.
    int refusals;  // newAccount answers badNonce this many times before it accepts
    std::vector<std::string> nonces;  // the nonces the account requests were signed with
    std::string error;                // a part of Obtain's error
  };
  // With 0 refusals the single request passes. With 1 refusal the retry passes. With 2 refusals
  // the second refusal is not retried, so only two nonces are seen and the badNonce error ends
  // Obtain.
  const Case cases[] = {
      {0, {"n0"}, "unauthorized"},  // no refusal: on to the order, which this server refuses
      {1, {"n0", "n1"}, "unauthorized"},
      {2, {"n0", "n1"}, "badNonce"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusals);
    std::mutex mu;
    std::vector<std::string> nonces;
    int refusalsLeft = c.refusals;
    int issued = 0;
    std::string base;
    FakeAcme server([&](const Request& req) {
      std::lock_guard lock(mu);
      Response res{http::status::ok, 11};
      const std::string path(req.target());
      if (path == "/dir") {
        res.body() = Json{{"newNonce", base + "/nonce"},
                          {"newAccount", base + "/account"},
                          {"newOrder", base + "/order"}}
                         .dump();
        return res;
      }
      // One counter numbers the nonces across all paths except /dir. So /nonce hands out n0, the
      // request signed with n0 is refused while carrying n1, and the retry must be signed with n1.
      res.set("Replay-Nonce", "n" + std::to_string(issued++));
      if (path == "/nonce") return res;
      if (path == "/account") {
        const Json jws = Json::parse(req.body());
        // The nonce sits in the base64url-encoded protected header of the JWS body.
        const Json header = Json::parse(FromBase64Url(jws.at("protected").get<std::string>()));
        nonces.push_back(header.at("nonce").get<std::string>());
        if (refusalsLeft > 0) {
          --refusalsLeft;
          res.result(http::status::bad_request);
          res.body() = R"({"type":"urn:ietf:params:acme:error:badNonce","detail":"stale"})";
          return res;
        }
        res.result(http::status::created);
        res.set(http::field::location, base + "/account/1");
        res.body() = R"({"status":"valid"})";
        return res;
      }
      // Every other path, the order among them, is refused, so Obtain fails in every case and the
      // nonce list is the result being checked.
      res.result(http::status::forbidden);
      res.body() = R"({"type":"urn:ietf:params:acme:error:unauthorized","detail":"no orders"})";
      return res;
    });
    {
      // The handler reads base on the server thread, so it is written under the same mutex; no
      // request arrives before the client starts.
      std::lock_guard lock(mu);
      base = server.Url("");
    }
    const std::string dir = testtls::TempDir();
    // The client trusts the fake server through this file alone.
    std::ofstream(dir + "/root.pem") << server.Root();

    auto key = autotls::NewP256Key();
    ASSERT_TRUE(key.ok());
    // The two callbacks do nothing.
    autotls::AcmeClient client({server.Url("/dir"), dir + "/root.pem", 5s, 5s}, std::move(*key),
                               {[](auto&&...) {}, [](auto&&...) {}});
    auto got = client.Obtain("localhost");
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().Text().find(c.error), std::string::npos) << got.error().Text();
    std::lock_guard lock(mu);
    // The exact list shows how many account requests were made and which nonce each one carried.
    EXPECT_EQ(nonces, c.nonces);
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
