#pragma once
// printf-style formatting into a string of the exact length.

#include <cstdarg>
#include <string>

namespace zor {

std::string VFormat(const char* format, va_list args);

}  // namespace zor
