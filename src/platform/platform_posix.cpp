#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/platform.hpp"

extern char** environ;

namespace platform {

bool EnableConsoleColours() {
  return ::isatty(STDOUT_FILENO) == 1;
}

zor::Result<std::string> ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return zor::Errorf("executable path: %s", std::strerror(errno));
  return std::string(buf, static_cast<size_t>(n));
}

zor::Result<BrowserOpen> OpenBrowser(const std::string& url) {
#ifdef __APPLE__
  const char* opener = "open";
#else
  const char* opener = "xdg-open";
#endif
  std::string program = opener;
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ);
  if (rc == ENOENT) return BrowserOpen::NoOpener;
  if (rc != 0) return zor::Errorf("%s: %s", opener, std::strerror(rc));
  // The opener is not waited for, but it is reaped when it ends so that it leaves no zombie.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return BrowserOpen::Started;
}

namespace {
int stopPipe = -1;  // write end; the handler may only make async-signal-safe calls

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(stopPipe, &byte, 1);
}
}  // namespace

void WatchStopSignals(std::function<void()> onStop) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  stopPipe = fds[1];
  // A handler rather than blocked signals and sigwait: whichever thread the signal lands on
  // (including threads a runtime started before main), it only wakes the watcher.
  std::thread([readEnd = fds[0], onStop = std::move(onStop)] {
    char byte = 0;
    while (::read(readEnd, &byte, 1) < 0 && errno == EINTR) {
    }
    onStop();
  }).detach();
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return local;
}

std::tm UtcCalendar(std::time_t t) {
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  return utc;
}

std::time_t UtcTime(std::tm tm) {
  return ::timegm(&tm);
}

void QuickExit(int status) {
  std::quick_exit(status);
}

}  // namespace platform
