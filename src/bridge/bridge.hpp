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
#include "bridge/com_port.hpp"
#include "bridge/port_opener.hpp"
#include "bridge/status.hpp"
#include "config/config.hpp"
#include "io/serial_stream.hpp"
#include "zor/subscriber.hpp"
#include "zor/threads.hpp"

namespace bridge {

// Runs the bridge of one configuration entry until listening or accepting fails, and returns why.
// Clients connected when accepting fails are served until they leave.
zor::Error mapping(const config::Mapping& m);

// With the mapping's rfc2217 set, clients speak RFC 2217 and may change the shared port's line and
// control lines; each opening of the port starts again from the mapping's settings.
class Bridge final : private ComPort {
 public:
  // Listens on m.TcpPort; the bridge serves nobody before Serve.
  static zor::Result<std::unique_ptr<Bridge>> Listen(const config::Mapping& m);
  ~Bridge() override;  // stops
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

  // What it is doing now; any thread.
  BridgeStatus Status();

 private:
  using ClientPtr = std::shared_ptr<Client>;
  using SerialPtr = std::shared_ptr<io::SerialStream>;

  explicit Bridge(config::Mapping m);

  void Arrive(const ClientPtr& client);
  void Forget(const ClientPtr& client);
  zor::Error OpenPort();  // run on the first arrival, under the member set's lock
  void ClosePort();       // run on the last departure, under the member set's lock
  void ReadPort(const SerialPtr& port, const std::string& name);
  void ReadClient(const ClientPtr& client);
  void ReadComPortClient(const ClientPtr& client);
  void WatchModem(const SerialPtr& port);  // tells RFC 2217 clients of line and modem changes

  // The open port as RFC 2217 clients see it; each takes portMu_.
  zor::Error Write(std::span<const std::uint8_t> data) override;
  config::Line Line() override;
  void SetLine(const config::Line& line) override;
  bool Get(Signal signal) override;
  void Set(Signal signal, bool on) override;
  void Purge(bool input, bool output) override;
  io::ModemStatus Modem() override;

  config::Mapping m_;
  boost::asio::io_context ioc_;  // owns the sockets; never run, all socket calls are synchronous
  boost::asio::ip::tcp::acceptor acceptor_{ioc_};
  std::uint16_t port_ = 0;
  std::string listening_;  // HOST:PORT it listens on, set by Listen

  zor::Subscriber<ClientPtr, std::span<const std::uint8_t>> subscriber_;
  // The port write lock: one client's chunk reaches the port whole. Taken inside the member set's
  // lock (opener, closer), never the other way round.
  std::mutex portMu_;
  SerialPtr sp_;       // the open port; changed under both locks, read under either
  std::string sName_;  // its name, under the member set's lock
  // What RFC 2217 clients set on the open port, under portMu_; the mapping's at each opening.
  config::Line line_;
  bool dtr_ = true, rts_ = true, break_ = false;
  std::string openName_;   // sName_ while the port is open, for the status; under portMu_
  std::string lastError_;  // the last opening, reading or writing failure; under portMu_

  std::mutex sessionsMu_;               // guards sessions_; taken after no other lock
  std::set<ComPortSession*> sessions_;  // the RFC 2217 clients, for line and modem changes

  std::mutex liveMu_;         // guards live_, stopping_ and shutting the acceptor
  std::set<ClientPtr> live_;  // every connected client, for Stop
  bool stopping_ = false;

  zor::Threads tasks_;  // the destructor waits for them before any member goes
};

}  // namespace bridge
