#pragma once
// The serial-to-TCP bridge: a TCP server whose clients share one serial port. Every chunk the
// port sends goes to all clients; every client's chunk goes to the port whole. The port is opened
// (from the first candidate name that opens) when the first client arrives and closed when the
// last one leaves. A delivery never waits for a client: each has its own bounded queue.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>

#include "bridge/client.hpp"
#include "bridge/port_opener.hpp"
#include "config/config.hpp"
#include "io/serial_stream.hpp"
#include "zor/subscriber.hpp"
#include "zor/threads.hpp"

namespace bridge {

// Runs the bridge of one configuration entry until listening or accepting fails, and returns why.
// Clients connected when accepting fails are served until they leave.
zor::Error mapping(const config::Mapping& m);

class Bridge {
 public:
  // Listens on m.TcpPort; the bridge serves nobody before Serve.
  static zor::Result<std::unique_ptr<Bridge>> Listen(const config::Mapping& m);
  ~Bridge();  // stops
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // The listening port (useful when the system chose it).
  std::uint16_t TcpPort() const { return port_; }

  // Accepts clients one after another until accepting fails or Stop; returns why. Must have
  // returned before the bridge is destroyed.
  zor::Error Serve();

  // Returns once every client and port task has ended on its own.
  void Wait() { tasks_.Wait(); }

  // Ends Serve, closes every client (which closes the port) and waits for every task.
  void Stop();

 private:
  using ClientPtr = std::shared_ptr<Client>;
  using SerialPtr = std::shared_ptr<io::SerialStream>;

  explicit Bridge(config::Mapping m);

  void Arrive(const ClientPtr& client);
  void Forget(const ClientPtr& client);
  zor::Error OpenPort();  // run on the first arrival, under the member set's lock
  void ClosePort();       // run on the last departure, under the member set's lock
  void ReadPort(const SerialPtr& port);
  void ReadClient(const ClientPtr& client);

  config::Mapping m_;
  boost::asio::io_context ioc_;  // owns the sockets; never run, all socket calls are synchronous
  boost::asio::ip::tcp::acceptor acceptor_{ioc_};
  std::uint16_t port_ = 0;

  zor::Subscriber<ClientPtr, std::span<const std::uint8_t>> subscriber_;
  // The port write lock: one client's chunk reaches the port whole. Taken inside the member set's
  // lock (opener, closer), never the other way round.
  std::mutex portMu_;
  SerialPtr sp_;       // the open port; changed under both locks, read under either
  std::string sName_;  // its name, under the member set's lock

  std::mutex liveMu_;         // guards live_, stopping_ and shutting the acceptor
  std::set<ClientPtr> live_;  // every connected client, for Stop
  bool stopping_ = false;

  zor::Threads tasks_;  // the destructor waits for them before any member goes
};

}  // namespace bridge
