#pragma once
// Bytes as text in hexadecimal, written once for the traffic lines, the console and the ids.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zor {

// Two digits per byte, `separator` between bytes: Hex({0x1A, 0x06}) is "1A 06". Lower-case digits
// when `lower`.
std::string Hex(std::span<const std::uint8_t> bytes, std::string_view separator = " ",
                bool lower = false);

}  // namespace zor
