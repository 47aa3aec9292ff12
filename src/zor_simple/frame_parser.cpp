/*
 * Collects frames one byte at a time. It waits for the start byte, reads the little-endian length
 * field after it, rejects lengths that are too long or too short, then gathers bytes until the
 * announced size is reached.
 */
#include "zor_simple/frame_parser.hpp"

#include "zor_simple/object.hpp"

namespace zor_simple {

namespace {
constexpr std::size_t kHeader = 3;  // start byte and length field
}  // namespace

FrameParser::FrameParser() {
  buff_.reserve(kMaxFrame);
}

std::span<const std::uint8_t> FrameParser::Unfinished() const {
  if (complete_) return {};
  return buff_;
}

FrameParser::Step FrameParser::Push(std::uint8_t byte) {
  // A completed frame stays readable through Frame() until the next byte arrives, which starts a
  // fresh one.
  if (complete_) {
    buff_.clear();
    complete_ = false;
  }
  if (buff_.empty() && byte != kStartByte) return Step::Pending;
  buff_.push_back(byte);
  if (buff_.size() < kHeader) return Step::Pending;
  if (buff_.size() == kHeader) {
    Length l = 0;
    getUint(std::span<const std::uint8_t>(buff_).subspan(1), l);
    // The length field counts every byte after the start byte, so a field of 10 means an 11-byte
    // frame.
    want_ = std::size_t{l} + 1;  // no 16-bit wrap-around
    if (want_ > kMaxFrame) {
      buff_.clear();
      return Step::TooLong;
    }
    if (want_ <= kHeader) {
      buff_.clear();
      return Step::TooShort;
    }
    return Step::Pending;
  }
  if (buff_.size() < want_) return Step::Pending;
  complete_ = true;
  return Step::Complete;
}

}  // namespace zor_simple
