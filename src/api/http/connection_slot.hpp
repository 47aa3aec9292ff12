#pragma once
// How the server stops one connection from outside: whoever currently owns the socket registers a
// closer, and clears it before the socket is released, so a stop never touches a reused descriptor.

#include <functional>
#include <mutex>

namespace api {

class ConnectionSlot {
 public:
  // Replaces the closer; an empty one means nothing to close. Runs it at once when already stopped.
  void Set(std::function<void()> closer) {
    std::lock_guard lock(mu_);
    closer_ = std::move(closer);
    if (stopped_ && closer_) closer_();
  }

  void Stop() {
    std::lock_guard lock(mu_);  // held while closing, so Set(nullptr) waits for a running closer
    stopped_ = true;
    if (closer_) closer_();
  }

  bool Stopped() const {
    std::lock_guard lock(mu_);
    return stopped_;
  }

 private:
  mutable std::mutex mu_;
  std::function<void()> closer_;
  bool stopped_ = false;
};

}  // namespace api
