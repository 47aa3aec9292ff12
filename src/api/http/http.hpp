#pragma once
// The HTTP types every route and handler of the web service works with.

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "zor/error.hpp"

namespace boost::beast {
template <class NextLayer>
class ssl_stream;
}  // namespace boost::beast

namespace api {

namespace beast = boost::beast;
namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

class ConnectionSlot;

// The body of a request whose route reads it as it arrives (HttpServer's `streamed`), so that an
// upload of any size needs no more memory than the route's own buffer.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // The announced length (Content-Length), if any.
  virtual std::optional<std::uint64_t> Length() const = 0;
  // Up to `size` further bytes into `into`; 0 once the body has ended.
  virtual zor::Result<std::size_t> Read(char* into, std::size_t size) = 0;
};

// Whether a route takes the body of the request with this header as it arrives.
using StreamedRoute = std::function<bool(const http::request_header<>&)>;

// One request in progress: what came in, the answer being built, and the connection itself for the
// one route that takes it over (the WebSocket upgrade).
struct Exchange {
  Request& req;
  Response& res;
  beast::tcp_stream& stream;   // the TCP connection; under TLS, the layer below `tls`
  ConnectionSlot& slot;        // how the server stops this connection; the taker updates it
  bool takenOver = false;      // set by a route that took the connection: no answer is written
  BodyReader* body = nullptr;  // set for a streamed route: `req` then holds no body
  TlsStream* tls = nullptr;    // set on the HTTPS server: a taker takes this one, not `stream`
  std::string_view buffered =
      {};  // bytes read past this request (the next one's, or a first frame)
};

using Handler = std::function<void(Exchange&)>;

// Decides from a request's header alone, before any of its body is read, whether it is served at
// all; a refusal fills `res`, which is sent before the connection is closed.
using Gate = std::function<bool(const http::request_header<>& req,
                                const boost::asio::ip::address& peer, Response& res)>;

}  // namespace api
