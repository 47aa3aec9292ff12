// The port registry over an in-memory port: shares, fan-out in pooled buffers, and the ends.

#include "api/ports/ports.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "api/session/instance.hpp"
#include "io/serial_ports.hpp"
#include "support/memory_stream.hpp"
#include "zor_simple/dispatcher.hpp"
#include "zor_simple/object.hpp"

namespace {

using namespace std::chrono_literals;
using teststream::Bytes;
using teststream::MemoryStream;

// The device's answer to a read of object 1 (the serial number).
Bytes serialAnswer() {
  return zor_simple::NewObject(zor_simple::Request::Get, 1, std::nullopt,
                               zor_simple::NewPdu(Bytes{'V', 'T', '1'}))
      .Next()
      .bytes;
}

struct Opener {
  std::shared_ptr<MemoryStream> port = std::make_shared<MemoryStream>();
  int opened = 0;
  api::connFunc func() {
    return [this](bool reconnect) -> zor::Result<std::shared_ptr<io::Stream>> {
      EXPECT_FALSE(reconnect);
      ++opened;
      return std::shared_ptr<io::Stream>(port);
    };
  }
};

std::vector<std::size_t> readAll(io::Stream& s, std::size_t piece, std::size_t total) {
  std::vector<std::size_t> counts;
  std::vector<std::uint8_t> b(piece);
  for (std::size_t got = 0; got < total;) {
    auto n = s.Read(b);
    if (!n) break;
    counts.push_back(*n);
    got += *n;
  }
  return counts;
}

TEST(Ports, OneOpeningSharedBySessionsUntilTheLastLeaves) {
  api::ports registry;
  Opener open;
  int a = 0, b = 0;
  auto va = registry.Subscribe(&a, "COM3", open.func());
  auto vb = registry.Subscribe(&b, "COM3", open.func());
  ASSERT_TRUE(va.ok() && vb.ok());
  EXPECT_EQ(open.opened, 1);
  EXPECT_EQ(registry.Shares("COM3"), 2u);

  Bytes data(25);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = std::uint8_t(i);
  open.port->Feed(data);
  EXPECT_EQ(readAll(**va, 10, 25), (std::vector<std::size_t>{10, 10, 5}));
  EXPECT_EQ(readAll(**vb, 1024, 25), (std::vector<std::size_t>{25}));

  // Writes of both sessions reach the port whole.
  ASSERT_FALSE((*va)->Write(Bytes{1, 2, 3}));
  ASSERT_FALSE((*vb)->Write(Bytes{4, 5}));
  EXPECT_EQ(*open.port->Written().recv(), (Bytes{1, 2, 3}));
  EXPECT_EQ(*open.port->Written().recv(), (Bytes{4, 5}));

  // A queued buffer is still read after the share is withdrawn, then the end of the stream.
  open.port->Feed(Bytes{9, 9, 9});
  std::vector<std::uint8_t> three(3);
  EXPECT_EQ(*(*vb)->Read(three), 3u);  // handed out to both under the port lock
  registry.Unsubscribe(&a, "COM3");
  EXPECT_EQ(registry.Shares("COM3"), 1u);
  std::vector<std::uint8_t> rest(8);
  EXPECT_EQ(*(*va)->Read(rest), 3u);
  EXPECT_EQ((*va)->Read(rest).error(), io::ErrEof);

  registry.Unsubscribe(&a, "COM3");  // no share: nothing changes
  registry.Unsubscribe(&b, "COM9");  // no such port
  EXPECT_EQ(registry.Shares("COM3"), 1u);
  registry.Unsubscribe(&b, "COM3");
  EXPECT_EQ(registry.Shares("COM3"), 0u);
  EXPECT_EQ((*vb)->Read(rest).error(), io::ErrEof);
  ASSERT_TRUE(registry.Subscribe(&a, "COM3", open.func()).ok());
  EXPECT_EQ(open.opened, 2);
  registry.Unsubscribe(&a, "COM3");
}

// What a view hands to its receiver, on the port's reader thread.
struct Recorder final : io::Receiver {
  std::mutex mu;
  Bytes got;
  std::vector<zor::Error> ends;
  void Received(std::span<const std::uint8_t> b) override {
    std::lock_guard lock(mu);
    got.insert(got.end(), b.begin(), b.end());
  }
  void Ended(const zor::Error& err) override {
    std::lock_guard lock(mu);
    ends.push_back(err);
  }
  std::pair<Bytes, std::vector<zor::Error>> Seen() {
    std::lock_guard lock(mu);
    return {got, ends};
  }
};

TEST(Ports, AReceiverGetsWhatWasQueuedThenEveryByteThenOneEnd) {
  api::ports registry;
  Opener open;
  int a = 0, b = 0;
  auto va = registry.Subscribe(&a, "COM3", open.func());
  auto vb = registry.Subscribe(&b, "COM3", open.func());
  ASSERT_TRUE(va.ok() && vb.ok());
  std::vector<std::uint8_t> buf(8);
  open.port->Feed(Bytes{1, 2, 3});
  ASSERT_EQ(*(*vb)->Read(buf), 3u);  // queued for both before a's receiver comes

  Recorder r;
  ASSERT_TRUE((*va)->Deliver(r));
  open.port->Feed(Bytes{4, 5});
  ASSERT_EQ(*(*vb)->Read(buf), 2u);        // the other session still reads its own view
  EXPECT_EQ(registry.Shares("COM3"), 2u);  // waits for the port lock: that buffer is handed out
  EXPECT_EQ(r.Seen().first, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_TRUE(r.Seen().second.empty());
  ASSERT_FALSE((*va)->Write(Bytes{7}));
  EXPECT_EQ(*open.port->Written().recv(), (Bytes{7}));

  registry.Unsubscribe(&a, "COM3");
  (*va)->Close();  // ended already: no second end
  open.port->Feed(Bytes{6});
  ASSERT_EQ(*(*vb)->Read(buf), 1u);
  EXPECT_EQ(registry.Shares("COM3"), 1u);
  EXPECT_EQ(r.Seen(), std::make_pair(Bytes{1, 2, 3, 4, 5}, std::vector<zor::Error>{io::ErrEof}));

  // A view closed before it delivers hands over what it had queued, and its end, at once.
  int c = 0;
  auto vc = registry.Subscribe(&c, "COM3", open.func());
  ASSERT_TRUE(vc.ok());
  open.port->Feed(Bytes{8, 9});
  ASSERT_EQ(*(*vc)->Read(buf), 2u);
  EXPECT_EQ(registry.Shares("COM3"), 2u);  // the pass is over: b has that buffer queued
  registry.Unsubscribe(&b, "COM3");
  Recorder late;
  ASSERT_TRUE((*vb)->Deliver(late));
  EXPECT_EQ(late.Seen(), std::make_pair(Bytes{8, 9}, std::vector<zor::Error>{io::ErrEof}));
  registry.Unsubscribe(&c, "COM3");
}

// The port's reader may be stuck in a dispatcher, handing it an event its full queue has no room
// for, while it holds the port: stopping that dispatcher frees it, and the port serves its other
// sessions on.
TEST(Ports, ADispatcherStopsWhileThePortsReaderIsBlockedInIt) {
  api::ports registry;
  Opener open;
  int a = 0, b = 0;
  auto va = registry.Subscribe(&a, "COM3", open.func());
  auto vb = registry.Subscribe(&b, "COM3", open.func());
  ASSERT_TRUE(va.ok() && vb.ok());
  std::atomic<std::size_t> othersBytes{0};
  std::thread other([&] {
    std::vector<std::uint8_t> buf(1024);
    while (auto n = (*vb)->Read(buf))
      othersBytes += *n;
  });

  auto d = zor_simple::NewDispatcher(*va, nullptr, 10ms, 0, false);
  const Bytes frame = serialAnswer();
  const std::size_t frames = zor_simple::Dispatcher::kEventCapacity + 5;
  for (std::size_t i = 0; i < frames; ++i)
    open.port->Feed(frame);  // unclaimed: each one an event, and nobody takes them
  auto events = d->Receive();
  for (int i = 0; i < 400 && events->size() < zor_simple::Dispatcher::kEventCapacity; ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(events->size(), zor_simple::Dispatcher::kEventCapacity);
  std::this_thread::sleep_for(20ms);  // the reader is blocked on the next one by now

  d->Stop();
  EXPECT_EQ(d->Error()->try_recv().value, io::ErrEof);
  std::size_t queued = 0;
  while (events->recv())
    ++queued;
  EXPECT_EQ(queued, zor_simple::Dispatcher::kEventCapacity);

  open.port->Feed(Bytes{7});
  const std::size_t all = frames * frame.size() + 1;
  for (int i = 0; i < 400 && othersBytes < all; ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(othersBytes, all);
  registry.Unsubscribe(&a, "COM3");
  EXPECT_EQ(registry.Shares("COM3"), 1u);
  registry.Unsubscribe(&b, "COM3");
  other.join();
}

// Two sessions on one port: one links and unlinks over and over while requests of both are in
// flight and the port's reader hands the answers to both dispatchers. A link ends (its share
// withdrawn, its dispatcher stopped) while the reader may be calling into it; the other session
// reads on throughout.
TEST(Ports, LinksEndWhileThePortsReaderHandsThemAnswers) {
  api::ports registry;
  Opener open;
  const api::connFunc cf = open.func();
  api::instance coming, staying;
  ASSERT_TRUE(staying.Connect(registry, "mem", cf, 200ms, 0).ok());
  std::thread device([&] {
    const Bytes answer = serialAnswer();
    while (open.port->Written().recv())
      open.port->Feed(answer);
  });

  std::atomic<bool> done{false};
  std::atomic<int> stayingRead{0};
  std::vector<std::thread> requesters;
  for (api::instance* s : {&coming, &staying}) {
    requesters.emplace_back([&, s] {
      while (!done) {
        auto got = s->GetObject(1, {}, nullptr);
        if (s == &staying && got.ok()) ++stayingRead;
        if (!got.ok() && got.error() == api::ErrNotConnected) std::this_thread::sleep_for(1ms);
      }
    });
  }
  for (int i = 0; i < 30; ++i) {
    EXPECT_TRUE(coming.Connect(registry, "mem", cf, 200ms, 0).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
    coming.Disconnect();
  }
  done = true;
  for (auto& t : requesters)
    t.join();
  EXPECT_GT(stayingRead, 0);
  EXPECT_EQ(registry.Shares("mem"), 1u);
  EXPECT_EQ(open.opened, 1);
  staying.Disconnect();
  EXPECT_EQ(registry.Shares("mem"), 0u);
  device.join();  // the port closed with the last share
}

TEST(Ports, AFailedOpeningRegistersNothing) {
  api::ports registry;
  int a = 0;
  const zor::Error busy = zor::Error::New("Serial port busy");
  auto v = registry.Subscribe(
      &a, "COM1", [&](bool) -> zor::Result<std::shared_ptr<io::Stream>> { return busy; });
  EXPECT_EQ(v.error(), busy);
  EXPECT_EQ(registry.Shares("COM1"), 0u);
}

TEST(Ports, APortThatFailsEndsEveryShareAndLeavesTheRegistry) {
  api::ports registry;
  Opener open;
  int a = 0, b = 0;
  auto va = registry.Subscribe(&a, "host:1", open.func());
  auto vb = registry.Subscribe(&b, "host:1", open.func());
  ASSERT_TRUE(va.ok() && vb.ok());
  open.port->End();
  std::vector<std::uint8_t> buf(16);
  EXPECT_EQ((*va)->Read(buf).error(), io::ErrEof);
  EXPECT_EQ((*vb)->Read(buf).error(), io::ErrEof);
  EXPECT_EQ(registry.Shares("host:1"), 0u);
  Opener fresh;
  ASSERT_TRUE(registry.Subscribe(&a, "host:1", fresh.func()).ok());
  EXPECT_EQ(fresh.opened, 1);
  registry.Unsubscribe(&a, "host:1");
}

TEST(Ports, SerialPortNamesShorterFirstThenByteByByte) {
  std::vector<std::string> names = {"COM10", "COM3", "COM1", "/dev/ttyS1", "/dev/ttyACM0", "COM2"};
  io::SortPortNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM10", "/dev/ttyS1",
                                             "/dev/ttyACM0"}));
}

}  // namespace
