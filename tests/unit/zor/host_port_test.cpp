/*
 * Checks ParseHostPort against a table. The port must be plain decimal digits, with no sign, space
 * or trailing text, and no more than 65535. Dial also refuses port 0 and an empty port, while
 * Listen reads an empty port as 0. An IPv6 host must be in brackets, which are stripped; an empty
 * host is kept, and text with no colon is refused.
 */
#include "zor/host_port.hpp"

#include <gtest/gtest.h>

namespace {

using zor::PortUse;

TEST(HostPort, OneCheckedReadingForDialingAndListening) {
  struct Case {
    std::string text;
    PortUse use;
    bool ok;
    std::string host;
    std::uint16_t port;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:4041", PortUse::Dial, true, "127.0.0.1", 4041},
      {"device.lan:65535", PortUse::Dial, true, "device.lan", 65535},
      {"[::1]:7", PortUse::Dial, true, "::1", 7},
      {":80", PortUse::Dial, true, "", 80},
      {"h:70000", PortUse::Dial, false, "", 0},  // once reduced to 4464
      {"h:65536", PortUse::Listen, false, "", 0},
      {"h:0", PortUse::Dial, false, "", 0},
      {"h:0", PortUse::Listen, true, "h", 0},
      {"h:", PortUse::Dial, false, "", 0},
      {"h:", PortUse::Listen, true, "h", 0},
      {"h:-1", PortUse::Listen, false, "", 0},
      {"h:+1", PortUse::Dial, false, "", 0},
      {"h:1x", PortUse::Dial, false, "", 0},
      {"h: 1", PortUse::Dial, false, "", 0},
      {"4041", PortUse::Dial, false, "", 0},
      {"::1:80", PortUse::Dial, false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = zor::ParseHostPort(c.text, c.use);
    ASSERT_EQ(bool(got), c.ok);
    // Rows expected to fail carry host and port values that are never checked.
    if (!c.ok) continue;
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
  }
}

}  // namespace
