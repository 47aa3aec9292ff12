#pragma once
// A cancellation signal shared by its holders: Cancel fires it once, every holder can wait for it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zor {

class Context {
 public:
  static std::shared_ptr<Context> New() { return std::make_shared<Context>(); }

  void Cancel() {
    {
      std::lock_guard lock(mu_);
      cancelled_ = true;
    }
    cv_.notify_all();
  }

  bool Cancelled() const {
    std::lock_guard lock(mu_);
    return cancelled_;
  }

  void Wait() const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return cancelled_; });
  }

  // True when cancelled within `timeout`.
  template <typename Rep, typename Period>
  bool WaitFor(std::chrono::duration<Rep, Period> timeout) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [this] { return cancelled_; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool cancelled_ = false;
};

}  // namespace zor
