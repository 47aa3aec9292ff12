#include "bridge/bridge.hpp"

#include "applog/applog.hpp"
#include "bridge/listen_address.hpp"
#include "bridge/port_opener.hpp"
#include "bridge/registry.hpp"
#include "platform/socket.hpp"

namespace bridge {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Chunks are passed on at most this many bytes at a time, in either direction.
constexpr std::size_t kChunk = 1024;

// A port reader whose opening is over (its port was closed by the last departure) delivers nothing
// to the clients of the next opening.
const zor::Error errStaleOpening = zor::Error::New("stale opening");

// HOST:PORT, with an IPv6 host in brackets.
std::string AddressText(const tcp::endpoint& at) {
  auto address = at.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(at.port());
}

}  // namespace

zor::Error mapping(const config::Mapping& m) {
  const std::size_t slot = Registered(m);
  auto b = Bridge::Listen(m);
  if (!b) {
    Ended(slot, nullptr, b.error());
    return b.error();
  }
  Started(slot, b->get());
  zor::Error err = (*b)->Serve();
  (*b)->Wait();
  Ended(slot, b->get(), err);
  return err;
}

Bridge::Bridge(config::Mapping m) : m_(std::move(m)) {}

zor::Result<std::unique_ptr<Bridge>> Bridge::Listen(const config::Mapping& m) {
  auto address = ParseListenAddress(m.TcpPort);
  if (!address) return address.error();
  std::unique_ptr<Bridge> b(new Bridge(m));
  if (zor::Error err = bridge::Listen(b->acceptor_, *address)) return err;
  error_code ec;
  const tcp::endpoint at = b->acceptor_.local_endpoint(ec);
  b->port_ = at.port();
  b->listening_ = AddressText(at);
  return b;
}

Bridge::~Bridge() {
  Stop();
}

zor::Error Bridge::Serve() {
  tasks_.Hold();
  zor::Error err;
  while (!err) {
    tcp::endpoint remote;
    std::size_t remoteSize = remote.capacity();
    auto socket = platform::Accept(static_cast<platform::SocketHandle>(acceptor_.native_handle()),
                                   remote.data(), remoteSize);
    if (!socket) {
      std::lock_guard lock(liveMu_);
      error_code ignored;
      acceptor_.close(ignored);
      err = socket.error();
      break;
    }
    remote.resize(remoteSize);
    auto client =
        std::make_shared<Client>(std::make_shared<io::TcpStream>(*socket), AddressText(remote));
    {
      std::lock_guard lock(liveMu_);
      if (stopping_) {
        client->Close();
        continue;
      }
      live_.insert(client);
    }
    // On this thread, so the next accept waits until the port is open or has failed.
    Arrive(client);
  }
  tasks_.Release();
  return err;
}

void Bridge::Stop() {
  {
    std::lock_guard lock(liveMu_);
    if (!stopping_) {
      stopping_ = true;
      // Wakes the accept blocked in Serve; Serve closes the socket itself.
      if (acceptor_.is_open()) {
        platform::ShutdownSocket(static_cast<platform::SocketHandle>(acceptor_.native_handle()));
      }
      for (const auto& client : live_)
        client->Close();
    }
  }
  tasks_.Wait();
}

void Bridge::Arrive(const ClientPtr& client) {
  const bool telnet = m_.Rfc2217;
  if (telnet) client->Send(ComPortSession::Greeting());
  zor::Error err = subscriber_.Subscribe(
      client,
      [client, telnet](std::span<const std::uint8_t> chunk) { client->Send(chunk, telnet); },
      [this] { return OpenPort(); });
  if (err) {
    // Nothing can serve it: hang up rather than leave it connected to nothing.
    client->Close();
    Forget(client);
    return;
  }
  tasks_.Go([client] { client->RunWriter(); });
  if (telnet) {
    tasks_.Go([this, client] { ReadComPortClient(client); });
  } else {
    tasks_.Go([this, client] { ReadClient(client); });
  }
}

void Bridge::Forget(const ClientPtr& client) {
  std::lock_guard lock(liveMu_);
  live_.erase(client);
}

zor::Error Bridge::OpenPort() {
  {
    std::lock_guard lock(portMu_);
    sp_.reset();
  }
  std::string failures;
  auto opened = OpenFirstPort(m_.SerialPorts, m_.Line, &failures);
  if (!opened) {
    std::lock_guard lock(portMu_);
    lastError_ = failures.empty() ? opened.error().Text() : failures;
    return opened.error();
  }
  sName_ = opened->name;
  {
    std::lock_guard lock(portMu_);
    sp_ = opened->stream;
    openName_ = opened->name;
    if (!failures.empty()) lastError_ = failures;  // names tried before the one that opened
    line_ = m_.Line;
    dtr_ = rts_ = true;
    break_ = false;
  }
  tasks_.Go([this, port = opened->stream, name = opened->name] { ReadPort(port, name); });
  if (m_.Rfc2217) tasks_.Go([this, port = opened->stream] { WatchModem(port); });
  return {};
}

void Bridge::ClosePort() {
  if (!sp_) return;
  SerialPtr port;
  {
    std::lock_guard lock(portMu_);
    port = std::move(sp_);
    openName_.clear();
    // A port keeps its settings when closed: whoever opens it next finds the mapping's, not what
    // an RFC 2217 client last asked for.
    if (line_ != m_.Line) port->SetLine(m_.Line);
  }
  port->Close();
  // Logged once closed, so whoever reads the line finds the port free.
  applog::Printf("port %s closed", sName_.c_str());
}

void Bridge::ReadPort(const SerialPtr& port, const std::string& name) {
  std::uint8_t buffer[kChunk];
  // Runs under the member set's lock, where sp_ only changes.
  auto current = [&](const ClientPtr&, const auto&) {
    return sp_ == port ? zor::Error{} : errStaleOpening;
  };
  zor::Error failed;
  while (true) {
    auto n = port->Read(buffer);
    if (!n) {
      failed = n.error();
      break;
    }
    // Every client gets the same buffer before the next read, so it needs no copy.
    subscriber_.Broadcast(std::span<const std::uint8_t>(buffer, *n), current);
  }
  // Unless the last departure closed it, the port failed under its clients: none of them can be
  // served any more, so all are hung up; the next arrival opens the port afresh.
  subscriber_.ForEach([&](const ClientPtr& client) {
    if (sp_ == port) client->Close();
  });
  std::lock_guard lock(portMu_);
  if (sp_ == port) lastError_ = "port " + name + ": " + failed.Text();
}

void Bridge::ReadClient(const ClientPtr& client) {
  std::uint8_t buffer[kChunk];
  while (true) {
    auto n = client->Read(buffer);
    if (!n) break;
    zor::Error err;
    {
      std::lock_guard lock(portMu_);
      err = sp_ ? sp_->Write(std::span<const std::uint8_t>(buffer, *n)) : io::ErrEof;
      if (err && sp_) lastError_ = "port " + openName_ + ": " + err.Text();
    }
    if (err) {
      client->Close();
      break;
    }
  }
  subscriber_.Unsubscribe(client, [this] { ClosePort(); });
  client->Close();  // ends its writer
  Forget(client);
}

}  // namespace bridge
