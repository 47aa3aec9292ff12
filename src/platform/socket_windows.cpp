#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/socket.hpp"
#include "platform/windows_text.hpp"

namespace platform {

namespace {

// Winsock needs one start per process before its first call; it is never ended, as the process
// uses it until exit.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET Native(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

zor::Error SocketError() {
  return zor::Error::New(win::ErrorText(static_cast<DWORD>(::WSAGetLastError())));
}

int Chunk(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, 1 << 30));
}

}  // namespace

zor::Result<SocketHandle> ConnectTcp(const std::string& host, const std::string& port) {
  StartWinsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found))
    return zor::Error::New(win::ErrorText(static_cast<DWORD>(rc)));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);

  int lastError = WSAECONNREFUSED;
  for (addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    // Not inherited by child processes (the browser opener).
    SOCKET s = ::WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                            WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
      lastError = ::WSAGetLastError();
      continue;
    }
    if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
      return static_cast<SocketHandle>(s);
    }
    lastError = ::WSAGetLastError();
    ::closesocket(s);
  }
  return zor::Error::New(win::ErrorText(static_cast<DWORD>(lastError)));
}

zor::Result<SocketHandle> Accept(SocketHandle listener, void* peer, std::size_t& peerSize) {
  for (;;) {
    int size = static_cast<int>(peerSize);
    const SOCKET s = ::accept(Native(listener), static_cast<sockaddr*>(peer), &size);
    if (s != INVALID_SOCKET) {
      peerSize = static_cast<std::size_t>(size);
      return static_cast<SocketHandle>(s);
    }
    // A client that gave up before it was taken is no reason to stop listening.
    if (::WSAGetLastError() != WSAECONNRESET) return SocketError();
  }
}

void SetNoDelay(SocketHandle socket) {
  BOOL on = TRUE;
  ::setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);
}

zor::Result<std::size_t> Receive(SocketHandle socket, void* buffer, std::size_t size) {
  const int n = ::recv(Native(socket), static_cast<char*>(buffer), Chunk(size), 0);
  if (n >= 0) return static_cast<std::size_t>(n);
  return SocketError();
}

zor::Result<std::size_t> Send(SocketHandle socket, const void* data, std::size_t size) {
  const int n = ::send(Native(socket), static_cast<const char*>(data), Chunk(size), 0);
  if (n >= 0) return static_cast<std::size_t>(n);
  return SocketError();
}

zor::Result<std::size_t> SendNow(SocketHandle socket, const void* data, std::size_t size) {
  // Winsock has no per-call "don't wait": send only when the socket reports room, and no more
  // than a send buffer surely takes without waiting.
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(Native(socket), &writable);
  timeval now{};
  const int ready = ::select(0, nullptr, &writable, nullptr, &now);
  if (ready < 0) return SocketError();
  if (ready == 0) return std::size_t{0};
  return Send(socket, data, std::min<std::size_t>(size, 4096));
}

void ShutdownSocket(SocketHandle socket) {
  ::shutdown(Native(socket), SD_BOTH);
}

void CloseSocket(SocketHandle socket) {
  ::closesocket(Native(socket));
}

}  // namespace platform
