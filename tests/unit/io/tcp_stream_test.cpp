/*
 * Tests io::DialTcp and io::TcpStream against real loopback sockets. A Listener opens a listening
 * socket on a free port, DialTcp connects to its Address, and Accept hands back the raw peer
 * descriptor, which the tests drive with send, recv and close. For large writes, a second thread
 * drains the peer with ReadExactly while the stream writes, so neither side waits on the other.
 * The tests also cover end of stream, Close from another thread, Writes from several threads at
 * once, and the error text of failed dials.
 */
#include "io/tcp_stream.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A listening socket on 127.0.0.1 with an ephemeral port.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The address is zeroed apart from family and host, so bind gets port 0 and the kernel picks a
    // free port. getsockname then writes that port back into the same struct, which the
    // constructor stores in port_.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("listen");
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Accept() { return ::accept(fd_, nullptr, nullptr); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Reads until n bytes have arrived, the peer closes (recv returns 0) or recv fails. The vector is
// then cut to what arrived, so a short transfer shows up as a size mismatch in the test's
// comparison rather than as trailing zero bytes.
std::vector<std::uint8_t> ReadExactly(int fd, std::size_t n) {
  std::vector<std::uint8_t> out(n);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return out;
}

}  // namespace

TEST(TcpStream, ExchangesBytesBothWays) {
  Listener listener;
  auto dialled = io::DialTcp(listener.Address());
  ASSERT_TRUE(dialled) << dialled.error().Text();
  auto stream = *dialled;
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);

  std::vector<std::uint8_t> big(300000);
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> received;
  // The reader drains the peer during Write, because 300000 bytes may not fit in the socket
  // buffers and Write could otherwise wait forever.
  std::thread reader([&] { received = ReadExactly(peer, big.size()); });
  // Write returns an error value, so false means every byte was written.
  EXPECT_FALSE(stream->Write(big));
  reader.join();
  EXPECT_EQ(received, big);

  const std::uint8_t hello[] = {0x1A, 0x06, 0x00};
  ASSERT_EQ(::send(peer, hello, sizeof hello, 0), 3);
  std::uint8_t buf[16];
  // The peer sent three bytes and buf holds 16, so one Read is expected to return exactly those
  // three.
  auto n = stream->Read(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(buf[0], 0x1A);

  ::close(peer);  // the peer hangs up
  // Once the peer has closed, Read reports io::ErrEof as an error rather than returning a count of
  // zero.
  auto end = stream->Read(buf);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), io::ErrEof);
}

TEST(TcpStream, CloseWakesABlockedRead) {
  Listener listener;
  auto stream = io::DialTcp(listener.Address());
  ASSERT_TRUE(stream);
  int peer = listener.Accept();
  std::atomic<bool> returned{false};
  zor::Error err;
  std::thread reader([&] {
    std::uint8_t buf[8];
    auto n = (*stream)->Read(buf);
    err = n.error();
    returned = true;
  });
  // The pause gives the reader time to block inside Read; returned still being false shows that it
  // did not come back early.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(returned);
  (*stream)->Close();
  // Close on this thread must make the blocked Read return io::ErrEof, and a Write after Close
  // fails the same way.
  reader.join();
  EXPECT_EQ(err, io::ErrEof);
  const std::uint8_t byte[] = {1};
  EXPECT_EQ((*stream)->Write(byte), io::ErrEof);
  (*stream)->Close();  // again: harmless
  ::close(peer);
}

TEST(TcpStream, ConcurrentWritesStayWhole) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  io::TcpStream stream(fds[0]);
  // Four writers each send 100 frames of 4096 bytes, 1638400 bytes in all. Each frame is filled
  // with its writer's index plus one, so a byte that differs from the first byte of its 4096-byte
  // slot means two Writes were interleaved.
  constexpr int kWriters = 4, kFrames = 100;
  constexpr std::size_t kFrame = 4096;
  std::vector<std::uint8_t> all;
  // The reader drains the pair at the same time, so the writers are not left waiting on a full
  // buffer.
  std::thread reader([&] { all = ReadExactly(fds[1], kWriters * kFrames * kFrame); });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      std::vector<std::uint8_t> frame(kFrame, static_cast<std::uint8_t>(w + 1));
      for (int i = 0; i < kFrames; ++i)
        EXPECT_FALSE(stream.Write(frame));
    });
  }
  for (auto& t : writers)
    t.join();
  reader.join();
  ASSERT_EQ(all.size(), kWriters * kFrames * kFrame);
  for (std::size_t at = 0; at < all.size(); at += kFrame)
    for (std::size_t i = 1; i < kFrame; ++i)
      ASSERT_EQ(all[at + i], all[at]) << "frame at " << at << " was interleaved";
  ::close(fds[1]);
}

TEST(TcpStream, DialFailures) {
  std::string refused;
  {
    // The listener is destroyed at the end of this block, so dialling its port is expected to be
    // refused.
    Listener gone;
    refused = gone.Address();
  }
  // Covers a missing port, an empty port, a closed port and a host name that cannot be resolved.
  for (const std::string& address : {std::string("127.0.0.1"), std::string("127.0.0.1:"), refused,
                                     std::string("no-such-host.invalid:4041")}) {
    SCOPED_TRACE(address);
    auto got = io::DialTcp(address);
    ASSERT_FALSE(got);
    // rfind with position 0 can match only at the start, so this checks that each error text
    // begins with "dial tcp <address>: ".
    EXPECT_EQ(got.error().Text().rfind("dial tcp " + address + ": ", 0), 0u) << got.error().Text();
  }
}
