#pragma once
// Small helpers for tests that look at frames: hexadecimal texts and sealing a frame with its FCS.

#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "zor/hex.hpp"
#include "zor_simple/binary.hpp"
#include "zor_simple/fcs16.hpp"

namespace testframes {

// "1A 06 00": upper-case, blank-separated.
using zor::Hex;

inline zor_simple::Bytes FromHex(const std::string& hex) {
  zor_simple::Bytes out;
  std::istringstream in(hex);
  std::string byte;
  while (in >> byte)
    out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// `body` (start byte up to the FCS) followed by its FCS.
inline zor_simple::Bytes Seal(zor_simple::Bytes body) {
  auto fcs = static_cast<std::uint16_t>(
      ~zor_simple::pppfcs16(zor_simple::kFcsInit, std::span(body).subspan(1)));
  body.push_back(static_cast<std::uint8_t>(fcs));
  body.push_back(static_cast<std::uint8_t>(fcs >> 8));
  return body;
}

}  // namespace testframes
