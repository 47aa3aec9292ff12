/*
 * POSIX versions of the blocking socket calls declared in socket.hpp. Each wraps one system call
 * and turns a failure into an error carrying strerror's text. The calls that can block or be
 * interrupted (connect, accept4, recv, send) are retried while they fail with EINTR. Every socket
 * created or accepted here is close-on-exec, and every send uses MSG_NOSIGNAL.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/socket.hpp"

namespace platform {

zor::Result<SocketHandle> ConnectTcp(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found))
    return zor::Error::New(::gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);

  // Kept only if no socket could be created at all; otherwise it is overwritten with the error of
  // the last address tried.
  int lastError = ECONNREFUSED;
  for (addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    // SOCK_CLOEXEC keeps the descriptor out of any process started through exec.
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    int rc;
    do {
      rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    } while (rc < 0 && errno == EINTR);
    // The first address that connects wins, and the remaining entries are not tried.
    if (rc == 0) return SocketHandle{fd};
    // Read before close, which may itself change errno.
    lastError = errno;
    ::close(fd);
  }
  return zor::Error::New(std::strerror(lastError));
}

zor::Result<SocketHandle> Accept(SocketHandle listener, void* peer, std::size_t& peerSize) {
  for (;;) {
    // Set again on every try because accept4 writes the peer address's length back into it.
    socklen_t size = static_cast<socklen_t>(peerSize);
    const int fd =
        ::accept4(static_cast<int>(listener), static_cast<sockaddr*>(peer), &size, SOCK_CLOEXEC);
    if (fd >= 0) {
      // After truncation this is the address's full length, which can be larger than the buffer
      // the caller gave.
      peerSize = size;
      return SocketHandle{fd};
    }
    // A client that gave up before it was taken is no reason to stop listening.
    if (errno != EINTR && errno != ECONNABORTED && errno != EPROTO)
      return zor::Error::New(std::strerror(errno));
  }
}

void SetNoDelay(SocketHandle socket) {
  int on = 1;
  // Fails harmlessly on a socket that is not TCP (a socketpair in tests).
  ::setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

zor::Result<std::size_t> Receive(SocketHandle socket, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(socket), buffer, size, 0);
    // A result of 0 passes through unchanged as the end of the stream.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return zor::Error::New(std::strerror(errno));
  }
}

zor::Result<std::size_t> Send(SocketHandle socket, const void* data, std::size_t size) {
  for (;;) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t n = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return zor::Error::New(std::strerror(errno));
  }
}

zor::Result<std::size_t> SendNow(SocketHandle socket, const void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    if (errno != EINTR) return zor::Error::New(std::strerror(errno));
  }
}

// Unlike close, this keeps the descriptor number reserved, so a thread blocked on it wakes to
// end-of-stream rather than to a reused descriptor.
void ShutdownSocket(SocketHandle socket) {
  ::shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void CloseSocket(SocketHandle socket) {
  ::close(static_cast<int>(socket));
}

}  // namespace platform
