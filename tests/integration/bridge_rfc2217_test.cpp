// RFC 2217 through the bridge with a client no one here wrote: pyserial's rfc2217:// handler sets
// the line of a socat pty and moves every byte value both ways.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "bridge/bridge.hpp"
#include "integration/process.hpp"
#include "support/fd_peer.hpp"
#include "support/pty_pair.hpp"

namespace {

using namespace std::chrono_literals;
using testpeer::FdPeer;

termios ReadBack(const std::string& path) {
  termios t{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::tcgetattr(fd, &t);
    ::close(fd);
  }
  return t;
}

// Waits until no one holds the port's lock: the bridge has closed it.
bool Released(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    if (free) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class ServedBridge {
 public:
  explicit ServedBridge(const config::Mapping& m) {
    auto b = bridge::Bridge::Listen(m);
    if (!b) throw std::runtime_error(b.error().Text());
    bridge_ = std::move(*b);
    serve_ = std::thread([this] { bridge_->Serve(); });
  }
  ~ServedBridge() {
    bridge_->Stop();
    serve_.join();
  }
  std::uint16_t Port() const { return bridge_->TcpPort(); }

 private:
  std::unique_ptr<bridge::Bridge> bridge_;
  std::thread serve_;
};

TEST(BridgeRfc2217, PyserialSetsTheLineAndMovesEveryByteBothWays) {
  const struct {
    int baud;
    const char* parity;
    speed_t speed;
    tcflag_t shown;  // what the pty keeps of the parity: PARODD and CMSPAR
  } cases[] = {
      {2400, "E", B2400, 0},
      {9600, "O", B9600, PARODD},
      {19200, "M", B19200, PARODD | CMSPAR},
      {4800, "S", B4800, CMSPAR},
  };
  testpty::PtyPair pair;
  config::Mapping m;
  m.SerialPorts = {pair.A()};
  m.TcpPort = "127.0.0.1:0";
  m.Rfc2217 = true;
  m.Line.StopBits = config::LineStop::Two;  // the mapping's, which pyserial's one stop bit replaces
  ServedBridge b(m);
  auto device = FdPeer::Tty(pair.B());

  std::string payload;
  for (int i = 0; i < 512; ++i)
    payload += static_cast<char>(i % 256);
  const std::string reversed(payload.rbegin(), payload.rend());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.parity);
    const std::string dir = testproc::MakeTempDir();
    testproc::Process client(
        "/usr/bin/python3",
        {RFC2217_CLIENT, std::to_string(b.Port()), std::to_string(c.baud), c.parity, dir + "/done"},
        dir);
    ASSERT_TRUE(client.WaitForOutput("open", 20s)) << client.Stderr();
    // Every byte arrives once: the client doubled each 0xFF and the bridge made it single.
    EXPECT_EQ(device.Recv(payload.size(), 10s), payload);
    const termios t = ReadBack(pair.A());
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.shown);
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    ASSERT_TRUE(device.Send(reversed));
    EXPECT_TRUE(client.WaitForOutput("answer ok", 10s)) << client.Stdout() << client.Stderr();
    testproc::WriteFile(dir + "/done", "");
    EXPECT_EQ(client.Wait(20s), 0) << client.Stderr();
    ASSERT_TRUE(Released(pair.A()));
    // Closed with the mapping's settings again, for whoever opens the port next.
    const termios closed = ReadBack(pair.A());
    EXPECT_EQ(::cfgetospeed(&closed), B115200);
    EXPECT_EQ(closed.c_cflag & (PARODD | CMSPAR | CSTOPB), tcflag_t{CSTOPB});
  }
  // The last client left and the port closed: the next opening starts from the mapping's settings.
  auto raw = FdPeer::Tcp(b.Port());
  EXPECT_EQ(raw.Recv(9, 5s), std::string("\xFF\xFD\x2C\xFF\xFB\x00\xFF\xFD\x00", 9))
      << "the greeting: DO COM-PORT-OPTION, WILL BINARY, DO BINARY";
  const termios t = ReadBack(pair.A());
  EXPECT_EQ(::cfgetospeed(&t), B115200);
  EXPECT_EQ(t.c_cflag & CSTOPB, tcflag_t{CSTOPB});
}

}  // namespace
