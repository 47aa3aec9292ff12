/*
 * FdPeer owns a raw descriptor that Tcp or Tty opens and configures, and closes it on Close or
 * destruction. Recv, Drain and Closed each fix one steady_clock deadline and poll only for the
 * time left, so a missing byte ends in a timeout rather than a hang, while Send blocks until every
 * byte is written.
 */
#include "support/fd_peer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testpeer {

using Clock = std::chrono::steady_clock;

FdPeer FdPeer::Tcp(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return FdPeer(fd);
}

FdPeer FdPeer::Tty(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  return FdPeer(fd);
}

FdPeer::~FdPeer() {
  Close();
}

void FdPeer::Close() {
  if (fd_ >= 0) ::close(fd_);
  // -1 marks a closed or moved-from peer, so a second Close does nothing.
  fd_ = -1;
}

bool FdPeer::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // Partial writes loop on the rest; an interrupted call is retried, and any other error or a
    // zero write gives false.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string FdPeer::Recv(std::size_t n, std::chrono::milliseconds limit) {
  std::string out;
  const auto end = Clock::now() + limit;
  char buf[4096];
  while (out.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    // The read size is capped at what is still wanted, so at most n bytes are returned.
    ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

std::string FdPeer::Drain(std::chrono::milliseconds limit) {
  // The largest size_t as n means only the deadline or the peer closing ends the read.
  return Recv(static_cast<std::size_t>(-1), limit);
}

bool FdPeer::Closed(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  char buf[4096];
  while (Clock::now() < end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    // Data that arrives is read and thrown away; only end of stream or an error counts as closed.
    ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;  // end of stream or reset
  }
  return false;
}

}  // namespace testpeer
