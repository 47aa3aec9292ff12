#include "bridge/bridge.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "log_capture.hpp"
#include "support/fd_peer.hpp"
#include "support/pty_pair.hpp"

namespace {

using namespace std::chrono_literals;
using testpeer::FdPeer;
using Lines = std::vector<std::string>;

config::Mapping Map(std::vector<std::string> ports, std::string address = "127.0.0.1:0") {
  config::Mapping m;
  m.SerialPorts = std::move(ports);
  m.TcpPort = std::move(address);
  return m;
}

// A bridge serving on a thread of its own, stopped and joined at the end of the test.
class RunningBridge {
 public:
  explicit RunningBridge(std::vector<std::string> ports) : RunningBridge(Map(std::move(ports))) {}
  explicit RunningBridge(const config::Mapping& m) {
    auto b = bridge::Bridge::Listen(m);
    if (!b) throw std::runtime_error(b.error().Text());
    bridge_ = std::move(*b);
    serve_ = std::thread([this] { served_ = bridge_->Serve(); });
  }
  ~RunningBridge() {
    bridge_->Stop();
    serve_.join();
  }
  FdPeer Connect() { return FdPeer::Tcp(bridge_->TcpPort()); }
  bridge::Bridge& operator*() { return *bridge_; }

 private:
  std::unique_ptr<bridge::Bridge> bridge_;
  std::thread serve_;
  zor::Error served_;
};

// A client is a member once its bytes reach the port: send one and read it at the device.
void Join(FdPeer& client, FdPeer& device, const std::string& probe) {
  ASSERT_TRUE(client.Send(probe));
  ASSERT_EQ(device.Recv(probe.size()), probe);
}

TEST(Bridge, ClientsShareThePortBothWays) {
  bridgetest::LogCapture log;
  testpty::PtyPair pair;
  RunningBridge b({pair.A()});
  auto device = FdPeer::Tty(pair.B());

  auto one = b.Connect();
  Join(one, device, "1");
  auto two = b.Connect();  // arrives while the port is open
  Join(two, device, "2");

  // Every byte from the port reaches both clients, also when it comes in many chunks.
  std::string fromDevice;
  for (int i = 0; i < 3000; ++i)
    fromDevice += static_cast<char>(i * 31 + i / 256);
  ASSERT_TRUE(device.Send(fromDevice));
  EXPECT_EQ(one.Recv(fromDevice.size()), fromDevice);
  EXPECT_EQ(two.Recv(fromDevice.size()), fromDevice);

  // Each client's chunk reaches the port whole.
  const std::string a(600, 'a'), z(600, 'z');
  std::thread sendA([&] { one.Send(a); });
  two.Send(z);
  sendA.join();
  std::string got = device.Recv(a.size() + z.size());
  EXPECT_TRUE(got == a + z || got == z + a) << got;

  // Opened once, for the first client; nothing logged for the second.
  EXPECT_EQ(log.Lines(), Lines{"port " + pair.A() + " open"});
}

TEST(Bridge, LastClientClosesThePortAndTheNextReopensFromTheFirstName) {
  bridgetest::LogCapture log;
  testpty::PtyPair first, second;
  auto busy = io::OpenSerial(first.A(), 115200);
  ASSERT_TRUE(busy.ok());
  RunningBridge b({first.A(), second.A()});

  {
    auto client = b.Connect();
    auto device = FdPeer::Tty(second.B());
    Join(client, device, "x");  // the first name is busy: the second serves
  }
  ASSERT_TRUE(log.WaitFor("port " + second.A() + " closed"));
  // Closed means free for other programs.
  EXPECT_TRUE(io::OpenSerial(second.A(), 115200).ok());

  (*busy)->Close();
  auto client = b.Connect();
  auto device = FdPeer::Tty(first.B());
  Join(client, device, "y");
  EXPECT_EQ(log.Lines(), (Lines{
                             "port " + first.A() + " err: Serial port busy",
                             "port " + second.A() + " open",
                             "port " + second.A() + " closed",
                             "port " + first.A() + " open",
                         }));
}

TEST(Bridge, ClientIsHungUpWhenNoPortOpens) {
  testpty::PtyPair pair;
  struct Case {
    std::vector<std::string> ports;
    Lines log;
  } cases[] = {
      {{}, {}},  // "no ports" is not logged
      {{pair.A() + "-gone"}, {"port " + pair.A() + "-gone err: Serial port not found"}},
  };
  for (const auto& c : cases) {
    bridgetest::LogCapture log;
    RunningBridge b(c.ports);
    auto client = b.Connect();
    EXPECT_TRUE(client.Closed());
    // The bridge goes on accepting, and fails the next arrival the same way.
    auto next = b.Connect();
    EXPECT_TRUE(next.Closed());
    Lines twice = c.log;
    twice.insert(twice.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(log.Lines(), twice);
  }
}

TEST(Bridge, PortFailureHangsUpEveryClientAndTheNextArrivalReopens) {
  bridgetest::LogCapture log;
  auto dying = std::make_unique<testpty::PtyPair>();
  testpty::PtyPair spare;
  RunningBridge b({dying->A(), spare.A()});
  auto device = FdPeer::Tty(dying->B());
  auto one = b.Connect();
  Join(one, device, "1");
  auto two = b.Connect();
  Join(two, device, "2");

  const std::string dead = dying->A();
  dying.reset();  // the port's far end goes away: reading it fails
  EXPECT_TRUE(one.Closed());
  EXPECT_TRUE(two.Closed());
  ASSERT_TRUE(log.WaitFor("port " + dead + " closed"));

  auto three = b.Connect();
  auto spareDevice = FdPeer::Tty(spare.B());
  Join(three, spareDevice, "3");
}

// Writes `bytes` (over and over with `repeat`) to a terminal on a thread of its own, never
// blocking for good: it gives up when it goes. With `perSecond`, no faster than that many bytes a
// second.
class Flood {
 public:
  Flood(FdPeer& device, std::string bytes, bool repeat = false, std::size_t perSecond = 0)
      : fd_(device.Fd()), flags_(::fcntl(fd_, F_GETFL)), bytes_(std::move(bytes)) {
    ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
    thread_ = std::thread([this, repeat, perSecond] {
      const auto start = std::chrono::steady_clock::now();
      std::size_t at = 0, sent = 0;
      while (!stop_ && (at < bytes_.size() || repeat)) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (perSecond != 0 && sent > perSecond * std::chrono::duration<double>(elapsed).count()) {
          std::this_thread::sleep_for(1ms);
          continue;
        }
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 20) != 1) continue;
        if (at == bytes_.size()) at = 0;
        ssize_t n = ::write(fd_, bytes_.data() + at, bytes_.size() - at);  // may be short
        if (n > 0) {
          at += static_cast<std::size_t>(n);
          sent += static_cast<std::size_t>(n);
        }
      }
    });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
    ::fcntl(fd_, F_SETFL, flags_);
  }

 private:
  const int fd_, flags_;
  const std::string bytes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Bridge, StopEndsEverythingEvenWithAClientThatDoesNotRead) {
  testpty::PtyPair pair;
  auto b = std::make_unique<RunningBridge>(std::vector<std::string>{pair.A()});
  auto device = FdPeer::Tty(pair.B());
  auto reading = b->Connect();
  Join(reading, device, "r");
  auto stuck = b->Connect();  // never reads
  Join(stuck, device, "s");

  Flood flood(device, std::string(4096, 'f'), true);
  ASSERT_EQ(reading.Recv(1 << 20, 30s).size(), std::size_t{1} << 20);
  b.reset();  // must return while the port still floods
  EXPECT_TRUE(reading.Closed());
}

std::uint16_t LocalPort(const FdPeer& peer) {
  sockaddr_in at{};
  socklen_t len = sizeof at;
  ::getsockname(peer.Fd(), reinterpret_cast<sockaddr*>(&at), &len);
  return ntohs(at.sin_port);
}

TEST(Bridge, AClientThatDoesNotReadIsClosedAndTheOthersGetEverything) {
  bridgetest::LogCapture log;
  testpty::PtyPair pair;
  RunningBridge b({pair.A()});
  auto device = FdPeer::Tty(pair.B());
  auto reading = b.Connect();
  Join(reading, device, "r");
  auto stuck = b.Connect();
  int small = 4096;  // so that its socket holds little beside the bridge's queue
  ::setsockopt(stuck.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  Join(stuck, device, "s");
  const std::string slow =
      "client 127.0.0.1:" + std::to_string(LocalPort(stuck)) + " too slow, closed";

  // More than the stuck client's socket buffers (at most 4 MiB on the bridge's side here) and its
  // queue take, at a pace that a reading client keeps up with also in a sanitizer build.
  std::string bytes(8 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 131 + (i >> 13));
  std::string got;
  {
    Flood flood(device, bytes, false, 2 << 20);
    got = reading.Recv(bytes.size(), 60s);
  }
  ASSERT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes) << "the reading client's bytes were changed";
  EXPECT_TRUE(log.WaitFor(slow));
  const Lines lines = log.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), slow), 1);
  int large = 1 << 22;  // reads the rest quickly
  ::setsockopt(stuck.Fd(), SOL_SOCKET, SO_RCVBUF, &large, sizeof large);
  EXPECT_TRUE(stuck.Closed(30s));
  // The others and the port go on.
  ASSERT_TRUE(device.Send("after"));
  EXPECT_EQ(reading.Recv(5), "after");
  ASSERT_TRUE(reading.Send("up"));
  EXPECT_EQ(device.Recv(2), "up");
}

TEST(Bridge, ThePortOpensWithTheMappingsLineSettings) {
  testpty::PtyPair pair;
  auto m = Map({pair.A()});
  m.Line = {2400, 8, config::LineParity::Odd, config::LineStop::Two, config::LineFlow::RtsCts};
  RunningBridge b(m);
  auto device = FdPeer::Tty(pair.B());
  auto client = b.Connect();
  Join(client, device, "x");
  // What the pty keeps of them (the io tests check each setting).
  termios t{};
  const int fd = ::open(pair.A().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::tcgetattr(fd, &t);
  ::close(fd);
  EXPECT_EQ(::cfgetospeed(&t), B2400);
  EXPECT_EQ(t.c_cflag & (PARODD | CSTOPB | CRTSCTS), tcflag_t{PARODD | CSTOPB | CRTSCTS});
}

TEST(Bridge, StatusShowsThePortTheLineAndEachClientsBytes) {
  testpty::PtyPair pair;
  auto m = Map({pair.A() + "-gone", pair.A()});
  m.Line.Baud = 9600;
  RunningBridge b(m);
  auto device = FdPeer::Tty(pair.B());
  auto one = b.Connect();
  Join(one, device, "hello");
  auto two = b.Connect();
  Join(two, device, "hi");
  ASSERT_TRUE(device.Send("12345678"));
  ASSERT_EQ(one.Recv(8), "12345678");
  ASSERT_EQ(two.Recv(8), "12345678");

  // The counts follow the sockets: a byte is counted once its socket took it.
  bridge::BridgeStatus s;
  auto outSum = [&] {
    s = (*b).Status();
    std::uint64_t sum = 0;
    for (const auto& c : s.clients)
      sum += c.bytesOut;
    return sum;
  };
  for (int i = 0; i < 200 && outSum() != 16; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(s.listening, "127.0.0.1:" + std::to_string((*b).TcpPort()));
  EXPECT_EQ(s.serialPorts, m.SerialPorts);
  EXPECT_EQ(s.open, pair.A());
  EXPECT_EQ(s.line.Baud, 9600u);
  EXPECT_EQ(s.error, pair.A() + "-gone: Serial port not found");
  ASSERT_EQ(s.clients.size(), 2u);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bytes;
  for (const auto& c : s.clients) {
    EXPECT_TRUE(c.address.starts_with("127.0.0.1:")) << c.address;
    EXPECT_EQ(c.since.size(), 20u) << c.since;  // 2026-12-15T16:00:00Z
    bytes.push_back({c.bytesIn, c.bytesOut});
  }
  std::sort(bytes.begin(), bytes.end());
  EXPECT_EQ(bytes, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 8}, {5, 8}}));
  EXPECT_EQ(zor::json::ToJson(s)["line"]["parity"], "none");
}

TEST(Bridge, MappingEndsWhenItCannotListen) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor taken(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::string inUse = "127.0.0.1:" + std::to_string(taken.local_endpoint().port());
  for (const std::string& address : {std::string("8000"), inUse}) {
    zor::Error err = bridge::mapping(Map({"/dev/null"}, address));
    EXPECT_TRUE(err) << address;
    // Still listed, with why it does not run.
    const auto all = bridge::Statuses();
    auto it =
        std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.tcpPort == address; });
    ASSERT_NE(it, all.end());
    EXPECT_EQ(it->error, err.Text());
    EXPECT_EQ(it->listening, "");
  }
}

}  // namespace
