/*
 * Reads port names from the SERIALCOMM device map in the registry, skips values it cannot read or
 * that are not strings, and sorts the names.
 */
#include <windows.h>

#include "io/serial_ports.hpp"
#include "platform/windows_text.hpp"

namespace io {

// Every port driver enters its ports here, the name (COM3) as the value's data.
zor::Result<std::vector<std::string>> ListSerialPorts() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  const LONG opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                                      KEY_QUERY_VALUE, &key);
  if (opened == ERROR_FILE_NOT_FOUND) return names;  // a machine without serial ports
  if (opened != ERROR_SUCCESS) {
    return zor::Errorf("serial ports cannot be listed: %s",
                       platform::win::ErrorText(static_cast<DWORD>(opened)).c_str());
  }
  for (DWORD i = 0;; ++i) {
    wchar_t value[256];
    DWORD valueSize = 256;
    wchar_t data[256];
    // dataSize is counted in bytes while valueSize counts characters, as RegEnumValueW expects.
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    const LONG rc = ::RegEnumValueW(key, i, value, &valueSize, nullptr, &type,
                                    reinterpret_cast<BYTE*>(data), &dataSize);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    // A value that fails to read, for instance one too long for the buffers, is skipped rather
    // than ending the loop.
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    // The data may be stored with or without its terminating null, so the length comes from
    // dataSize and trailing nulls are stripped.
    std::wstring name(data, dataSize / sizeof(wchar_t));
    while (!name.empty() && name.back() == L'\0')
      name.pop_back();
    if (!name.empty()) names.push_back(platform::win::Narrow(name));
  }
  ::RegCloseKey(key);
  SortPortNames(names);
  return names;
}

}  // namespace io
