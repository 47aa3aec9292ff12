/*
 * Turns an Answer into a complete frame: start byte, a two-byte little-endian length, response and
 * id, then for a payload area the cf and fn counters and the payload, and finally the FCS.
 */
#include "devsim/frames.hpp"

#include "zor_simple/fcs16.hpp"

namespace devsim {

Bytes Encode(const Answer& a) {
  Bytes f{0x1A, 0, 0, a.response, a.id};
  if (a.payloadArea) {
    f.push_back(static_cast<std::uint8_t>(a.cf));
    f.push_back(static_cast<std::uint8_t>(a.cf >> 8));
    f.push_back(static_cast<std::uint8_t>(a.fn));
    f.push_back(static_cast<std::uint8_t>(a.fn >> 8));
    f.insert(f.end(), a.payload.begin(), a.payload.end());
  }
  // The length covers everything after the start byte, FCS included. A short answer has 5 bytes
  // here, so n is 7 and the length field is 6.
  const std::size_t n = f.size() + 2;  // with the FCS
  f[1] = static_cast<std::uint8_t>(n - 1);
  f[2] = static_cast<std::uint8_t>((n - 1) >> 8);
  // The FCS skips the start byte, is complemented, and goes out low byte first.
  std::uint16_t fcs = static_cast<std::uint16_t>(
      ~zor_simple::pppfcs16(zor_simple::kFcsInit, std::span<const std::uint8_t>(f).subspan(1)));
  f.push_back(static_cast<std::uint8_t>(fcs));
  f.push_back(static_cast<std::uint8_t>(fcs >> 8));
  return f;
}

}  // namespace devsim
