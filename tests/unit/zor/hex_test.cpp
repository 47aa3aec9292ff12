/*
 * Checks Hex: two uppercase digits per byte, a space between by default, the given separator
 * otherwise, and lowercase on request. A single byte gets no separator, and no bytes give an empty
 * text.
 */
#include "zor/hex.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Hex, PairsWithTheSeparatorBetween) {
  const std::vector<std::uint8_t> frame = {0x1A, 0x06, 0x00, 0xCD, 0xFF};
  EXPECT_EQ(zor::Hex(frame), "1A 06 00 CD FF");
  EXPECT_EQ(zor::Hex(frame, "", true), "1a0600cdff");
  EXPECT_EQ(zor::Hex(std::span(frame).first(1), ", "), "1A");
  EXPECT_EQ(zor::Hex({}), "");
}

}  // namespace
