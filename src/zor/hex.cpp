/*
 * Writes each byte as two hexadecimal digits, with the separator between bytes only.
 */
#include "zor/hex.hpp"

namespace zor {

std::string Hex(std::span<const std::uint8_t> bytes, std::string_view separator, bool lower) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * (2 + separator.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += separator;
    // High nibble first: byte 0x1A gives '1', then 'A' from its low four bits.
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

}  // namespace zor
