#include "zor/threads.hpp"

#include <utility>

namespace zor {

void Threads::Go(std::function<void()> task) {
  reap();
  std::lock_guard lock(mu_);
  const std::uint64_t id = nextId_++;
  // The thread finds its own entry under the lock, which is held until the entry exists.
  std::thread t([this, id, task = std::move(task)]() mutable {
    task();
    task = nullptr;  // captures may refer to the owner: dropped before the owner may go
    // Notified under the lock: once Wait can return, this thread no longer touches *this.
    std::lock_guard done(mu_);
    auto it = running_.find(id);
    finished_.push_back(std::move(it->second));
    running_.erase(it);
    idle_.notify_all();
  });
  running_.emplace(id, std::move(t));
}

void Threads::Hold() {
  std::lock_guard lock(mu_);
  ++held_;
}

void Threads::Release() {
  std::lock_guard lock(mu_);
  if (--held_ == 0) idle_.notify_all();
}

void Threads::Wait() {
  {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return running_.empty() && held_ == 0; });
  }
  reap();
}

std::size_t Threads::Running() const {
  std::lock_guard lock(mu_);
  return running_.size() + static_cast<std::size_t>(held_);
}

void Threads::reap() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mu_);
    done.swap(finished_);
  }
  // A finished thread has only its return left to do after it let go of the lock.
  for (auto& t : done)
    t.join();
}

}  // namespace zor
