/*
 * Formats time-stamped lines and writes each one whole to the logger's current writer, under the
 * logger's mutex.
 */
#include "applog/line_logger.hpp"

#include <ctime>

#include "platform/platform.hpp"

namespace applog {

std::string FormatLine(std::chrono::system_clock::time_point when, std::string_view prefix,
                       std::string_view message) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  const std::tm local = platform::LocalTime(t);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line;
  // The stamp is 20 characters, plus one for the newline that may be added.
  line.reserve(20 + prefix.size() + message.size() + 1);
  line.append(stamp).append(prefix).append(message);
  if (line.back() != '\n') line.push_back('\n');
  return line;
}

zor::Error LineLogger::Output(std::string_view message) {
  // The time is taken before the lock, so a line's stamp is the time of the call, not the time the
  // line got its turn.
  auto now = std::chrono::system_clock::now();
  std::lock_guard lock(mu_);
  return out_->Write(FormatLine(now, prefix_, message));
}

void LineLogger::SetPrefix(std::string prefix) {
  std::lock_guard lock(mu_);
  prefix_ = std::move(prefix);
}

void LineLogger::SetOutput(std::shared_ptr<Writer> out) {
  std::lock_guard lock(mu_);
  out_ = std::move(out);
}

}  // namespace applog
