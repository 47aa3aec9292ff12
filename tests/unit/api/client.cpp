/*
 * Test-side clients for the service: Fetch sends one HTTP/1.1 request on its own connection and
 * io_context; WsClient keeps one WebSocket whose asynchronous read is started again after each
 * message, queuing messages in inbox_; TestServer builds the service and listens on a port the
 * system picks. WsClient does no background I/O, because its handlers run only while write, Recv,
 * WaitClosed or the destructor drive io_. Each of these calls restart first, since io_ stays
 * stopped once a run finds no work. ended_ is set by the read handler on any error and ends every
 * waiting loop.
 */
#include "client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <stdexcept>

#include "api/http/ui.hpp"

const zor::EmbeddedTree& testUI();

namespace apitest {

namespace net = boost::asio;
using tcp = net::ip::tcp;

const zor::EmbeddedTree& FixtureUI() {
  return testUI();
}

http::response<http::string_body> Fetch(unsigned short port, http::verb method,
                                        const std::string& target, const Headers& headers,
                                        const std::string& body) {
  net::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> req{method, target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [k, v] : headers)
    req.set(k, v);
  req.body() = body;
  // prepare_payload sets Content-Length, so a POST carries it even with an empty body.
  if (!body.empty() || method == http::verb::post) req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(1 << 26);
  // A HEAD answer announces a length but carries no body, so the parser must not wait for one.
  if (method == http::verb::head) parser.skip(true);
  http::read(stream, buffer, parser);
  return parser.release();
}

WsClient::WsClient(unsigned short port, const Headers& headers) : ws_(io_) {
  beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  ws_.set_option(
      beast::websocket::stream_base::decorator([headers](beast::websocket::request_type& req) {
        for (const auto& [k, v] : headers)
          req.set(k, v);
      }));
  ws_.read_message_max(1 << 27);
  beast::websocket::response_type res;
  boost::system::error_code ec;
  // The error_code overload does not throw, and res is filled even when the upgrade is refused, so
  // UpgradeStatus can show e.g. 403.
  ws_.handshake(res, "127.0.0.1:" + std::to_string(port), "/ws", ec);
  upgradeStatus_ = res.result_int();
  open_ = !ec;
  // Queues the first read; it only makes progress while io_ is run.
  if (open_) readNext();
}

WsClient::~WsClient() {
  boost::system::error_code ignored;
  // Closing the socket makes the pending read fail; running io_ lets that handler, which uses
  // this, finish before the members are destroyed.
  beast::get_lowest_layer(ws_).socket().close(ignored);
  io_.restart();
  io_.run_for(1s);
}

void WsClient::readNext() {
  ws_.async_read(buffer_, [this](boost::system::error_code ec, std::size_t) {
    if (ec) {
      ended_ = true;
      return;
    }
    inbox_.push_back(beast::buffers_to_string(buffer_.data()));
    // Clearing the buffer keeps the next message from being appended to this one.
    buffer_.consume(buffer_.size());
    readNext();
  });
}

void WsClient::write(const std::string& data, bool text) {
  // done lives on this stack, so io_ is run until the handler has set it; write errors are not
  // reported.
  bool done = false;
  ws_.text(text);
  ws_.async_write(net::buffer(data),
                  [&done](boost::system::error_code, std::size_t) { done = true; });
  io_.restart();
  // The loop also stops once the connection ended or no handler ran within 5 s.
  while (!done && !ended_ && io_.run_one_for(5s) > 0) {
  }
}

void WsClient::Send(const std::string& text) {
  write(text, true);
}
void WsClient::SendBinary(const std::string& bytes) {
  write(bytes, false);
}

std::optional<std::string> WsClient::Recv(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  io_.restart();
  while (inbox_.empty() && !ended_) {
    const auto left = deadline - std::chrono::steady_clock::now();
    // run_one_for gives 0 when the time left passes with no handler run or when no work remains.
    if (left <= 0s || io_.run_one_for(left) == 0) break;
  }
  if (inbox_.empty()) return std::nullopt;
  std::string msg = std::move(inbox_.front());
  inbox_.pop_front();
  return msg;
}

std::optional<zor::json::Json> WsClient::RecvJson(std::chrono::milliseconds timeout) {
  auto text = Recv(timeout);
  if (!text) return std::nullopt;
  // This parse throws on text that is not JSON.
  return zor::json::Json::parse(*text);
}

bool WsClient::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  io_.restart();
  while (!ended_) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= 0s || io_.run_one_for(left) == 0) break;
  }
  return ended_;
}

TestServer::TestServer(api::Options options) {
  auto ui = api::NewUI(FixtureUI(), options.api);
  if (!ui) throw std::runtime_error(ui.error().Text());
  auto s = api::Service::New(std::move(options), std::move(*ui));
  if (!s) throw std::runtime_error(s.error().Text());
  service = std::move(*s);
  // Port 0 lets the system choose; ListenPlain returns the port actually bound.
  auto p = service->ListenPlain(0);
  if (!p) throw std::runtime_error(p.error().Text());
  port = *p;
}

TestServer::~TestServer() {
  // Stops the service before its unique_ptr destroys it.
  service->Stop();
}

std::vector<std::string> Codes(const std::vector<zor::json::Json>& messages) {
  std::vector<std::string> codes;
  for (const auto& m : messages)
    codes.push_back(m.at("code").get<std::string>());
  return codes;
}

}  // namespace apitest
