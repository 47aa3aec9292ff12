#pragma once
// The fixed-width integers of the frame header, little-endian. The payloads' records have their
// own codec (object/wire.hpp), which states the byte order at every field.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zor_simple {

using Bytes = std::vector<std::uint8_t>;

template <typename T>
concept Unsigned = std::unsigned_integral<T> && !std::same_as<T, bool>;

// Writes `i` little-endian into the first bytes of `b`; returns its width, or 0 (and writes
// nothing) when `b` is too short.
template <Unsigned T>
constexpr std::size_t putUint(std::span<std::uint8_t> b, T i) {
  if (b.size() < sizeof(T)) return 0;
  for (std::size_t k = 0; k < sizeof(T); ++k)
    b[k] = static_cast<std::uint8_t>(i >> (8 * k));
  return sizeof(T);
}

// Reads a little-endian value of `i`'s width from the first bytes of `b` into `i`; returns the
// width, or 0 (leaving `i` alone) when `b` is too short.
template <Unsigned T>
constexpr std::size_t getUint(std::span<const std::uint8_t> b, T& i) {
  if (b.size() < sizeof(T)) return 0;
  T v = 0;
  for (std::size_t k = 0; k < sizeof(T); ++k)
    v = static_cast<T>(v | static_cast<T>(b[k]) << (8 * k));
  i = v;
  return sizeof(T);
}

}  // namespace zor_simple
