/*
 * Checks the channel Chan<T>. A buffered channel keeps order and makes senders wait when it is
 * full, while an unbuffered one (capacity 0) hands each value straight to a receiver. After close,
 * buffered values still drain, and then every call reports Closed. As the tests show, send_for
 * takes its value by reference and leaves it with the caller unless it reports Ok. recv gives an
 * optional, while recv_for and try_recv give a status plus an optional value. Select and SelectFor
 * wait on two channels at once and report which one fired, with index 2 for a time-out.
 */
#include "zor/chan.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using zor::Chan;
using zor::ChanStatus;

// Capacity 2: sends 1 and 2 fill it, so the timed send of 3 gives up. Once recv frees a slot, 3
// fits, and the values leave as 1, 2, 3 before the empty channel times out.
TEST(Chan, BufferedKeepsOrderAndRefusesWhenFull) {
  Chan<int> c(2);
  ASSERT_TRUE(c.send(1));
  ASSERT_TRUE(c.send(2));
  int third = 3;
  EXPECT_EQ(c.send_for(third, 10ms), ChanStatus::Timeout);
  EXPECT_EQ(third, 3);
  EXPECT_EQ(c.recv(), 1);
  EXPECT_EQ(c.send_for(third, 10ms), ChanStatus::Ok);
  EXPECT_EQ(c.recv(), 2);
  EXPECT_EQ(c.recv(), 3);
  EXPECT_EQ(c.recv_for(5ms).status, ChanStatus::Timeout);
}

TEST(Chan, FullBufferBlocksSenderUntilReceived) {
  Chan<int> c(1);
  ASSERT_TRUE(c.send(1));
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    c.send(2);
    sent = true;
  });
  // The sleep gives the sender time to reach send(2); sent still being false shows it waits for
  // the slot that recv then frees.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent);
  EXPECT_EQ(c.recv(), 1);
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(c.recv(), 2);
}

TEST(Chan, UnbufferedSendWaitsForAReceiver) {
  // A unique_ptr can only be moved, so a lost or doubled hand-over would show up as a wrong
  // pointer state.
  Chan<std::unique_ptr<int>> c(0);
  auto value = std::make_unique<int>(7);
  // Nobody receives: the offer is withdrawn and the value stays with the sender.
  EXPECT_EQ(c.send_for(value, 10ms), ChanStatus::Timeout);
  ASSERT_TRUE(value);
  // With no sender waiting, try_recv on an open unbuffered channel reports Timeout rather than
  // Closed.
  EXPECT_EQ(c.try_recv().status, ChanStatus::Timeout);

  std::unique_ptr<int> got;
  // *c.recv() relies on the channel staying open, so that recv ends with a value.
  std::thread receiver([&] { got = *c.recv(); });
  EXPECT_EQ(c.send_for(value, 5s), ChanStatus::Ok);
  receiver.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 7);
  // On Ok the value was moved out, leaving the sender's pointer empty.
  EXPECT_FALSE(value);
}

TEST(Chan, UnbufferedSendReturnsOnlyAfterTheValueIsTaken) {
  Chan<int> c(0);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    c.send(5);
    sent = true;
  });
  // As with the full buffer, the pause shows an unbuffered send stays blocked until recv takes its
  // value.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent);
  EXPECT_EQ(c.recv(), 5);
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(Chan, CloseDrainsThenYieldsNothing) {
  for (std::size_t capacity : {0u, 3u}) {
    SCOPED_TRACE(capacity);
    Chan<int> c(capacity);
    if (capacity > 0) {
      c.send(1);
      c.send(2);
    }
    c.close();
    // A second close must be harmless.
    c.close();
    EXPECT_TRUE(c.closed());
    EXPECT_FALSE(c.send(9));
    int v = 9;
    // Closing refuses new values, so the timed send reports Closed.
    EXPECT_EQ(c.send_for(v, 1s), ChanStatus::Closed);
    if (capacity > 0) {
      EXPECT_EQ(c.recv(), 1);
      EXPECT_EQ(c.recv_for(1s).value, 2);
    }
    // Once drained, a closed channel gives nullopt and Closed status from every receive form.
    EXPECT_EQ(c.recv(), std::nullopt);
    EXPECT_EQ(c.recv_for(1s).status, ChanStatus::Closed);
    EXPECT_EQ(c.try_recv().status, ChanStatus::Closed);
  }
}

TEST(Chan, CloseWakesBlockedReceiversAndSenders) {
  struct Case {
    std::string name;
    std::size_t capacity;
    bool blockSender;
  };
  for (const Case& tc : std::vector<Case>{{"receiver, unbuffered", 0, false},
                                          {"receiver, buffered", 2, false},
                                          {"sender, unbuffered", 0, true},
                                          {"sender, full buffer", 1, true}}) {
    SCOPED_TRACE(tc.name);
    Chan<int> c(tc.capacity);
    // The full-buffer case first fills capacity 1 so that send(1) blocks; an unbuffered send
    // blocks because no receiver is present.
    if (tc.blockSender && tc.capacity > 0) c.send(0);
    std::atomic<bool> done{false};
    // outcome starts true, so only a false return from the woken call can make the final check
    // pass.
    bool outcome = true;
    std::thread blocked([&] {
      outcome = tc.blockSender ? c.send(1) : c.recv().has_value();
      done = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(done);
    c.close();
    blocked.join();
    EXPECT_FALSE(outcome);
  }
}

TEST(Chan, SelectTakesWhicheverIsReady) {
  Chan<int> a(1);
  Chan<std::string> b(1);

  b.send("x");
  auto s = zor::Select(a, b);
  EXPECT_EQ(s.index, 1u);
  EXPECT_EQ(s.second, "x");

  a.send(1);
  b.send("y");
  s = zor::Select(a, b);  // both ready: the first wins
  EXPECT_EQ(s.index, 0u);
  EXPECT_EQ(s.first, 1);

  // The previous Select took a's 1, so b still holds "y" and the first timed select returns index
  // 1. The second, with both channels empty, times out as index 2 with neither field set.
  s = zor::SelectFor(a, b, 10ms);
  EXPECT_EQ(s.index, 1u);
  s = zor::SelectFor(a, b, 10ms);
  EXPECT_EQ(s.index, 2u);
  EXPECT_FALSE(s.first);
  EXPECT_FALSE(s.second);

  a.close();
  // A closed empty channel counts as ready: Select picks it as index 0 with no value.
  s = zor::Select(a, b);
  EXPECT_EQ(s.index, 0u);
  EXPECT_FALSE(s.first);
}

TEST(Chan, SelectWakesOnALaterSendOrClose) {
  Chan<int> a(0);
  Chan<int> b(1);
  std::thread late([&] {
    std::this_thread::sleep_for(20ms);
    a.send(42);
    std::this_thread::sleep_for(20ms);
    b.close();
  });
  // The first Select blocks until the late send on unbuffered a. The second wakes on b's close and
  // reports index 1 with no value.
  auto s = zor::Select(a, b);
  EXPECT_EQ(s.index, 0u);
  EXPECT_EQ(s.first, 42);
  s = zor::Select(a, b);
  EXPECT_EQ(s.index, 1u);
  EXPECT_FALSE(s.second);
  late.join();
}

// Every value is received exactly once, whatever the interleaving; a sender that timed out keeps
// its value, so delivered + withdrawn = sent. This is what lets a caller offer a value for a while
// and then hand it elsewhere without losing or doubling it.
TEST(Chan, ConcurrentTrafficLosesAndDoublesNothing) {
  for (std::size_t capacity : {0u, 4u}) {
    SCOPED_TRACE(capacity);
    Chan<int> c(capacity);
    // 4 senders with 2000 values each: values at even positions use a blocking send, odd ones a 50
    // µs offer that may be withdrawn.
    constexpr int kSenders = 4, kPerSender = 2000;
    std::atomic<int> withdrawn{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([&, s] {
        for (int i = 0; i < kPerSender; ++i) {
          // Values run from 0 to 7999, one per sender and index, so a duplicate can only come from
          // the channel.
          int v = s * kPerSender + i;
          if (i % 2 == 0) {
            c.send(v);
          } else if (c.send_for(v, 50us) != ChanStatus::Ok) {
            ++withdrawn;
          }
        }
      });
    }
    std::vector<int> got[2];
    std::vector<std::thread> receivers;
    for (auto& out : got) {
      receivers.emplace_back([&c, &out] {
        for (;;) {
          // The short time-out keeps receivers polling. r is true when it holds a value, and only
          // Closed, seen after close and drain, ends the loop.
          auto r = c.recv_for(20us);
          if (r) out.push_back(*r.value);
          if (r.status == ChanStatus::Closed) return;
        }
      });
    }
    for (auto& t : senders)
      t.join();
    // Close comes after every sender has returned, so no send_for can see Closed and be counted as
    // withdrawn for that reason.
    c.close();
    for (auto& t : receivers)
      t.join();
    std::set<int> unique(got[0].begin(), got[0].end());
    unique.insert(got[1].begin(), got[1].end());
    // A value received twice would make the set smaller than the two vectors together.
    EXPECT_EQ(unique.size(), got[0].size() + got[1].size());
    EXPECT_EQ(static_cast<int>(unique.size()) + withdrawn, kSenders * kPerSender);
  }
}
