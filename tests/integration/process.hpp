#pragma once
// Runs a program as a child process in a directory of the test's choosing, with its standard
// output and error captured in files.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testproc {

class Process {
 public:
  // Starts `program` with `args` in `workdir`; output goes to workdir/stdout.txt and stderr.txt.
  Process(const std::string& program, const std::vector<std::string>& args,
          const std::string& workdir);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int sig);
  // Exit status, or -1 when the process did not end within `limit` (it is then killed).
  int Wait(std::chrono::milliseconds limit);
  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until the captured standard output contains `text`.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const;

 private:
  pid_t pid_ = -1;
  std::string workdir_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// A fresh empty directory under the system's temporary directory.
std::string MakeTempDir();

}  // namespace testproc
