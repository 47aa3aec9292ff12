/*
 * Implements TcpStream on top of the platform socket calls. DialTcp parses the address, connects,
 * and wraps the socket; the constructor calls SetNoDelay on it. Read, Write and WriteSome check
 * the atomic closed_ flag before and after each socket call, so a failure caused by Close's
 * shutdown is reported as ErrEof rather than as a transport error. Close only shuts the socket
 * down; the destructor releases the handle.
 */
#include "io/tcp_stream.hpp"

#include "platform/socket.hpp"
#include "zor/host_port.hpp"

namespace io {

zor::Result<std::shared_ptr<TcpStream>> DialTcp(const std::string& address) {
  auto parsed = zor::ParseHostPort(address, zor::PortUse::Dial);
  if (!parsed)
    return zor::Errorf("dial tcp %s: %s", address.c_str(), parsed.error().Text().c_str());
  const std::string& host = parsed->host;
  const std::string port = std::to_string(parsed->port);

  auto socket = platform::ConnectTcp(host, port);
  if (!socket)
    return zor::Errorf("dial tcp %s: %s", address.c_str(), socket.error().Text().c_str());
  return std::make_shared<TcpStream>(*socket);
}

TcpStream::TcpStream(platform::SocketHandle socket) : socket_(socket) {
  platform::SetNoDelay(socket_);
}

TcpStream::~TcpStream() {
  platform::CloseSocket(socket_);
}

zor::Result<std::size_t> TcpStream::Read(std::span<std::uint8_t> buffer) {
  // An empty buffer returns 0 without touching the socket, even after Close.
  if (buffer.empty()) return std::size_t{0};
  if (closed_) return ErrEof;
  auto n = platform::Receive(socket_, buffer.data(), buffer.size());
  if (n && *n > 0) return *n;
  // A successful receive of 0 bytes means the peer closed. A failure seen after Close is also
  // reported as ErrEof rather than as the socket's error.
  if (n || closed_) return ErrEof;
  return zor::Errorf("read tcp: %s", n.error().Text().c_str());
}

zor::Error TcpStream::Write(std::span<const std::uint8_t> data) {
  std::lock_guard lock(writeMu_);
  std::size_t done = 0;
  while (done < data.size()) {
    if (closed_) return ErrEof;
    auto n = platform::Send(socket_, data.data() + done, data.size() - done);
    if (n) {
      // Send may take only part of what is left, so the loop resends from there. For example, with
      // 10 bytes and 6 taken, the next send starts at offset 6.
      done += *n;
      continue;
    }
    if (closed_) return ErrEof;
    return zor::Errorf("write tcp: %s", n.error().Text().c_str());
  }
  return {};
}

zor::Result<std::size_t> TcpStream::WriteSome(std::span<const std::uint8_t> data) {
  if (closed_) return ErrEof;
  auto n = platform::SendNow(socket_, data.data(), data.size());
  if (n) return *n;
  if (closed_) return ErrEof;
  return zor::Errorf("write tcp: %s", n.error().Text().c_str());
}

void TcpStream::Close() {
  // The exchange lets only the first Close shut the socket down; later calls do nothing.
  if (!closed_.exchange(true)) platform::ShutdownSocket(socket_);
}

}  // namespace io
