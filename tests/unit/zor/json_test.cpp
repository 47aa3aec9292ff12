/*
 * Checks the JSON layer on test records that list their fields through a Fields template. The
 * template calls the visitor with a key, the member and optional Opt flags, and Encode and Decode
 * both go through these lists. Encoding follows field order, escapes <, & and >, writes Opt::Text
 * numbers as strings and drops empty OmitEmpty texts. Decoding matches keys in any letter case
 * with the exact spelling preferred, ignores unknown keys, treats null as absent and names the
 * failing path in its errors. Decode on a stream reads only the first value. Parse, on a string or
 * a stream, refuses nesting past MaxDepth and more than MaxValues values, and must build the same
 * tree as the library's own parse.
 */
#include "zor/json.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct Inner {
  std::uint8_t addr = 0;
  std::string name;
};
// primary_addr is a byte kept as JSON text, so 5 reads and writes as "5" and "256" is out of
// range. name is left out when empty.
template <typename V>
void Fields(V& v, Inner& r) {
  v("primary_addr", r.addr, zor::json::Opt::Text);
  v("name", r.name, zor::json::Opt::OmitEmpty);
}

struct Outer {
  std::string zeta;
  std::int64_t alpha = 0;
  bool flag = false;
  std::vector<Inner> items;
  std::map<std::string, int> counts;
  std::optional<Inner> extra;
};
template <typename V>
void Fields(V& v, Outer& r) {
  v("zeta", r.zeta);
  v("alpha", r.alpha);
  v("flag", r.flag);
  v("items", r.items);
  v("counts", r.counts);
  v("extra", r.extra);
}

// The stream is local to this call, so any text after the first value is simply dropped.
zor::Error DecodeText(const std::string& text, Outer& out) {
  std::istringstream in(text);
  return zor::json::Decode(in, out);
}

}  // namespace

TEST(Json, WritesRecordsInDeclarationOrderMapsAscendingAndEscapes) {
  Outer o;
  o.zeta = "<a&b>";
  o.alpha = 3;
  o.items = {{5, ""}, {255, "x"}};
  o.counts = {{"b", 2}, {"a", 1}};
  // std::map already holds "a" before "b". The empty optional extra comes out as null, and the
  // first item has no name because of OmitEmpty.
  EXPECT_EQ(zor::json::Encode(o),
            R"({"zeta":"\u003ca\u0026b\u003e","alpha":3,"flag":false,)"
            R"("items":[{"primary_addr":"5"},{"primary_addr":"255","name":"x"}],)"
            R"("counts":{"a":1,"b":2},"extra":null})");
}

TEST(Json, ReadingRules) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // part of the error text, or nullptr for success
  };
  // Every success row must give zeta "z" and alpha 1. In the only-the-first-value row, the second
  // object, whose zeta is a number, is never read. A Text field such as primary_addr refuses the
  // number 5, and the error names the path through the list.
  const Case cases[] = {
      {"exact keys", R"({"zeta":"z","alpha":1})", nullptr},
      {"keys in any letter case", R"({"ZETA":"z","Alpha":1})", nullptr},
      {"unknown keys ignored", R"({"zeta":"z","alpha":1,"other":[1,2]})", nullptr},
      {"null counts as absent", R"({"zeta":"z","alpha":1,"flag":null,"extra":null})", nullptr},
      {"only the first value", R"({"zeta":"z","alpha":1} {"zeta":5})", nullptr},
      {"text for an integer", R"({"alpha":"1"})", "alpha"},
      {"number for a text", R"({"zeta":1})", "zeta"},
      {"fraction for an integer", R"({"alpha":1.5})", "alpha"},
      {"nested wrong type", R"({"items":[{"primary_addr":5}]})", "items[0].primary_addr"},
      {"byte text out of range", R"({"items":[{"primary_addr":"256"}]})", "items[0].primary_addr"},
      {"map value wrong", R"({"counts":{"k":"v"}})", "counts.k"},
      {"not an object", R"([1])", "top level"},
      {"empty input", "", "unexpected end of input"},
      {"not JSON", "{zeta", "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outer o;
    zor::Error err = DecodeText(c.text, o);
    // Successful rows must also leave flag and extra at their defaults, whether the keys are
    // absent or null.
    if (!c.error) {
      ASSERT_FALSE(err) << err.Text();
      EXPECT_EQ(o.zeta, "z");
      EXPECT_EQ(o.alpha, 1);
      EXPECT_FALSE(o.flag);
      EXPECT_FALSE(o.extra.has_value());
    } else {
      ASSERT_TRUE(err);
      EXPECT_NE(err.Text().find(c.error), std::string::npos) << err.Text();
    }
  }
}

TEST(Json, ExactKeyWinsOverACaseInsensitiveOne) {
  Outer o;
  // The exact key "alpha" gives 2, although "Alpha" also matches.
  ASSERT_FALSE(DecodeText(R"({"Alpha":1,"alpha":2})", o));
  EXPECT_EQ(o.alpha, 2);
}

TEST(Json, RoundTripKeepsValues) {
  Outer o;
  o.zeta = "ü <tag>";
  // This value does not fit in 32 bits, so it survives only as a 64-bit integer.
  o.alpha = -9000000000;
  o.flag = true;
  o.items = {{7, "n"}};
  o.counts = {{"x", -1}};
  o.extra = Inner{9, "e"};
  Outer back;
  ASSERT_FALSE(DecodeText(zor::json::Encode(o), back));
  // Outer has no equality operator, so the two encodings are compared instead.
  EXPECT_EQ(zor::json::Encode(back), zor::json::Encode(o));
}

namespace {
struct Holder {
  zor::json::Json any;  // copied as read: one level of recursion per level of nesting
};
template <typename V>
void Fields(V& v, Holder& r) {
  v("any", r.any);
}

// nested(3) is "[[[]]]", an array three levels deep.
std::string nested(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}
}  // namespace

TEST(Json, NestingPastTheLimitIsRefusedByEveryReader) {
  const int limit = zor::json::MaxDepth;
  struct Case {
    std::string text;
    bool ok;
  };
  // The enclosing object counts as one level, so under "a" only limit - 1 arrays fit.
  const std::vector<Case> cases = {
      {nested(limit), true},
      {nested(limit + 1), false},
      {"{\"a\":" + nested(limit - 1) + "}", true},
      {"{\"a\":" + nested(limit) + "}", false},
      {nested(100000), false},  // the bomb: 200 kB
      {std::string(100000, '['), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    // Both the whole-text and the stream form of Parse must keep the same limit.
    auto whole = zor::json::Parse(c.text);
    std::istringstream in(c.text);
    auto first = zor::json::Parse(in);
    EXPECT_EQ(bool(whole), c.ok);
    EXPECT_EQ(bool(first), c.ok);
    // Only balanced texts check the depth message; a run of unclosed brackets may fail another
    // way.
    if (!c.ok && c.text.ends_with(']')) {
      ASSERT_FALSE(whole);
      EXPECT_EQ(whole.error().Text(), "json: nested deeper than 256 levels");
    }
  }
  // Through a record that keeps the value: the copy would recurse 100,000 times.
  Holder h;
  // This Decode takes the text directly rather than a stream.
  zor::Error err = zor::json::Decode("{\"any\":" + nested(100000) + "}", h);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "json: nested deeper than 256 levels");
}

TEST(Json, ReaderBuildsTheSameTreeAsTheLibrary) {
  // The reader builds its tree itself (moving texts in rather than copying them): every shape
  // must come out as the library's own parse gives it.
  const std::vector<std::string> texts = {
      "null",
      "true",
      "-12",
      "18446744073709551615",
      "2.5",
      R"("t\u00e9xt")",
      "[]",
      "{}",
      R"({"b":1,"a":[1,"x",{"c":null}],"d":{"e":{"f":[[],[{}]]}}})",
      R"({"k":1,"K":2,"k":3})",  // a repeated key: the last value, in the first one's place
      R"([{"a":"1"},{"a":"2"},["3",["4"]]])",
      R"({"imageTransfer":{"action":0,"image":")" + std::string(1 << 16, 'A') + R"("}})",
  };
  // The last text's 64 KiB string checks that a large text reaches the tree intact.
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    auto ours = zor::json::Parse(text);
    ASSERT_TRUE(ours) << ours.error().Text();
    // The library's own parse serves as the reference tree.
    const auto theirs = zor::json::Json::parse(text);
    EXPECT_EQ(*ours, theirs);
    EXPECT_EQ(ours->dump(), theirs.dump());  // the same order of keys too
  }
  // Each must fail with an error whose text carries "parse_error"; "[1] 2" fails because the whole
  // text must be one value.
  for (const std::string bad : {"", "[1,]", R"({"a" 1})", "[1] 2", R"("open)"}) {
    SCOPED_TRACE(bad);
    auto refused = zor::json::Parse(bad);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().Text().find("parse_error"), std::string::npos)
        << refused.error().Text();
  }
}

TEST(Json, TextsOfTooManyValuesAreRefused) {
  // list(n) holds n ones inside one array, so n + 1 values in all.
  auto list = [](std::size_t n) {
    std::string t = "[";
    for (std::size_t i = 0; i < n; ++i)
      t += i ? ",1" : "1";
    return t + "]";
  };
  EXPECT_TRUE(zor::json::Parse(list(zor::json::MaxValues - 1)));  // and the list itself
  auto refused = zor::json::Parse(list(zor::json::MaxValues));
  ASSERT_FALSE(refused);
  // MaxValues ones plus the array are one value over the limit.
  EXPECT_EQ(refused.error().Text(), "json: more than 1000000 values");
}

TEST(Json, DecodeLeavesWhatFollowsTheFirstValue) {
  // Each Decode consumes one object and leaves the stream at the next one.
  std::istringstream in(R"({"zeta":"z"} {"zeta":"y"})");
  Outer o;
  ASSERT_FALSE(zor::json::Decode(in, o));
  EXPECT_EQ(o.zeta, "z");
  ASSERT_FALSE(zor::json::Decode(in, o));
  EXPECT_EQ(o.zeta, "y");
}
