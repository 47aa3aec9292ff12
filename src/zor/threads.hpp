#pragma once
// Threads that must be joined before their owner goes: each task runs on a thread of its own, a
// finished thread is joined by the next Go or Wait, and Wait (and the destructor) returns only when
// every task has returned and dropped what it captured. One owner per group of tasks, instead of a
// hand-written reaping scheme in every unit.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zor {

class Threads {
 public:
  Threads() = default;
  ~Threads() { Wait(); }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

  // Starts `task` on a thread of its own.
  void Go(std::function<void()> task);

  // Counts the caller's own work as a task until Release, so that Wait also waits for it.
  void Hold();
  void Release();

  // Returns when no task runs and nothing is held, with every finished thread joined. Not from one
  // of the group's own tasks: it would wait for itself.
  void Wait();

  // Tasks started and not yet returned, and holds not yet released.
  std::size_t Running() const;

 private:
  // Joins the threads whose tasks have returned.
  void reap();

  mutable std::mutex mu_;  // guards the fields below; never held while joining
  std::condition_variable idle_;
  std::map<std::uint64_t, std::thread> running_;
  std::vector<std::thread> finished_;
  std::uint64_t nextId_ = 0;
  int held_ = 0;
};

}  // namespace zor
