#pragma once
// An HTTP/1.1 server on one listening socket, plain or over TLS. Every connection is served in a
// task (thread) of its own, so a handler may block on the device for seconds (and a TLS handshake
// while a certificate is obtained) without holding up anyone else.

#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "api/connection_slot.hpp"
#include "api/http.hpp"
#include "zor/error.hpp"

namespace autotls {
class Manager;
}  // namespace autotls

namespace api {

class HttpServer {
 public:
  // `bodyLimit`: request bodies above it are refused with 413, except those `streamed` routes
  // read themselves. With `tls`, every connection first goes through its handshake; the manager
  // gives the certificates.
  HttpServer(boost::asio::io_context& io, Handler handler, std::size_t bodyLimit,
             StreamedRoute streamed = nullptr, std::shared_ptr<autotls::Manager> tls = nullptr);
  ~HttpServer() { Stop(); }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on `port` of all interfaces (0: one the system chooses) and starts accepting; returns
  // the port.
  zor::Result<unsigned short> Listen(unsigned short port);

  // Stops accepting, closes every connection and waits for their tasks.
  void Stop();

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<ConnectionSlot> slot;
  };

  void accept();
  void serve(boost::asio::ip::tcp::socket socket, ConnectionSlot& slot);
  void reapFinished();

  boost::asio::io_context& io_;
  Handler handler_;
  std::size_t bodyLimit_;
  StreamedRoute streamed_;
  std::shared_ptr<autotls::Manager> tls_;
  boost::asio::ip::tcp::acceptor acceptor_;  // used on the I/O threads only, after Listen

  std::mutex mu_;  // guards the fields below
  std::condition_variable idle_;
  std::map<std::uint64_t, Task> tasks_;
  std::vector<std::thread> finished_;
  std::uint64_t nextId_ = 0;
  bool stopped_ = false;
  bool accepting_ = false;
};

}  // namespace api
