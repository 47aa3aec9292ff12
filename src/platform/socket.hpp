#pragma once
// Blocking stream sockets, for the links that read on one thread and are woken by another.

#include <cstddef>
#include <cstdint>
#include <string>

#include "zor/error.hpp"

namespace platform {

// A descriptor on POSIX systems, a SOCKET on Windows.
using SocketHandle = std::intptr_t;

// Connects to `host` (empty: the local machine) on `port`, trying every address the name resolves
// to in turn. The error text is the system's reason.
zor::Result<SocketHandle> ConnectTcp(const std::string& host, const std::string& port);

// The next connection on the listening socket `listener`, as a blocking socket of its own; on
// Windows one that no completion port holds (Asio's accept binds its sockets to one, and under Wine
// its release() cannot undo that).
// The peer's address goes into `peer`, at most `peerSize` bytes; `peerSize` becomes its length.
zor::Result<SocketHandle> Accept(SocketHandle listener, void* peer, std::size_t& peerSize);

// Sends each write at once: frames are small and each wants its answer.
void SetNoDelay(SocketHandle socket);

// Some bytes (at least one), 0 at the end of the stream, or the system's reason.
zor::Result<std::size_t> Receive(SocketHandle socket, void* buffer, std::size_t size);

// Some of the bytes (at least one) or the system's reason; a closed peer never raises a signal.
zor::Result<std::size_t> Send(SocketHandle socket, const void* data, std::size_t size);

// What the socket takes at once without waiting: 0 when its buffer is full.
zor::Result<std::size_t> SendNow(SocketHandle socket, const void* data, std::size_t size);

// Ends both directions, which wakes a thread blocked on the socket; the handle stays valid.
void ShutdownSocket(SocketHandle socket);

void CloseSocket(SocketHandle socket);

}  // namespace platform
