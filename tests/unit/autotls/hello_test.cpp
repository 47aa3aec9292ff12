// The ClientHello extension readers: the bytes come from any peer on the network.

#include "autotls/hello.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(ParseServerName, Cases) {
  struct Case {
    const char* name;
    std::string body;
    std::string host;  // empty with ok false: refused
    bool ok;
  };
  // Each body is a length-prefixed list of typed names. The cases set the stated lengths against
  // the real bytes, mix in other name types and vary the characters of the name. An accepted host
  // comes back in lower case with any trailing dot removed, and a list holding only other types is
  // accepted with an empty host.
  const Case cases[] = {
      {"one host name", "\x00\x0c\x00\x00\x09localhost"s, "localhost", true},
      {"upper case and trailing dot", "\x00\x0a\x00\x00\x07HOST.A."s, "host.a", true},
      {"other name types skipped",
       "\x00\x09\x07\x00\x01x\x00\x00\x02"
       "ab"s,
       "ab", true},
      {"only other types", "\x00\x04\x07\x00\x01x"s, "", true},
      {"empty", ""s, "", false},
      {"list longer than body", "\x00\x0d\x00\x00\x09localhost"s, "", false},
      {"bytes after list", "\x00\x0c\x00\x00\x09localhostX"s, "", false},
      {"name longer than list", "\x00\x05\x00\x00\x09loc"s, "", false},
      {"empty name", "\x00\x03\x00\x00\x00"s, "", false},
      {"empty labels", "\x00\x05\x00\x00\x02.."s, "", false},
      {"empty first label", "\x00\x05\x00\x00\x02.a"s, "", false},
      {"empty inner label",
       "\x00\x07\x00\x00\x04"
       "a..b"s,
       "", false},
      {"only a dot", "\x00\x04\x00\x00\x01."s, "", false},
      {"slash in name",
       "\x00\x06\x00\x00\x03"
       "a/b"s,
       "", false},
      {"nul in name",
       "\x00\x06\x00\x00\x03"
       "a\0b"s,
       "", false},
      {"empty list", "\x00\x00"s, "", false},
  };
  for (const auto& c : cases) {
    auto got = autotls::ParseServerName(c.body);
    EXPECT_EQ(got.ok(), c.ok) << c.name;
    // Only accepted bodies have a host to compare.
    if (got.ok()) {
      EXPECT_EQ(*got, c.host) << c.name;
    }
  }
}

TEST(ParseAlpn, Cases) {
  using List = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string body;
    List protocols;
    bool ok;
  };
  // Protocols come back in the order sent. A zero-length name, a name running past the end, a list
  // length that does not cover its names, a cut-off length and an empty list are all refused.
  const Case cases[] = {
      {"two in order", "\x00\x0c\x02h2\x08http/1.1"s, {"h2", "http/1.1"}, true},
      {"acme alone",
       "\x00\x0b\x0a"
       "acme-tls/1"s,
       {"acme-tls/1"},
       true},
      {"zero-length name", "\x00\x03\x00\x01x"s, {}, false},
      {"name past the end", "\x00\x03\x05h2x"s, {}, false},
      {"list length short", "\x00\x02\x02h2"s, {}, false},
      {"truncated length", "\x00"s, {}, false},
      {"empty list", "\x00\x00"s, {}, false},
  };
  for (const auto& c : cases) {
    auto got = autotls::ParseAlpn(c.body);
    EXPECT_EQ(got.ok(), c.ok) << c.name;
    // Only accepted bodies have a list to compare.
    if (got.ok()) {
      EXPECT_EQ(*got, c.protocols) << c.name;
    }
  }
}

}  // namespace
