#pragma once
// The port registry: one open port (serial port or TCP connection, by name) shared by every
// session linked to it. Each session reads the port through its own vport, which sees every byte
// the port receives; its writes reach the port whole. The port closes after its last session left.
// A vport can also hand its bytes to a receiver (the session's dispatcher) on the port's reader
// thread, so that an answer reaches its waiting request without a thread between.
//
// When a read from a port fails (cable pulled, peer closed), every session linked to it is told:
// its vport ends, so that its dispatcher ends and its browsers learn the link is gone, and the dead
// port leaves the registry, so that the next connect opens it afresh.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/stream.hpp"
#include "zor/chan.hpp"
#include "zor/error.hpp"
#include "zor/pool.hpp"
#include "zor/threads.hpp"

namespace api {

// Opens a link; `reconnect` is always false here.
using connFunc = std::function<zor::Result<std::shared_ptr<io::Stream>>(bool reconnect)>;

// One block received from a port, shared by reference among the sessions of that port.
struct buff {
  std::array<std::uint8_t, 1024> bytes{};
  std::size_t n = 0;
};
using BuffItem = zor::Item<buff>;

// The program's pool of receive buffers.
zor::Pool<buff>& buffPool();

class aport;

// One session's view of a port.
class vport final : public io::Stream {
 public:
  explicit vport(std::shared_ptr<aport> p);
  ~vport() override;

  zor::Result<std::size_t> Read(std::span<std::uint8_t> b) override;
  // One write to the port under the port's lock, so writes of sessions never interleave; "EOF"
  // once this view is closed.
  zor::Error Write(std::span<const std::uint8_t> b) override;
  // Ends this view's reading (a blocked Read returns EOF once the queued data is read; a receiver
  // gets what was queued and then the end). The share of the port is withdrawn only by the
  // registry's Unsubscribe.
  void Close() override;
  // The port's reader hands every buffer to `r` while it holds the port lock, as it would queue it.
  bool Deliver(io::Receiver& r) override;

 private:
  friend class aport;
  // Hands a received buffer on, taking over the holder the caller added for it.
  void offer(BuffItem* item);
  // Hands the queued buffers to the receiver; under deliverMu_.
  void flushLocked();

  const std::shared_ptr<aport> p_;
  zor::Chan<BuffItem*> r_{1};
  BuffItem* b_ = nullptr;  // being read out; the reading thread's alone
  std::size_t s_ = 0;
  // Guards receiver_ and is held while it runs; taken after the port lock.
  std::mutex deliverMu_;
  io::Receiver* receiver_ = nullptr;
};

// One open port. Its reader runs as a task of the registry and holds the port while it reads.
class aport {
 public:
  aport(std::string name, std::shared_ptr<io::Stream> rwc);
  ~aport();

 private:
  friend class ports;
  friend class vport;
  // Reads until a read fails; `onFailure` runs when it failed while the port was not being closed.
  void readLoop(const std::function<void(aport*)>& onFailure);
  // Closes the stream on purpose: the reader's failing read is then no link loss.
  void shut();
  // Closes every view and forgets them; under the port lock.
  void closeViewsLocked();

  const std::string name_;
  const std::shared_ptr<io::Stream> rwc_;
  std::atomic<bool> closing_{false};
  std::mutex mu_;  // the port lock: guards vports_ and every write; taken after the registry lock
  std::map<const void*, std::shared_ptr<vport>> vports_;
};

class ports {
 public:
  // Takes the buffer pool into being first, so that the pool, a static, outlives every registry
  // (the program's own is a static too) and its readers that hand buffers back at exit.
  ports() { (void)buffPool(); }
  ~ports();
  ports(const ports&) = delete;
  ports& operator=(const ports&) = delete;

  // A stream on the port `name` for the holder `share`, opened through `cf` unless it is open
  // already. A holder has at most one share of a port: a new one replaces the old.
  zor::Result<std::shared_ptr<io::Stream>> Subscribe(const void* share, const std::string& name,
                                                     const connFunc& cf);
  // Withdraws the holder's share of `name`; the port closes when no share is left.
  void Unsubscribe(const void* share, const std::string& name);

  // Whether a port of that name is open, and how many sessions share it.
  std::size_t Shares(const std::string& name);

 private:
  void failed(aport* p);

  std::mutex mu_;  // the registry lock
  std::map<std::string, std::shared_ptr<aport>> p_;
  zor::Threads readers_;  // one per open port; last member, so waited for before the rest goes
};

// The program's one port registry.
ports& portList();

// The machine's serial port names in display order (shorter first, then byte by byte).
zor::Result<std::vector<std::string>> getSerialPorts();

}  // namespace api
