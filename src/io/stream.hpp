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

// What a stream can hand its received bytes to on its own thread, instead of being read: the
// consumer needs no reading thread of its own, and the bytes no hand-off between two threads.
class Receiver {
 public:
  virtual ~Receiver() = default;
  // Bytes arrived, in the order the stream received them.
  virtual void Received(std::span<const std::uint8_t> bytes) = 0;
  // The stream ended with `err` (what Read would have returned); the last call, made once.
  virtual void Ended(const zor::Error& err) = 0;
};

class Stream {
 public:
  virtual ~Stream() = default;
  // Blocks until at least one byte arrived (returns how many were stored), or the stream ended
  // (ErrEof) or failed (the transport's error).
  virtual zor::Result<std::size_t> Read(std::span<std::uint8_t> buffer) = 0;
  // Writes all of `data` in one piece or reports why not.
  virtual zor::Error Write(std::span<const std::uint8_t> data) = 0;
  virtual void Close() = 0;
  // Hands everything received from now on to `r`, then the end, instead of being read; false when
  // the stream cannot, and the caller reads it. Before any Read. Once Close has returned, `r` is
  // not called again.
  virtual bool Deliver(Receiver& r) {
    (void)r;
    return false;
  }
};

}  // namespace io
