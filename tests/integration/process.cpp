/*
 * Starts a child process with fork and execv in a given directory, sends it signals, waits for it
 * with a time limit and reads back what it printed. The child's standard output and error go to
 * stdout.txt and stderr.txt in that directory, so Stdout, Stderr and WaitForOutput read those
 * files while the child runs. pid_ ties the calls together: Wait sets it to -1 once the child is
 * reaped, and the destructor kills and reaps only a child still recorded there.
 */
#include "integration/process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testproc {

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::string& workdir)
    : workdir_(workdir) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The files below are opened by relative name, so this chdir puts them in workdir; status 127
    // reports that it failed, as it does when execv itself fails.
    if (::chdir(workdir.c_str()) != 0) ::_exit(127);
    int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // The test runner may block signals; the child starts with the default set.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> argv;
    std::string prog = program;
    argv.push_back(prog.data());
    // execv wants non-const char pointers, so the program and arguments are copied into local
    // strings whose buffers live until the exec; the program path also serves as argv[0].
    std::vector<std::string> copies = args;
    for (auto& a : copies)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(prog.c_str(), argv.data());
    ::_exit(127);
  }
}

Process::~Process() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void Process::Signal(int sig) {
  ::kill(pid_, sig);
}

int Process::Wait(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A child ended by a signal reports 128 plus its number, e.g. 137 for SIGKILL (9).
      return 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // On a time-out pid_ is kept, so the destructor still kills and reaps the child.
  return -1;
}

std::string Process::Stdout() const {
  return ReadFile(workdir_ + "/stdout.txt");
}
std::string Process::Stderr() const {
  return ReadFile(workdir_ + "/stderr.txt");
}

bool Process::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // The whole file is read again on each 10 ms poll.
    if (Stdout().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters in place.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vetra-test-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

}  // namespace testproc
