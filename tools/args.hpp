#pragma once
// Command-line numbers for the tools: the whole argument must be a decimal number in range, so
// that a mistyped one is refused with the usage instead of aborting or meaning something else.

#include <charconv>
#include <optional>
#include <string_view>

namespace tools {

template <typename T>
std::optional<T> Number(std::string_view text, T lo, T hi) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi)
    return std::nullopt;
  return value;
}

}  // namespace tools
