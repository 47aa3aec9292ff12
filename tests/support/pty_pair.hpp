#pragma once
// A pair of connected virtual serial ports made by socat: bytes written to one come out of the
// other. The pair exists from construction (the links are in place) until destruction.

#include <sys/types.h>

#include <string>

namespace testpty {

class PtyPair {
 public:
  PtyPair();  // throws when socat won't start or its links don't appear within seconds
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& A() const { return a_; }
  const std::string& B() const { return b_; }
  // Ends socat now: both ports die (their readers get an error).
  void Kill();

 private:
  std::string dir_, a_, b_;
  pid_t pid_ = -1;
};

}  // namespace testpty
