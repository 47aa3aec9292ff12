#include "io/tcp_stream.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zor/host_port.hpp"

namespace io {

namespace {

std::string SystemText(int err) {
  return std::strerror(err);
}

}  // namespace

zor::Result<std::shared_ptr<TcpStream>> DialTcp(const std::string& address) {
  auto parsed = zor::ParseHostPort(address, zor::PortUse::Dial);
  if (!parsed)
    return zor::Errorf("dial tcp %s: %s", address.c_str(), parsed.error().Text().c_str());
  const std::string& host = parsed->host;
  const std::string port = std::to_string(parsed->port);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found))
    return zor::Errorf("dial tcp %s: %s", address.c_str(), ::gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);

  int lastError = ECONNREFUSED;
  for (addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    int rc;
    do {
      rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return std::make_shared<TcpStream>(fd);
    lastError = errno;
    ::close(fd);
  }
  return zor::Errorf("dial tcp %s: %s", address.c_str(), SystemText(lastError).c_str());
}

TcpStream::TcpStream(int fd) : fd_(fd) {
  // Frames are small and each wants its answer at once.
  int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // fails harmlessly off TCP
}

TcpStream::~TcpStream() {
  ::close(fd_);
}

zor::Result<std::size_t> TcpStream::Read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return std::size_t{0};
  for (;;) {
    if (closed_) return ErrEof;
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) return ErrEof;
    if (errno == EINTR) continue;
    if (closed_) return ErrEof;
    return zor::Errorf("read tcp: %s", SystemText(errno).c_str());
  }
}

zor::Error TcpStream::Write(std::span<const std::uint8_t> data) {
  std::lock_guard lock(writeMu_);
  std::size_t done = 0;
  while (done < data.size()) {
    if (closed_) return ErrEof;
    ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (closed_) return ErrEof;
    return zor::Errorf("write tcp: %s", SystemText(errno).c_str());
  }
  return {};
}

zor::Result<std::size_t> TcpStream::WriteSome(std::span<const std::uint8_t> data) {
  for (;;) {
    if (closed_) return ErrEof;
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    if (closed_) return ErrEof;
    return zor::Errorf("write tcp: %s", SystemText(errno).c_str());
  }
}

void TcpStream::Close() {
  if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace io
