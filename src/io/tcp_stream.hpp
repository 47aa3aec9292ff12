#pragma once
// A TCP connection as an io::Stream.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "io/stream.hpp"
#include "platform/socket.hpp"
#include "zor/error.hpp"

namespace io {

class TcpStream;

// Connects to `address`, "host:port" ("[v6 address]:port" for IPv6 literals), trying every
// address the name resolves to in turn.
zor::Result<std::shared_ptr<TcpStream>> DialTcp(const std::string& address);

// One reading thread at a time; writes from several threads reach the peer whole, one after
// another. Close from any thread shuts the socket down, which wakes a blocked Read with ErrEof;
// the descriptor itself is released by the destructor, when no thread can still be using it.
class TcpStream final : public Stream {
 public:
  // Takes over a connected stream socket (also one end of a socketpair).
  explicit TcpStream(platform::SocketHandle socket);
  ~TcpStream() override;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  zor::Result<std::size_t> Read(std::span<std::uint8_t> buffer) override;
  zor::Error Write(std::span<const std::uint8_t> data) override;
  // Writes what the socket takes at once without waiting and returns how much that was (0 when
  // its buffer is full). Not to be mixed with a Write running on another thread.
  zor::Result<std::size_t> WriteSome(std::span<const std::uint8_t> data);
  void Close() override;

 private:
  const platform::SocketHandle socket_;
  std::atomic<bool> closed_{false};
  std::mutex writeMu_;  // one Write at a time, so that frames never interleave
};

}  // namespace io
