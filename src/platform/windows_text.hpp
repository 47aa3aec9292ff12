#pragma once
// Text conversions for the Windows platform files: the program works in UTF-8, Windows in UTF-16.

#include <windows.h>

#include <string>

#include "zor/error.hpp"

namespace platform::win {

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// The system's text for the error code `code` (GetLastError, WSAGetLastError).
std::string ErrorText(DWORD code);

// "OP PATH: the system's text" for the last error.
zor::Error LastError(const char* op, const std::string& path);

}  // namespace platform::win
