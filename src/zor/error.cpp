/*
 * Builds an Error whose text is printf-style arguments formatted by VFormat.
 */
#include "zor/error.hpp"

#include <cstdarg>

#include "zor/format.hpp"

namespace zor {

Error Errorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  return Error::New(std::move(text));
}

}  // namespace zor
