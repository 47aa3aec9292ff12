#include "zor_simple/binary.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "support/frames.hpp"

using namespace zor_simple;
using testframes::Hex;

namespace {

enum class Mode : std::uint8_t { A = 1, B = 2 };

struct Inner {
  std::uint16_t a = 0;
  std::int8_t b = 0;
  friend bool operator==(const Inner&, const Inner&) = default;
};
template <class V>
void Binary(V& v, Inner& r) {
  v(r.a, r.b);
}

struct Record {
  std::uint32_t id = 0;
  std::string name;  // no fixed-width form: skipped both ways
  Inner inner;
  std::array<std::uint8_t, 3> raw{};
  bool flag = false;
  Mode mode = Mode::A;
  friend bool operator==(const Record&, const Record&) = default;
};
template <class V>
void Binary(V& v, Record& r) {
  v(r.id, r.name, r.inner, r.raw, r.flag, r.mode);
}

struct NoLayout {
  int x = 5;
};

}  // namespace

TEST(Binary, EncodingRules) {
  const std::uint16_t word = 0xBEEF;
  struct Case {
    std::string name;
    Bytes got;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"bool", Encode(true), "01"},
      {"int8", Encode(std::int8_t{-2}), "FE"},
      {"uint16", Encode(std::uint16_t{0x0107}), "07 01"},
      {"int32", Encode(std::int32_t{-2}), "FE FF FF FF"},
      {"uint64", Encode(std::uint64_t{0x0102030405060708}), "08 07 06 05 04 03 02 01"},
      {"float", Encode(1.0f), "00 00 80 3F"},
      {"double", Encode(-2.0), "00 00 00 00 00 00 00 C0"},
      {"enum", Encode(Mode::B), "02"},
      {"array of uint16", Encode(std::array<std::uint16_t, 2>{1, 2}), "01 00 02 00"},
      {"vector of int16", Encode(std::vector<std::int16_t>{-1, 3}), "FF FF 03 00"},
      {"record", Encode(Record{0x11223344, "ignored", {0x0A0B, -1}, {7, 8, 9}, true, Mode::B}),
       "44 33 22 11 0B 0A FF 07 08 09 01 02"},
      {"list of mixed values",
       Encode(std::tuple{std::uint8_t{1}, std::string("x"), std::pair{true, std::int16_t{2}}}),
       "01 01 02 00"},
      {"variant holds a uint16", Encode(std::variant<std::string, std::uint16_t>(word)), "EF BE"},
      {"variant holds a text", Encode(std::variant<std::string, std::uint16_t>("t")), ""},
      {"optional", Encode(std::optional<std::uint8_t>(9)), "09"},
      {"empty optional", Encode(std::optional<std::uint8_t>()), ""},
      {"pointer", Encode(&word), "EF BE"},
      {"null pointer", Encode(static_cast<const std::uint16_t*>(nullptr)), ""},
      {"map", Encode(std::map<std::string, int>{{"a", 1}}), ""},
      {"record without layout", Encode(NoLayout{}), ""},
      {"char text", Encode('c'), ""},
      {"big-endian uint16", Encode<std::endian::big>(std::uint16_t{0x07E8}), "07 E8"},
      {"big-endian record", Encode<std::endian::big>(Inner{0x0102, 3}), "01 02 03"},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(Hex(tc.got), tc.want) << tc.name;
  }
}

TEST(Binary, DecodeReadsTheSameLayoutOrLeavesTheValueAlone) {
  Record want{0x11223344, "", {0x0A0B, -1}, {7, 8, 9}, true, Mode::B};
  Bytes bytes = Encode(want);
  bytes.push_back(0xEE);  // bytes beyond the value are ignored

  Record got;
  ASSERT_TRUE(Decode(bytes, got));
  EXPECT_EQ(got, want);

  Record untouched;
  untouched.id = 77;
  EXPECT_FALSE(Decode(std::span(bytes).first(bytes.size() - 3), untouched));
  Record before;
  before.id = 77;
  EXPECT_EQ(untouched, before);

  std::uint16_t year = 0;
  ASSERT_TRUE(Decode<std::endian::big>(std::span(bytes).first(2), year));
  EXPECT_EQ(year, 0x4433);
}

TEST(Binary, PutAndGetUintByWidth) {
  std::array<std::uint8_t, 8> b{};
  EXPECT_EQ(putUint(b, std::uint8_t{0xAB}), 1u);
  EXPECT_EQ(putUint(b, std::uint16_t{0x1234}), 2u);
  EXPECT_EQ(Hex(std::span(b).first(2)), "34 12");
  EXPECT_EQ(putUint(b, std::uint32_t{0x01020304}), 4u);
  EXPECT_EQ(putUint(b, std::uint64_t{0x0102030405060708}), 8u);
  EXPECT_EQ(Hex(b), "08 07 06 05 04 03 02 01");

  std::uint32_t u32 = 0;
  EXPECT_EQ(getUint(b, u32), 4u);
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
