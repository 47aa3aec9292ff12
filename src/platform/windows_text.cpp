/*
 * Converts between the program's UTF-8 and Windows' UTF-16 text, and turns Windows error codes
 * into that text. Each conversion calls the API twice: first with a null buffer to get the length,
 * then to fill a string of that size. ErrorText builds on Narrow, and LastError builds on
 * ErrorText.
 */
#include "platform/windows_text.hpp"

namespace platform::win {

std::wstring Widen(const std::string& text) {
  // Empty input returns at once, because the API treats a zero input length as a failure.
  if (text.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                        nullptr, nullptr);
  return narrow;
}

std::string ErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A code with no system text still yields a message: "error " followed by the decimal code.
  if (n == 0 || buffer == nullptr) return "error " + std::to_string(code);
  std::wstring text(buffer, n);
  ::LocalFree(buffer);
  // System messages end in a period and CR LF; removing them lets the text sit at the end of "op
  // path: text".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.'))
    text.pop_back();
  return Narrow(text);
}

zor::Error LastError(const char* op, const std::string& path) {
  // Read before anything else can change the thread's last error.
  const DWORD code = ::GetLastError();
  return zor::Errorf("%s %s: %s", op, path.c_str(), ErrorText(code).c_str());
}

}  // namespace platform::win
