/*
 * Formats printf-style arguments into an exactly sized string in two passes.
 */
#include "zor/format.hpp"

#include <cstdio>

namespace zor {

std::string VFormat(const char* format, va_list args) {
  va_list again;
  // Measuring consumes args, so the writing pass needs a copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace zor
