#pragma once
// Background tasks that can be waited for: each runs on a thread of its own and is counted until
// it has returned and dropped what it captured.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace bridge {

class Tasks {
 public:
  void Go(std::function<void()> task) {
    Hold();
    std::thread([this, task = std::move(task)]() mutable {
      task();
      task = nullptr;  // captures may refer to the owner: drop them before the owner may go
      Release();
    }).detach();
  }

  // Counts the caller's own work as a task until Release.
  void Hold() {
    std::lock_guard lock(mu_);
    ++running_;
  }

  void Release() {
    // Notified under the lock: once Wait can return, this thread no longer touches *this.
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  }

  // Returns when no task is running.
  void Wait() {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace bridge
