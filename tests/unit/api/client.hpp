#pragma once
// Clients for tests that talk to the real web service on an ephemeral port.

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "api/service.hpp"
#include "zor/embedded.hpp"

namespace apitest {

using namespace std::chrono_literals;
namespace beast = boost::beast;
namespace http = beast::http;

using Headers = std::map<std::string, std::string>;

// One request on a fresh connection; the answer as Beast parsed it.
http::response<http::string_body> Fetch(unsigned short port, http::verb method,
                                        const std::string& target, const Headers& headers = {},
                                        const std::string& body = "");

// A WebSocket client. Its read is always pending, and Recv waits for what arrived.
class WsClient {
 public:
  // Connects and upgrades; `status` of the upgrade answer is left in UpgradeStatus.
  explicit WsClient(unsigned short port, const Headers& headers = {});
  ~WsClient();

  bool Open() const { return open_; }
  unsigned UpgradeStatus() const { return upgradeStatus_; }

  void Send(const std::string& text);
  void SendBinary(const std::string& bytes);

  // The next message, or nothing when none arrives within `timeout` or the connection ended.
  std::optional<std::string> Recv(std::chrono::milliseconds timeout = 5s);
  // The next message as {"code", "data"}.
  std::optional<zor::json::Json> RecvJson(std::chrono::milliseconds timeout = 5s);

  // True once the server ended the connection (waits up to `timeout` for it).
  bool WaitClosed(std::chrono::milliseconds timeout = 5s);

 private:
  void readNext();
  void write(const std::string& data, bool text);

  boost::asio::io_context io_;
  beast::websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> inbox_;
  bool open_ = false;
  bool ended_ = false;
  unsigned upgradeStatus_ = 0;
};

// A running service with the test's settings and the fixture application.
struct TestServer {
  explicit TestServer(api::Options options = {});
  ~TestServer();
  std::unique_ptr<api::Service> service;
  unsigned short port = 0;
};

// The application tree of the tests (tests/unit/api/fixture_ui).
const zor::EmbeddedTree& FixtureUI();

// The codes of `messages` in order.
std::vector<std::string> Codes(const std::vector<zor::json::Json>& messages);

}  // namespace apitest
