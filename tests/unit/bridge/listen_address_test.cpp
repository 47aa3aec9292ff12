/*
 * ParseListenAddress splits "host:port" text into host and port, with an empty host meaning all
 * interfaces and an empty or zero port leaving the choice to the system; Listen opens, binds and
 * listens an acceptor on the parsed result and returns an error on failure. The tests check which
 * forms parse, that a zero port becomes a real one, that loopback hosts stay loopback, and that a
 * taken port fails.
 */
#include "bridge/listen_address.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ListenAddress, Parse) {
  struct Case {
    std::string text;
    bool ok;
    std::string host;
    std::uint16_t port;
  } cases[] = {
      {"", true, "", 0},  // all interfaces, a port the system picks
      {":8000", true, "", 8000},
      {"127.0.0.1:65535", true, "127.0.0.1", 65535},
      {"localhost:", true, "localhost", 0},
      {"[::1]:7", true, "::1", 7},
      {"8000", false, "", 0},  // a bare number is not an address
      {"host:port", false, "", 0},
      {"host:70000", false, "", 0},
      {"host:-1", false, "", 0},
      {"::1:80", false, "", 0},
  };
  for (const auto& c : cases) {
    auto got = bridge::ParseListenAddress(c.text);
    // ASSERT rather than EXPECT, since reading host or port from a failed result would be invalid.
    ASSERT_EQ(got.ok(), c.ok) << '"' << c.text << '"';
    if (!c.ok) continue;
    EXPECT_EQ(got->host, c.host) << c.text;
    EXPECT_EQ(got->port, c.port) << c.text;
  }
}

TEST(ListenAddress, ListensWhereAsked) {
  boost::asio::io_context ioc;
  struct Case {
    std::string text;
    bool loopbackOnly;
  } cases[] = {{"", false}, {"127.0.0.1:0", true}, {"localhost:0", true}};
  for (const auto& c : cases) {
    boost::asio::ip::tcp::acceptor acceptor(ioc);
    // Dereferencing the parse result relies on every text here being one that parses.
    ASSERT_FALSE(bridge::Listen(acceptor, *bridge::ParseListenAddress(c.text))) << c.text;
    auto at = acceptor.local_endpoint();
    EXPECT_NE(at.port(), 0) << c.text;
    EXPECT_EQ(at.address().is_loopback(), c.loopbackOnly) << c.text;
  }
}

TEST(ListenAddress, PortInUseFails) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor first(ioc), second(ioc);
  ASSERT_FALSE(bridge::Listen(first, {"127.0.0.1", 0}));
  EXPECT_TRUE(bridge::Listen(second, {"127.0.0.1", first.local_endpoint().port()}));
  // A failed Listen leaves the acceptor closed rather than half set up.
  EXPECT_FALSE(second.is_open());
}

}  // namespace
