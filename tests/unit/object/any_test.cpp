// The any value's JSON forms and its fixed-width encoding.

#include <gtest/gtest.h>

#include "fake_requester.hpp"

namespace object::test {
namespace {

TEST(Any, GenericJsonDecodingKeepsEveryKindApart) {
  // Generic decoding turns every JSON number into a double, so 1 comes back as 1.0. JsonOf writes
  // map keys in ascending order, and null becomes an empty Any.
  Any v = FromJson(zor::json::Json::parse(R"({"b":[1,"x",true,null],"a":2.5})"));
  const Map* map = v.If<Map>();
  ASSERT_NE(map, nullptr);
  const List* list = map->at("b").If<List>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 4u);
  EXPECT_NE((*list)[0].If<double>(), nullptr);
  EXPECT_NE((*list)[1].If<std::string>(), nullptr);
  EXPECT_NE((*list)[2].If<bool>(), nullptr);
  EXPECT_TRUE((*list)[3].Empty());
  EXPECT_EQ(JsonOf(v), R"({"a":2.5,"b":[1.0,"x",true,null]})");
}

TEST(Any, JsonForms) {
  struct Case {
    const char* name;
    Any v;
    const char* json;
  };
  const Case cases[] = {
      {"nothing", Any(), "null"},
      {"byte list as base64", Any(Bytes{0x41, 0x3B, 0x42}), "\"QTtC\""},
      {"byte array as numbers", Any(SerialNumber{1, 2}), "[1,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0]"},
      {"text escaped", Any("<&>"), "\"\\u003c\\u0026\\u003e\""},
      {"byte", Any(std::uint8_t{200}), "200"},
      {"board mode", Any(BoardMode{3}), "3"},
      {"raw JSON as its value", Any(RawJson{" {\"k\": 1} "}), "{\"k\":1}"},
      {"empty table", Any(DeviceList{}), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonOf(c.v), c.json);
  }
}

}  // namespace
TEST(Any, Base64RoundTripAndRefusals) {
  const Bytes bytes{0x00, 0xFF, 0x10, 0x80, 0x7F};
  // Prefixes of length 0 to 5 cover every remainder modulo 3 in the round trip.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const Bytes part(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
    EXPECT_EQ(FromBase64(Base64(part)), part) << n;
  }
  EXPECT_EQ(FromBase64("QUJD"), (Bytes{'A', 'B', 'C'}));
  EXPECT_EQ(FromBase64("QUI"), (Bytes{'A', 'B'}));                 // padding left out
  for (const char* bad : {"Q", "QUJD\n", "QU=J", "QUJ*", "QUK="})  // last: non-zero spare bits
    EXPECT_EQ(FromBase64(bad), std::nullopt) << bad;
}

}  // namespace object::test
