/*
 * Checks putUint and getUint. They write or read an unsigned integer little-endian in as many
 * bytes as its type and return that count. When the buffer is too short they return 0 and touch
 * nothing.
 */
#include "zor_simple/binary.hpp"

#include <gtest/gtest.h>

#include <array>

#include "zor/hex.hpp"

using namespace zor_simple;
using zor::Hex;

namespace {

TEST(Binary, PutAndGetUintByWidth) {
  std::array<std::uint8_t, 8> b{};
  EXPECT_EQ(putUint(b, std::uint8_t{0xAB}), 1u);
  EXPECT_EQ(putUint(b, std::uint16_t{0x1234}), 2u);
  EXPECT_EQ(Hex(std::span(b).first(2)), "34 12");
  EXPECT_EQ(putUint(b, std::uint32_t{0x01020304}), 4u);
  EXPECT_EQ(putUint(b, std::uint64_t{0x0102030405060708}), 8u);
  // Each put writes from offset 0, so the 8-byte write covers everything the smaller ones left.
  EXPECT_EQ(Hex(b), "08 07 06 05 04 03 02 01");

  std::uint32_t u32 = 0;
  EXPECT_EQ(getUint(b, u32), 4u);
  // The first four bytes, 08 07 06 05, read little-endian give 0x05060708.
  EXPECT_EQ(u32, 0x05060708u);
  std::uint64_t u64 = 0;
  EXPECT_EQ(getUint(b, u64), 8u);
  EXPECT_EQ(u64, 0x0102030405060708u);

  // Too short: nothing is written or read.
  std::array<std::uint8_t, 1> one{0x55};
  EXPECT_EQ(putUint(one, std::uint16_t{0xFFFF}), 0u);
  EXPECT_EQ(one[0], 0x55);
  std::uint16_t u16 = 9;
  EXPECT_EQ(getUint(one, u16), 0u);
  EXPECT_EQ(u16, 9);
}

}  // namespace
