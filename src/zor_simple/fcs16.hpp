#pragma once
// The frame check sequence: FCS-16 of RFC 1662 (PPP in HDLC-like framing), the CRC catalogued as
// CRC-16/X-25. The sender runs it from kFcsInit over the covered bytes and sends the complement
// low byte first; running it over the covered bytes and the two FCS bytes then gives kFcsGood.

#include <array>
#include <cstdint>
#include <span>

namespace zor_simple {

inline constexpr std::uint16_t kFcsInit = 0xFFFF;
inline constexpr std::uint16_t kFcsGood = 0xF0B8;

// RFC 1662's table for the reflected polynomial 0x8408 (x^16 + x^12 + x^5 + 1).
extern const std::array<std::uint16_t, 256> fcstab;

// Runs the FCS over `p`, starting from `fcs16`, and returns the new running value.
std::uint16_t pppfcs16(std::uint16_t fcs16, std::span<const std::uint8_t> p);

}  // namespace zor_simple
