#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace platform
