#pragma once
// A byte stream to a device or a peer: TCP connection or serial port. Close may be called from any
// thread while another thread is blocked in Read: that Read returns ErrEof, and the descriptor is
// released only after.

#include <cstddef>
#include <cstdint>
#include <span>

#include "zor/error.hpp"

namespace io {

// The stream ended: closed locally or by the peer.
inline const zor::Error ErrEof = zor::Error::New("EOF");

class Stream {
 public:
  virtual ~Stream() = default;
  // Blocks until at least one byte arrived (returns how many were stored), or the stream ended
  // (ErrEof) or failed (the transport's error).
  virtual zor::Result<std::size_t> Read(std::span<std::uint8_t> buffer) = 0;
  // Writes all of `data` in one piece or reports why not.
  virtual zor::Error Write(std::span<const std::uint8_t> data) = 0;
  virtual void Close() = 0;
};

}  // namespace io
