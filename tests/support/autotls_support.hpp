#pragma once
// Test equipment for the HTTPS side: a small HTTPS server that runs every connection through an
// autotls manager, a TLS client that reports what it saw, a self-signed certificate maker, and a
// recorder of the console log.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "applog/applog.hpp"
#include "autotls/manager.hpp"

namespace testtls {

inline const std::string kPage = "<html><body>served over tls</body></html>";

// Accepts on 127.0.0.1:`port` (0: any free port). Each connection gets a thread of its own that
// performs the manager's handshake and then answers every request with kPage until the peer leaves.
class Server {
 public:
  Server(std::shared_ptr<autotls::Manager> manager, unsigned short port = 0);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  unsigned short Port() const { return port_; }
  // Handshake errors by text, once at least `atLeast` of them were recorded (a connection's thread
  // records its refusal after the client has already seen it) or `limit` has passed.
  std::map<std::string, int> Refusals(
      int atLeast = 0, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  void acceptLoop();
  void serve(int id, boost::asio::ip::tcp::socket socket);

  std::shared_ptr<autotls::Manager> manager_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread acceptor_thread_;
  mutable std::mutex mu_;  // guards the fields below
  mutable std::condition_variable refused_;
  int refusalCount_ = 0;
  std::map<int, int> open_;  // connection id -> descriptor, shut down on stop
  std::vector<std::thread> threads_;
  std::map<std::string, int> refusals_;
  bool stopping_ = false;
};

struct Seen {
  std::string error;  // empty when the page came
  std::string body;
  std::string alpn;     // the negotiated protocol, empty for none
  std::string leafPem;  // the server's certificate
};

// One TLS connection to 127.0.0.1:`port`. `sni` empty: no server name sent. `rootsPem` empty: the
// server's certificate is not checked; otherwise it must chain to these roots and name `sni`.
class Client {
 public:
  Client(unsigned short port, const std::string& sni, const std::string& rootsPem,
         const std::vector<std::string>& alpn = {"http/1.1"});
  ~Client();
  // The handshake's outcome, with the certificate and protocol seen.
  const Seen& Handshake() const { return seen_; }
  // GET of "/" on this connection.
  Seen Get();

  // Upgrades this connection to a WebSocket on "/ws", with `headers` added to the request; gives
  // the status of the answer (101 when upgraded).
  unsigned WsUpgrade(const std::map<std::string, std::string>& headers = {});
  // After the upgrade: one text message out; the next message in, or nothing within `limit`.
  bool WsSend(const std::string& text);
  std::optional<std::string> WsRecv(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // True when a WsRecv found the connection ended by the server, not just quiet.
  bool WsEnded() const { return wsEnded_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Seen seen_;
  bool wsEnded_ = false;
};

// Connects, shakes hands and asks for "/" once.
Seen Fetch(unsigned short port, const std::string& sni, const std::string& rootsPem,
           const std::vector<std::string>& alpn = {"http/1.1"});

// A self-signed certificate for `host` valid from `from` to `to`, with its key, as PEM.
std::string SelfSigned(const std::string& host, autotls::Clock::time_point from,
                       autotls::Clock::time_point to);

// Collects the console log while it lives.
class LogRecorder {
 public:
  LogRecorder();
  ~LogRecorder();
  std::string Text() const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

// A free TCP port on 127.0.0.1 at the time of asking.
unsigned short FreePort();

// A fresh empty directory under the temporary directory.
std::string TempDir();

}  // namespace testtls
