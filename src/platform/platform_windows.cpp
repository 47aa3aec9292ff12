#include <windows.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "platform/platform.hpp"
#include "platform/windows_text.hpp"

namespace platform {

bool EnableConsoleColours() {
  // Fails when the output is redirected: then no escape sequences are written at all.
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) return false;
  ::SetConsoleOutputCP(CP_UTF8);
  return ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

zor::Result<std::string> ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return win::LastError("executable path", "");
    if (n < path.size()) {
      path.resize(n);
      return win::Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

zor::Result<BrowserOpen> OpenBrowser(const std::string& url) {
  // The system's own opener for addresses, as the shell uses it.
  std::wstring system(MAX_PATH, L'\0');
  const UINT n = ::GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  if (n == 0 || n >= system.size()) return win::LastError("system folder", "");
  system.resize(n);
  const std::wstring program = system + L"\\rundll32.exe";
  std::wstring command = L"\"" + program + L"\" url.dll,FileProtocolHandler " + win::Widen(url);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return BrowserOpen::NoOpener;
    return zor::Errorf("rundll32: %s", win::ErrorText(code).c_str());
  }
  // Not waited for; Windows leaves nothing behind when it ends.
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return BrowserOpen::Started;
}

namespace {

HANDLE stopEvent = nullptr;  // set by the console handler, waited for by the watcher

BOOL WINAPI OnConsoleEvent(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ::SetEvent(stopEvent);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process as soon as this returns: give the program the few seconds it
      // is allowed to stop and write its "exit" line; it exits from its own thread meanwhile.
      ::SetEvent(stopEvent);
      ::Sleep(10000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void WatchStopSignals(std::function<void()> onStop) {
  stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stopEvent == nullptr) return;
  std::thread([onStop = std::move(onStop)] {
    ::WaitForSingleObject(stopEvent, INFINITE);
    onStop();
  }).detach();
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  ::localtime_s(&local, &t);
  return local;
}

std::tm UtcCalendar(std::time_t t) {
  std::tm utc{};
  ::gmtime_s(&utc, &t);
  return utc;
}

std::time_t UtcTime(std::tm tm) {
  return ::_mkgmtime(&tm);
}

void QuickExit(int status) {
  // Output the program wrote with ::write is already with the system; nothing else needs flushing.
  ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
