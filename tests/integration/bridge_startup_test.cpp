// The service starts one bridge per configured mapping, each serving its own port.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <thread>

#include "integration/process.hpp"
#include "support/fd_peer.hpp"
#include "support/pty_pair.hpp"

namespace {

using namespace std::chrono_literals;
using testpeer::FdPeer;

std::uint16_t FreePort() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// The service binds its ports some time after it starts, so a refused connection, raised as an
// exception, is retried every 10 ms. When the attempt with i == 500 fails too, the exception
// reaches the test.
FdPeer ConnectWhenUp(std::uint16_t port) {
  for (int i = 0;; ++i) {
    try {
      return FdPeer::Tcp(port);
    } catch (const std::exception&) {
      if (i == 500) throw;
      std::this_thread::sleep_for(10ms);
    }
  }
}

TEST(BridgeStartup, EveryMappingRunsItsOwnBridge) {
  testpty::PtyPair first, second;
  const std::uint16_t p1 = FreePort(), p2 = FreePort();
  const std::string dir = testproc::MakeTempDir();
  testproc::WriteFile(dir + "/config.json", R"({"log": {"debug": true}, "mapping": [
      {"serial_ports": [")" + first.A() + R"("], "tcp_port": "127.0.0.1:)" +
                                                std::to_string(p1) +
                                                R"("},
      {"serial_ports": [")" + second.A() + R"("], "tcp_port": "127.0.0.1:)" +
                                                std::to_string(p2) + R"("}]})");
  testproc::Process service(VETRA_BINARY, {}, dir);

  auto c1 = ConnectWhenUp(p1);
  auto c2 = ConnectWhenUp(p2);
  auto d1 = FdPeer::Tty(first.B());
  auto d2 = FdPeer::Tty(second.B());
  ASSERT_TRUE(c1.Send("one"));
  ASSERT_TRUE(c2.Send("two"));
  EXPECT_EQ(d1.Recv(3), "one");
  EXPECT_EQ(d2.Recv(3), "two");
  ASSERT_TRUE(d1.Send("back"));
  EXPECT_EQ(c1.Recv(4), "back");
  // Nothing written to the first pty may reach the second mapping's client: each bridge moves only
  // its own port's bytes.
  EXPECT_EQ(c2.Drain(100ms), "");
  EXPECT_TRUE(service.WaitForOutput("port " + first.A() + " open", 5s));
  EXPECT_TRUE(service.WaitForOutput("port " + second.A() + " open", 5s));
}

}  // namespace
