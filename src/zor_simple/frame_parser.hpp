#pragma once
// Finds frames in a byte stream, one byte at a time and without look-ahead. Outside a frame every
// byte but the start byte is dropped; inside one every byte is data (there is no escaping). The
// length field is checked as soon as it is known, so a frame never grows past kMaxFrame bytes.

#include <cstdint>
#include <span>

#include "zor_simple/binary.hpp"

namespace zor_simple {

class FrameParser {
 public:
  enum class Step {
    Pending,   // more bytes needed (or the byte was dropped)
    Complete,  // Frame() holds a whole frame until the next Push
    TooLong,   // the length field announced more than kMaxFrame bytes; back to hunting
    TooShort,  // the length field was below 3, a frame that could never end; back to hunting
  };

  FrameParser();

  Step Push(std::uint8_t byte);

  // The frame just completed.
  std::span<const std::uint8_t> Frame() const { return buff_; }
  // The bytes of a frame still being collected; empty between frames.
  std::span<const std::uint8_t> Unfinished() const;

 private:
  Bytes buff_;
  std::size_t want_ = 0;  // bytes of the frame being collected, once the length field is known
  bool complete_ = false;
};

}  // namespace zor_simple
