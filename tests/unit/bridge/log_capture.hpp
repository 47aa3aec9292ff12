/*
 * LogCapture sends the application's console log into an in-memory recorder for its own lifetime
 * and switches console output back to stdout when destroyed. Lines splits the recorded text at
 * newlines and drops each line's time stamp; WaitFor polls Lines until an exact line appears, for
 * log lines written by other threads.
 */
#pragma once
// Captures the console log for one test: the bridge reports through it.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "applog/applog.hpp"

namespace bridgetest {

class LogCapture {
 public:
  LogCapture() { applog::InitCon("", {rec_}); }
  ~LogCapture() { applog::InitCon("", {applog::Stdout()}); }

  // The lines so far, without their time stamps.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::string text = rec_->Text();
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t nl = text.find('\n', at);
      if (nl == std::string::npos) nl = text.size();
      std::string line = text.substr(at, nl - at);
      // Lines of 20 characters or fewer are kept whole; a final newline adds no empty line,
      // because the loop ends once the position reaches the end.
      out.push_back(line.size() >= 20 ? line.substr(20) : line);  // "YYYY/MM/DD hh:mm:ss "
      at = nl + 1;
    }
    return out;
  }

  // Waits until `line` has been logged.
  bool WaitFor(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (const auto& l : Lines())
        if (l == line) return true;
      // Polls every 5 ms and returns false once the limit passes without a match.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  class Recorder : public applog::Writer {
   public:
    zor::Error Write(std::string_view bytes) override {
      // The lock is needed because bridge threads write while the test thread reads the text.
      std::lock_guard lock(mu_);
      text_ += bytes;
      return {};
    }
    std::string Text() {
      std::lock_guard lock(mu_);
      return text_;
    }

   private:
    std::mutex mu_;
    std::string text_;
  };
  std::shared_ptr<Recorder> rec_ = std::make_shared<Recorder>();
};

}  // namespace bridgetest
