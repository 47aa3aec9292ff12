/*
 * Starts socat to join two raw, echo-free pseudo-terminals that it links under a fresh temporary
 * directory, and the constructor returns only once both links exist. Kill sends SIGTERM, reaps the
 * child and sets pid_ to -1, so a later Kill, including the destructor's, does nothing. The
 * destructor then removes the directory together with the links in it.
 */
#include "support/pty_pair.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace testpty {

PtyPair::PtyPair() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ptypair.XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs the string's own writable buffer.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  a_ = dir_ + "/vA";
  b_ = dir_ + "/vB";

  std::vector<std::string> args = {"socat", "pty,raw,echo=0,link=" + a_,
                                   "pty,raw,echo=0,link=" + b_};
  // The argv pointers point into args, which must outlive the spawn; exec wants the list ended by
  // nullptr.
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // Test runners may block signals; socat must still die on SIGTERM.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without this flag the empty mask set above is ignored and socat inherits the caller's blocked
  // signals.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  // posix_spawnp searches PATH and reports failure as an errno value in rc, not as -1.
  int rc = ::posix_spawnp(&pid_, "socat", nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("socat won't start");

  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  struct stat st;
  // The links appear some time after socat starts, so both are polled every 5 ms for up to 5 s.
  while (::stat(a_.c_str(), &st) != 0 || ::stat(b_.c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > end) {
      Kill();
      throw std::runtime_error("socat made no pty pair");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PtyPair::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  // Marks the child as reaped so a second Kill neither signals nor waits again.
  pid_ = -1;
}

PtyPair::~PtyPair() {
  Kill();
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace testpty
