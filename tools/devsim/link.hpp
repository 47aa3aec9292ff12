#pragma once
// Serves one byte stream (a TCP connection or a pty): finds request frames with the protocol's
// frame parser, lets the device answer them, and writes the answers with the faults applied.

#include <atomic>
#include <string>

#include "devsim/device.hpp"
#include "devsim/faults.hpp"

namespace devsim {

struct LinkShared {
  Device& device;
  Faults& faults;
  std::atomic<long> answers{0};  // answers due so far, counted for drop and corrupt
};

// Runs until the stream ends or `wakeFd` becomes readable (the simulator is stopping). `fd` is
// non-blocking. `name` tags log lines.
void ServeLink(int fd, int wakeFd, LinkShared& shared, const std::string& name);

}  // namespace devsim
