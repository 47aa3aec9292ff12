// The registry and the operations each object offers.

#include <gtest/gtest.h>

#include "object/objects.hpp"

namespace object::test {
namespace {

TEST(Creator, EveryIdMakesAFreshObjectOfThatIdWithItsOperations) {
  struct Case {
    ObjectId id;
    bool get, set, action, clear, updater;
  };
  // Each row lists which of the operation interfaces (Getter, Setter, Actor, Clearer, Updater) the
  // object for that id implements.
  const Case cases[] = {
      {1, true, true, false, false, true},   {2, true, true, false, false, true},
      {3, true, true, true, false, true},    {4, false, false, true, false, false},
      {5, false, false, true, false, false}, {6, true, true, true, true, true},
      {7, true, false, false, false, true},  {8, true, true, true, false, true},
      {9, true, true, false, false, true},   {11, true, true, false, false, true},
      {12, true, true, false, false, true},  {13, true, true, true, false, true},
      {17, true, true, false, false, true},  {18, true, true, false, false, true},
      {19, true, true, false, false, true},
  };
  const auto& creator = Creator();
  // The size check makes these fifteen ids the whole registry.
  EXPECT_EQ(creator.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.id));
    auto it = creator.find(c.id);
    ASSERT_NE(it, creator.end());
    // Each factory call must build a new object, so two calls give different pointers.
    auto a = it->second();
    auto b = it->second();
    EXPECT_NE(a, b);
    EXPECT_EQ(a->ObjectId(), c.id);
    // dynamic_cast to a pointer gives null when the object lacks that interface, so each
    // comparison checks both presence and absence.
    EXPECT_EQ(dynamic_cast<Getter*>(a.get()) != nullptr, c.get);
    EXPECT_EQ(dynamic_cast<Setter*>(a.get()) != nullptr, c.set);
    EXPECT_EQ(dynamic_cast<Actor*>(a.get()) != nullptr, c.action);
    EXPECT_EQ(dynamic_cast<Clearer*>(a.get()) != nullptr, c.clear);
    EXPECT_EQ(dynamic_cast<Updater*>(a.get()) != nullptr, c.updater);
  }
  // Gaps inside and beyond the id range must have no factory.
  for (ObjectId missing : {0, 10, 14, 15, 16, 20, 255})
    EXPECT_EQ(creator.count(missing), 0u) << int(missing);
}

}  // namespace
}  // namespace object::test
