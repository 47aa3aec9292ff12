/*
 * Checks Threads. Go starts each task on its own thread, and Running counts live tasks plus holds.
 * Wait blocks until that count is zero, by which time every task's captures are gone, and the
 * destructor also waits for its tasks.
 */
#include "zor/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace {

using namespace std::chrono_literals;

TEST(Threads, WaitReturnsAfterEveryTaskReturnedAndDroppedItsCaptures) {
  auto captured = std::make_shared<int>(0);
  std::atomic<int> ran{0};
  zor::Threads threads;
  for (int i = 0; i < 50; ++i)
    threads.Go([captured, &ran] {
      std::this_thread::sleep_for(1ms);
      ++ran;
    });
  threads.Wait();
  EXPECT_EQ(ran, 50);
  // A use_count of 1 means every task's copy of captured was destroyed before Wait returned.
  EXPECT_EQ(captured.use_count(), 1);
  EXPECT_EQ(threads.Running(), 0u);
}

TEST(Threads, TasksRunSideBySide) {
  // Each task waits for the other: on one thread they would never finish.
  std::promise<void> first, second;
  // Shared futures can be copied into both tasks by value.
  auto a = first.get_future().share(), b = second.get_future().share();
  zor::Threads threads;
  threads.Go([&, b] {
    first.set_value();
    b.wait();
  });
  threads.Go([&, a] {
    a.wait();
    second.set_value();
  });
  threads.Wait();
  EXPECT_EQ(threads.Running(), 0u);
}

TEST(Threads, AHoldKeepsWaitWaitingUntilReleased) {
  zor::Threads threads;
  threads.Hold();
  EXPECT_EQ(threads.Running(), 1u);
  auto waited = std::async(std::launch::async, [&] { threads.Wait(); });
  // The hold alone keeps Wait blocked for the 100 ms.
  EXPECT_EQ(waited.wait_for(100ms), std::future_status::timeout);
  threads.Release();
  EXPECT_EQ(waited.wait_for(5s), std::future_status::ready);
}

TEST(Threads, TheOwnerGoesOnlyAfterItsTasks) {
  std::atomic<bool> done{false};
  {
    zor::Threads threads;
    threads.Go([&] {
      std::this_thread::sleep_for(50ms);
      done = true;
    });
  }
  // Leaving the block destroyed threads, which had to wait for the 50 ms task first.
  EXPECT_TRUE(done);
}

TEST(Threads, ATaskMayStartAnother) {
  std::atomic<int> ran{0};
  zor::Threads threads;
  threads.Go([&] {
    ++ran;
    // Go is called from inside a running task.
    threads.Go([&] { ++ran; });
  });
  // The second task is counted before the first returns, so one Wait covers both.
  threads.Wait();
  EXPECT_EQ(ran, 2);
}

}  // namespace
