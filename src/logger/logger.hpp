#pragma once
// The traffic logger of a device link: every frame sent and received and every protocol error.

#include <cstdint>
#include <span>

#include "zor/error.hpp"

namespace logger {

class Logger {
 public:
  virtual ~Logger() = default;
  // A protocol or transport error occurred.
  virtual void Error(const zor::Error& err) = 0;
  // Bytes were received: a complete frame, or the unfinished rest of one when the stream ended.
  virtual void Rx(std::span<const std::uint8_t> b) = 0;
  // Bytes were sent: one complete frame.
  virtual void Tx(std::span<const std::uint8_t> b) = 0;
};

}  // namespace logger
