/*
 * Checks Subscriber<K, V>, a set of members each keyed by K with an action taking a V. Subscribe
 * may run a first hook only when the set is empty; an error from it keeps the member out and is
 * returned. Unsubscribe reports whether the key was a member and runs a last hook when the final
 * member leaves. Broadcast calls every member's action except those its filter answers with an
 * error, and ForEach visits every key.
 */
#include "zor/subscriber.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Set = zor::Subscriber<int, std::string>;

TEST(Subscriber, FirstHookRunsOnlyForAnEmptySetAndCanRefuse) {
  Set set;
  int firsts = 0;
  const zor::Error refused = zor::Error::New("no ports");
  // Both hooks count their calls in firsts; refuse always returns the same Error, so the identity
  // comparison below can match.
  auto refuse = [&] {
    ++firsts;
    return refused;
  };
  auto accept = [&] {
    ++firsts;
    return zor::Error{};
  };
  std::vector<std::string> got;
  auto record = [&](const std::string& v) { got.push_back(v); };

  EXPECT_EQ(set.Subscribe(1, record, refuse), refused);
  set.Broadcast("x");
  EXPECT_TRUE(got.empty()) << "a refused member must not be added";
  // Key 1 was never added, so Unsubscribe is false and the last hook must not run.
  EXPECT_FALSE(set.Unsubscribe(1, [] { FAIL() << "last ran for a non-member"; }));

  EXPECT_FALSE(set.Subscribe(1, record, accept));
  EXPECT_FALSE(set.Subscribe(2, record, refuse));  // not empty: the hook is not asked
  // refuse ran once and accept once; the second refuse was never asked.
  EXPECT_EQ(firsts, 2);
  set.Broadcast("y");
  // Both members share record, so one broadcast appends "y" twice.
  EXPECT_EQ(got, (std::vector<std::string>{"y", "y"}));
}

TEST(Subscriber, LastHookRunsWhenTheLastMemberLeaves) {
  Set set;
  int lasts = 0;
  auto last = [&] { ++lasts; };
  set.Subscribe(1, [](const std::string&) {});
  set.Subscribe(2, [](const std::string&) {});
  EXPECT_TRUE(set.Unsubscribe(1, last));
  EXPECT_EQ(lasts, 0);
  EXPECT_FALSE(set.Unsubscribe(1, last));
  EXPECT_TRUE(set.Unsubscribe(2, last));
  EXPECT_EQ(lasts, 1);
  // Key 2 is already gone, so the last hook does not run again.
  EXPECT_FALSE(set.Unsubscribe(2, last));
  EXPECT_EQ(lasts, 1);
}

TEST(Subscriber, SubscribingAgainReplacesTheAction) {
  Set set;
  std::string a, b;
  set.Subscribe(7, [&](const std::string& v) { a += v; });
  set.Subscribe(7, [&](const std::string& v) { b += v; });
  set.Broadcast("z");
  EXPECT_EQ(a, "");
  EXPECT_EQ(b, "z");
  // Unsubscribe also works without a last hook.
  EXPECT_TRUE(set.Unsubscribe(7));
  EXPECT_FALSE(set.Unsubscribe(7));
}

TEST(Subscriber, BroadcastSkipsWhatTheFilterRefusesAndForEachSeesAll) {
  Set set;
  std::multiset<int> reached;
  for (int k = 1; k <= 4; ++k)
    set.Subscribe(k, [&, k](const std::string&) { reached.insert(k); });
  // The filter returns an error for even keys, so only 1 and 3 get the value.
  set.Broadcast("v", [](const int& key, const Set::Action&) {
    return key % 2 == 0 ? zor::Error::New("skip") : zor::Error{};
  });
  EXPECT_EQ(reached, (std::multiset<int>{1, 3}));

  std::multiset<int> visited;
  set.ForEach([&](const int& key) { visited.insert(key); });
  EXPECT_EQ(visited, (std::multiset<int>{1, 2, 3, 4}));
}

// Many members arrive and leave at once: the set must open exactly once per empty phase and never
// deliver to a member before its opening finished.
TEST(Subscriber, HooksAreAtomicWithArrivalsAndDepartures) {
  Set set;
  // open is openings minus last-hook runs; an opening that finds it nonzero means two opening
  // phases overlapped.
  std::atomic<int> open{0}, opens{0}, doubleOpens{0}, badDeliveries{0};
  auto first = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // widen the window
    opens++;
    doubleOpens += open.fetch_add(1) != 0;
    return zor::Error{};
  };
  auto last = [&] { open--; };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        // Each delivery must see exactly one opening in force.
        set.Subscribe(
            t, [&](const std::string&) { badDeliveries += open.load() != 1; }, first);
        set.Broadcast("d");
        // Each thread unsubscribes only its own key, so the call always finds it.
        EXPECT_TRUE(set.Unsubscribe(t, last));
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(open.load(), 0);
  EXPECT_EQ(doubleOpens.load(), 0);
  EXPECT_EQ(badDeliveries.load(), 0);
  EXPECT_GE(opens.load(), 1);
}

}  // namespace
