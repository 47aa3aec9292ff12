#pragma once
// The far end of a connection in a test, over a plain descriptor: a TCP client or the other side
// of a pty pair. Every wait has a time limit, so a missing byte fails the test instead of hanging.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace testpeer {

class FdPeer {
 public:
  // Connects to 127.0.0.1:port; throws when that fails.
  static FdPeer Tcp(std::uint16_t port);
  // Opens a terminal device in raw mode; throws when that fails.
  static FdPeer Tty(const std::string& path);

  FdPeer(FdPeer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FdPeer& operator=(FdPeer&&) = delete;
  ~FdPeer();

  bool Send(std::string_view bytes);
  // Reads until `n` bytes arrived, the peer went away or `limit` passed; returns what arrived.
  std::string Recv(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Whatever arrives within `limit` (for checking that nothing does).
  std::string Drain(std::chrono::milliseconds limit);
  // True when the other side closed the connection within `limit`.
  bool Closed(std::chrono::milliseconds limit = std::chrono::seconds(5));
  void Close();
  int Fd() const { return fd_; }

 private:
  explicit FdPeer(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace testpeer
