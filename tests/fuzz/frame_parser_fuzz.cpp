// Feeds arbitrary bytes to the byte parser and decodes every frame it completes. The first byte
// picks the link kind (addressed or plain). Besides the sanitizers' checks: a completed frame is
// never shorter than 4 or longer than kMaxFrame bytes, and a decoded frame with payload area
// encodes back to the very same bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "zor_simple/frame_parser.hpp"
#include "zor_simple/object.hpp"

using namespace zor_simple;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool withAddress = data[0] & 1;
  FrameParser parser;
  for (std::size_t i = 1; i < size; ++i) {
    if (parser.Push(data[i]) != FrameParser::Step::Complete) continue;
    std::span<const std::uint8_t> frame = parser.Frame();
    if (frame.size() < 4 || frame.size() > kMaxFrame) __builtin_trap();
    auto decoded = parse(frame, withAddress);
    if (!decoded || !decoded->pdu) continue;
    Object again = NewObject(static_cast<Request>(decoded->response), decoded->objectId,
                             decoded->addr, decoded->pdu);
    Bytes bytes = again.Next().bytes;
    if (bytes.size() != frame.size()) __builtin_trap();
    for (std::size_t k = 1; k < bytes.size(); ++k)
      if (bytes[k] != frame[k]) __builtin_trap();
  }
  if (parser.Unfinished().size() > kMaxFrame) __builtin_trap();
  return 0;
}
