#pragma once
// A line logger: every line is "YYYY/MM/DD hh:mm:ss " + prefix + message, in local time, with a
// newline added when the message lacks one.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "applog/writer.hpp"

namespace applog {

class LineLogger {
 public:
  explicit LineLogger(std::shared_ptr<Writer> out) : out_(std::move(out)) {}

  // Writes one whole line; lines from different threads never interleave.
  zor::Error Output(std::string_view message);

  void SetPrefix(std::string prefix);
  void SetOutput(std::shared_ptr<Writer> out);

 private:
  std::mutex mu_;  // orders whole lines, so every writer receives them in the same order
  std::string prefix_;
  std::shared_ptr<Writer> out_;
};

// The line as LineLogger writes it, for the given time point.
std::string FormatLine(std::chrono::system_clock::time_point when, std::string_view prefix,
                       std::string_view message);

}  // namespace applog
