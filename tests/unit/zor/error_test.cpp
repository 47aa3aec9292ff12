/*
 * Checks error identity and Result. Errors from Error::New compare by identity, so copies match
 * but another New with the same text does not. A default Error is false and equal to another
 * default, Errorf formats printf-style, and Result<T> holds a value or an error.
 */
#include "zor/error.hpp"

#include <gtest/gtest.h>

namespace {
const zor::Error kFixed = zor::Error::New("timeout");
}

TEST(Error, FixedErrorsCompareByIdentityNotByText) {
  zor::Error copy = kFixed;
  EXPECT_EQ(copy, kFixed);
  EXPECT_NE(zor::Error::New("timeout"), kFixed);
  EXPECT_EQ(zor::Error::New("timeout").Text(), kFixed.Text());
  EXPECT_FALSE(zor::Error());
  EXPECT_EQ(zor::Error(), zor::Error());
  EXPECT_EQ(zor::Errorf("object %d not found", 7).Text(), "object 7 not found");
}

TEST(Result, HoldsEitherAValueOrAnError) {
  zor::Result<int> good = 5;
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 5);
  EXPECT_FALSE(good.error());
  zor::Result<int> bad = kFixed;
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), kFixed);
}
