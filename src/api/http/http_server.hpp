#pragma once
// An HTTP/1.1 server on one listening socket, plain or over TLS. Every connection is served in a
// task (thread) of its own, so a handler may block on the device for seconds (and a TLS handshake
// while a certificate is obtained) without holding up anyone else. What a client may hold is
// bounded: the number of connections, the time a request header may take, and the time a body,
// an answer or a handshake may stand still.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "api/http/connection_slot.hpp"
#include "api/http/http.hpp"
#include "zor/error.hpp"
#include "zor/threads.hpp"

namespace autotls {
class Manager;
}  // namespace autotls

namespace api {

struct ServerLimits {
  // Request bodies above it are refused with 413, except those `streamed` routes read themselves.
  std::size_t bodyLimit = 64 << 20;
  // The whole request header must arrive within this time; a body, an answer or a TLS handshake
  // that moves no byte for this long ends the connection.
  std::chrono::milliseconds readTimeout{30000};
  // Connections served at once. At the cap, the connection that has waited longest for a request
  // header makes room; when none waits, the newcomer is answered 503.
  std::size_t maxConnections = 512;
};

// One connection's progress as the server's watchdog sees it; written by the connection's task.
class ConnectionWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // The connection is cut unless the next step completes within `d`.
  void Arm(Clock::duration d) { deadline_.store((Clock::now() + d).time_since_epoch().count()); }
  void Disarm() { deadline_.store(0); }
  bool Expired(Clock::time_point now) const {
    const auto d = deadline_.load();
    return d != 0 && now.time_since_epoch().count() > d;
  }
  // While it waits for a request header, the connection may be closed to make room.
  void WaitingForHeader(bool waiting) {
    headerSince_.store(waiting ? Clock::now().time_since_epoch().count() : 0);
  }
  // Since when it has waited for a header; 0 when it does not.
  Clock::rep HeaderSince() const { return headerSince_.load(); }

 private:
  std::atomic<Clock::rep> deadline_{0};
  std::atomic<Clock::rep> headerSince_{0};
};

class HttpServer {
 public:
  // `gate` sees each request's header before its body is read. With `tls`, every connection
  // first goes through its handshake; the manager gives the certificates.
  HttpServer(boost::asio::io_context& io, Handler handler, ServerLimits limits,
             StreamedRoute streamed = nullptr, Gate gate = nullptr,
             std::shared_ptr<autotls::Manager> tls = nullptr);
  ~HttpServer() { Stop(); }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on `port` of all interfaces (0: one the system chooses) and starts accepting; returns
  // the port.
  zor::Result<unsigned short> Listen(unsigned short port);

  // Stops accepting, closes every connection and waits for their tasks.
  void Stop();

 private:
  // What the accept loop and the watchdog keep of a connection being served.
  struct Served {
    std::shared_ptr<ConnectionSlot> slot;
    std::shared_ptr<ConnectionWatch> watch;
    bool evicted = false;
  };

  void accept();
  void acceptLater();
  bool makeRoom();
  void refuseBusy(boost::asio::ip::tcp::socket socket);
  void sweep();
  void serve(boost::asio::ip::tcp::socket socket, ConnectionSlot& slot, ConnectionWatch& watch);

  boost::asio::io_context& io_;
  Handler handler_;
  ServerLimits limits_;
  StreamedRoute streamed_;
  Gate gate_;
  std::shared_ptr<autotls::Manager> tls_;
  // Used on the acceptor's strand only, after Listen.
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;  // the pause after running out of descriptors
  boost::asio::steady_timer sweep_;  // the watchdog's tick
  std::chrono::steady_clock::time_point lastExhaustedLog_{};

  std::mutex mu_;                 // guards the fields below up to connections_
  std::condition_variable idle_;  // the accept loop and the watchdog have ended
  std::map<std::uint64_t, Served> served_;
  std::uint64_t nextId_ = 0;
  std::size_t evicted_ = 0;  // tasks closed to make room that have not ended yet
  bool stopped_ = false;
  bool accepting_ = false;
  bool sweeping_ = false;

  // One task per connection; Stop waits for them all.
  zor::Threads connections_;
};

}  // namespace api
