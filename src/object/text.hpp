#pragma once
// Default text forms of values, for String() and logs.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace object {

// The parts joined. Appending only: GCC 12 at -O2 reports false overlaps in chains of operator+.
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

// "[1 2 3]": the bytes in decimal.
inline std::string BytesText(std::span<const std::uint8_t> b) {
  std::string s = "[";
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) s += ' ';
    s += std::to_string(b[i]);
  }
  return s + "]";
}

}  // namespace object
