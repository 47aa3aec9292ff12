#pragma once
// One session's link to a device: its share of a port, the dispatcher on that share and the event
// drain that serves the dispatcher. The link owns all of them for its whole life and releases them
// in one place, End, whatever ends it: a new connect, a disconnect, the end of a browser's
// WebSocket, the loss of the stream or the service stopping.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "api/ports/ports.hpp"
#include "io/stream.hpp"
#include "logger/chan_logger.hpp"
#include "zor/error.hpp"
#include "zor/threads.hpp"
#include "zor_simple/dispatcher.hpp"
#include "zor_simple/requester.hpp"

namespace api {

class DeviceLink;

// What a link reports to its session.
class LinkListener {
 public:
  virtual ~LinkListener() = default;
  // A frame sent or received, or a protocol error; on whichever thread logged it.
  virtual void Traffic(const logger::Value& v) = 0;
  // A device object's request starts, and it has its answer (or failed); on the requesting thread.
  virtual void RequestBegins() = 0;
  virtual void RequestEnds() = 0;
  // An event of the dispatcher's queue; on the drain's thread.
  virtual void Reported(const zor_simple::Event& e) = 0;
  // The stream delivers nothing more; the drain's last act, on its thread.
  virtual void Ended(DeviceLink& link) = 0;
};

class DeviceLink {
 public:
  // Takes a share of the port `name` in `registry` (opened through `open` unless it is open),
  // puts a dispatcher on it and starts the drain. `listener` must outlive the link.
  static zor::Result<std::shared_ptr<DeviceLink>> Open(ports& registry, std::string name,
                                                       const connFunc& open,
                                                       std::chrono::nanoseconds timeOut, int repeat,
                                                       LinkListener& listener);

  // A link over a requester the caller made and drains (tests, benchmarks): no port share and no
  // drain of its own; `stream`, when given, is closed at the end.
  DeviceLink(std::shared_ptr<io::Stream> stream, std::shared_ptr<zor_simple::Requester> requester);

  ~DeviceLink() { End(); }
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // Withdraws the port share (the dispatcher then reads the end of its stream, and the drain
  // reports it), waits for the drain and stops the dispatcher. Idempotent. Never from the drain,
  // and never under a lock the listener takes: the drain's reports would wait for it.
  void End();

  // True until the stream stops delivering or the link is ended.
  bool Live() const;
  // Whether the drain has events still to take (a report may be on its way to the listener).
  bool EventsQueued() const;

  zor_simple::Requester& Requester() const { return *requester_; }
  const std::string& Port() const { return name_; }

 private:
  DeviceLink() = default;
  void drain(LinkListener& listener);

  ports* registry_ = nullptr;  // where the share is held; null for a caller's requester
  std::string name_;
  std::shared_ptr<io::Stream> stream_;
  std::shared_ptr<zor_simple::Dispatcher> dispatcher_;  // null for a caller's requester
  std::shared_ptr<zor_simple::Requester> requester_;
  std::mutex endMu_;  // a second End waits until the first is done
  std::atomic<bool> ended_{false};
  zor::Threads drain_;  // last member: the drain uses the fields above
};

}  // namespace api
