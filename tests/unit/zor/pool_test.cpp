/*
 * Checks Pool<T>. Get hands out an item with one holder, and the factory (given a Donner) builds
 * one only when no freed item is waiting. Add and Done raise and lower the holder count, and the
 * last Done puts the item back. Freed items come back last in, first out, and Made counts what the
 * factory built.
 */
#include "zor/pool.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Pool, ItemsReturnAfterTheLastHolderAndAreReusedLastInFirstOut) {
  int made = 0;
  // The factory numbers items 1, 2, ..., so Value tells them apart.
  zor::Pool<int> pool([&](zor::Donner&) { return ++made; });
  auto* a = pool.Get();
  auto* b = pool.Get();
  EXPECT_EQ(a->Value, 1);
  EXPECT_EQ(b->Value, 2);
  a->Add();
  a->Done();
  EXPECT_EQ(pool.Free(), 0u);  // one holder left
  a->Done();
  b->Done();
  EXPECT_EQ(pool.Free(), 2u);
  EXPECT_EQ(pool.Get(), b);  // returned last, handed out first
  EXPECT_EQ(b->Holders(), 1);
  EXPECT_EQ(pool.Get(), a);
  EXPECT_EQ(pool.Made(), 2u);
}

TEST(Pool, HoldersOnManyThreads) {
  zor::Pool<std::vector<int>> pool;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto* item = pool.Get();
        item->Value.assign(4, i);
        item->Add();
        // The last Done may fall on either thread, so returning the item must work from both.
        std::thread other([item] { item->Done(); });
        item->Done();
        other.join();
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(pool.Free(), pool.Made());
  // Each thread joins its helper before its next Get, so few items are out at once and reuse keeps
  // Made small.
  EXPECT_LE(pool.Made(), 8u);
}

}  // namespace
