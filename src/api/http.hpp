#pragma once
// The HTTP types every route and handler of the web service works with.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <memory>

namespace api {

namespace beast = boost::beast;
namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

class ConnectionSlot;

// One request in progress: what came in, the answer being built, and the connection itself for the
// one route that takes it over (the WebSocket upgrade).
struct Exchange {
  Request& req;
  Response& res;
  beast::tcp_stream& stream;
  ConnectionSlot& slot;    // how the server stops this connection; the taker updates it
  bool takenOver = false;  // set by a route that took the connection: no answer is written
};

using Handler = std::function<void(Exchange&)>;

}  // namespace api
