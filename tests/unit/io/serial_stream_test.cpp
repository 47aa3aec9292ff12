/*
 * Runs io::SerialStream over both ends of a pseudo-terminal pair from testpty::PtyPair. Ports are
 * opened at 115200 baud through io::OpenSerial. Reads and writes run on std::async threads, so
 * each test can check full two-way transfer, that Close wakes a blocked Read or Write with ErrEof,
 * that a Read fails when the pty goes away, and the error text each failed open gives. MustOpen
 * throws instead of returning an error, so a failed open stops a test at once.
 */
#include "io/serial_stream.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "support/pty_pair.hpp"

namespace {

using namespace std::chrono_literals;

std::shared_ptr<io::SerialStream> MustOpen(const std::string& name) {
  auto s = io::OpenSerial(name, 115200);
  // The thrown message carries the port name along with the error text.
  if (!s) throw std::runtime_error(name + ": " + s.error().Text());
  return *s;
}

// Reads until `n` bytes arrived or the stream fails.
std::vector<std::uint8_t> ReadN(io::Stream& s, std::size_t n) {
  std::vector<std::uint8_t> out;
  std::uint8_t buf[1024];
  while (out.size() < n) {
    auto r = s.Read(buf);
    // A failed Read ends the loop early, so a short result shows up as a mismatch in the caller's
    // comparison.
    if (!r) break;
    out.insert(out.end(), buf, buf + *r);
  }
  return out;
}

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return v;
}

TEST(SerialStream, CarriesEveryByteBothWaysAtOnce) {
  testpty::PtyPair pair;
  auto a = MustOpen(pair.A());
  auto b = MustOpen(pair.B());
  // More than a pty buffers, so writers must wait for room while the other side reads.
  const auto toB = Pattern(200000), toA = Pattern(150001);

  // Both readers start before any write, because a full pty buffer blocks a writer until the other
  // side reads.
  auto readA = std::async(std::launch::async, [&] { return ReadN(*a, toA.size()); });
  auto readB = std::async(std::launch::async, [&] { return ReadN(*b, toB.size()); });
  auto writeA = std::async(std::launch::async, [&] { return a->Write(toB); });
  // b writes on the test thread while a writes on its own thread, so both directions run at the
  // same time.
  EXPECT_FALSE(b->Write(toA));
  EXPECT_FALSE(writeA.get());
  EXPECT_EQ(readB.get(), toB);
  EXPECT_EQ(readA.get(), toA);
}

TEST(SerialStream, CloseWakesBlockedReadAndReleasesThePort) {
  testpty::PtyPair pair;
  auto a = MustOpen(pair.A());
  auto reader = std::async(std::launch::async, [&] {
    std::uint8_t buf[16];
    return a->Read(buf);
  });
  // Still pending after 100 ms shows the Read is really blocked before Close is called.
  EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
  a->Close();
  ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reader.get().error(), io::ErrEof);

  std::uint8_t buf[4];
  const std::uint8_t one[] = {1};
  EXPECT_EQ(a->Read(buf).error(), io::ErrEof);
  EXPECT_EQ(a->Write(one), io::ErrEof);
  // Close released the port and its lock: it opens again at once.
  EXPECT_TRUE(io::OpenSerial(pair.A(), 115200).ok());
}

TEST(SerialStream, CloseWakesWriteWaitingForRoom) {
  testpty::PtyPair pair;
  auto a = MustOpen(pair.A());
  auto b = MustOpen(pair.B());  // opened, never read: the pty fills up
  // 4 << 20 is 4194304 bytes, far more than the unread pty can buffer, so the writer blocks
  // waiting for room.
  const auto lots = Pattern(4 << 20);
  auto writer = std::async(std::launch::async, [&] { return a->Write(lots); });
  ASSERT_EQ(writer.wait_for(200ms), std::future_status::timeout);
  a->Close();
  ASSERT_EQ(writer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(writer.get(), io::ErrEof);
}

TEST(SerialStream, ReadFailsWhenThePortGoesAway) {
  auto pair = std::make_unique<testpty::PtyPair>();
  auto a = MustOpen(pair->A());
  auto reader = std::async(std::launch::async, [&] {
    std::uint8_t buf[16];
    return a->Read(buf);
  });
  // The reader gets no data at all; only the loss of the pty may end its Read.
  pair->Kill();
  ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(reader.get().ok());
}

TEST(SerialStream, OpenErrors) {
  testpty::PtyPair pair;
  // held keeps end A open, so opening A again must fail with "Serial port busy".
  auto held = MustOpen(pair.A());
  const std::string dir = std::filesystem::temp_directory_path().string();
  struct Case {
    std::string name;
    unsigned baud;
    std::string want;
  } cases[] = {
      {pair.A(), 115200, "Serial port busy"},
      {pair.B() + "-missing", 115200, "Serial port not found"},
      {"/dev/null", 115200, "Invalid serial port"},  // not a terminal
      {pair.B(), 12345, "Invalid serial port"},      // no such line speed
      {dir, 115200, std::strerror(EISDIR)},          // anything else keeps its own text
  };
  for (const auto& c : cases) {
    auto s = io::OpenSerial(c.name, c.baud);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error().Text(), c.want) << c.name << " at " << c.baud;
  }
  // A failed open leaves nothing held behind.
  EXPECT_TRUE(io::OpenSerial(pair.B(), 9600).ok());
}

}  // namespace
