#pragma once
// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320, as zlib computes it): the checksum a
// firmware image's header carries for its body.

#include <cstdint>
#include <span>

namespace devsim {

inline std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace devsim
