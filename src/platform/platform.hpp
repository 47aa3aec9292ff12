#pragma once
// What differs between operating systems, behind one small seam per need. This build fills them
// for POSIX systems; a Windows build supplies its own platform file.

#include <ctime>
#include <functional>
#include <string>

#include "zor/error.hpp"

namespace platform {

// Makes the console interpret ANSI colour sequences; false when it cannot show them (so that no
// escape sequences reach a redirected output).
bool EnableConsoleColours();

// Full path of the running executable.
zor::Result<std::string> ExecutablePath();

enum class BrowserOpen { Started, NoOpener };

// Starts the user's default browser on `url` without waiting for it. NoOpener when this system has
// no program for it (a server without a desktop); an error when the program exists but won't start.
zor::Result<BrowserOpen> OpenBrowser(const std::string& url);

// Calls `onStop` once, from a task of its own, when the process receives the interrupt (Ctrl+C) or
// the kill signal.
void WatchStopSignals(std::function<void()> onStop);

// The local calendar time of `t`; safe from any thread.
std::tm LocalTime(std::time_t t);

// The UTC calendar time of `t`; safe from any thread.
std::tm UtcCalendar(std::time_t t);

// The time of the calendar time `tm` taken as UTC (the inverse of gmtime).
std::time_t UtcTime(std::tm tm);

// Ends the process with `status` at once: no static object is destroyed under tasks still running.
[[noreturn]] void QuickExit(int status);

}  // namespace platform
