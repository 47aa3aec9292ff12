#pragma once
// Runs the protocol over one byte stream. The incoming frames are found and decoded, and each is
// handed to the request in flight for that object id, or else to the event queue. Request sends a
// frame and waits for its answer with a time-out and repetitions; requests for one object id take
// turns, requests for different ids run together.
//
// The bytes come from a reader thread of the dispatcher's own, or, on a stream that delivers them
// (a shared port's view), on the stream's thread: the answer then reaches the waiting request
// from the thread that received it, with no thread between.
//
// Stopping: reading ends when the stream ends (it was closed or dropped); the error is then put on
// the error queue and the event queue is closed. Stop (and the destructor) closes the stream and
// waits until nothing is delivered any more, so no thread outlives the dispatcher.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "io/stream.hpp"
#include "logger/logger.hpp"
#include "zor/chan.hpp"
#include "zor/error.hpp"
#include "zor_simple/frame_parser.hpp"
#include "zor_simple/object.hpp"
#include "zor_simple/requester.hpp"

namespace zor_simple {

class Dispatcher final : public Requester, private io::Receiver {
 public:
  static constexpr std::size_t kEventCapacity = 10;

  // Starts reading at once. `logger` may be null. `timeOut` is one attempt's wait (zero or less:
  // attempts time out at once); a request is sent at most max(repeat, 0) + 1 times.
  Dispatcher(std::shared_ptr<io::Stream> rw, std::shared_ptr<logger::Logger> logger,
             std::chrono::nanoseconds timeOut, int repeat, bool withAddress);
  ~Dispatcher() override;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  zor::Result<Object> Request(zor_simple::Request request, ObjectId id,
                              std::optional<std::uint8_t> addr, std::optional<Pdu> pdu) override;
  // Dropped when the event queue is closed (the link has ended).
  void Modified(std::shared_ptr<Reportable> o) override;

  // The event queue (capacity 10); closed when the reader ends.
  std::shared_ptr<zor::Chan<Event>> Receive() const { return c_; }
  // The error queue (capacity 1): the error that ended the reader.
  std::shared_ptr<zor::Chan<zor::Error>> Error() const { return err_; }
  // False once the stream has ended: it delivers nothing more.
  bool Reading() const { return reading_; }

  // Closes the stream and waits for reading to end. Values still queued stay receivable;
  // whatever reading would still queue or hand over is dropped, and requests still waiting
  // end at once. Idempotent; not from the thread that reads or delivers.
  void Stop();

 private:
  // One object id's request in flight and the answer handed to it. The reader never waits for a
  // request to take an answer: on a shared port that would hold up every other session's answers.
  struct Waiting {
    std::mutex turn;  // held by the one request of this id in flight
    std::mutex mu;    // guards the fields below
    std::condition_variable arrived;
    bool inFlight = false;
    bool stopped = false;
    std::optional<Object> answer;
  };

  // Hands `o` to the request in flight for its id; false when there is none or it has an answer.
  static bool HandOver(Waiting& w, Object& o);
  // Waits up to the attempt's time-out for the answer; ends the wait at once once stopped.
  std::optional<Object> AwaitAnswer(Waiting& w);
  // Ends the request in flight; an answer that came too late goes to the event queue.
  void Land(Waiting& w);

  std::shared_ptr<Waiting> WaitingFor(ObjectId id);
  zor::Error send(std::span<const std::uint8_t> data);
  void ReadLoop();
  // The bytes of the stream and its end, from the reader or from the stream's thread; one call at
  // a time.
  void Received(std::span<const std::uint8_t> bytes) override;
  void Ended(const zor::Error& err) override;
  void Feed(std::uint8_t byte);
  void receive(Object o);
  void Refuse(const zor::Error& err);
  void Log(const zor::Error& err);

  const std::shared_ptr<io::Stream> rw_;
  const std::shared_ptr<logger::Logger> logger_;
  const std::shared_ptr<zor::Chan<Event>> c_;
  const std::shared_ptr<zor::Chan<zor::Error>> err_;
  const std::chrono::nanoseconds timeOut_;
  const int repeat_;
  const bool withAddress_;

  std::mutex mu_;  // guards subscribes_ only, held for the lookup
  std::map<ObjectId, std::shared_ptr<Waiting>> subscribes_;

  FrameParser parser_;  // the reading side's alone
  std::atomic<bool> reading_{true};

  std::mutex stop_mu_;  // makes Stop safe to call from two threads
  std::thread reader_;  // only for a stream that does not deliver; started once all above exists
};

std::shared_ptr<Dispatcher> NewDispatcher(std::shared_ptr<io::Stream> reader,
                                          std::shared_ptr<logger::Logger> logger,
                                          std::chrono::nanoseconds timeOut, int repeat,
                                          bool withAddress);

}  // namespace zor_simple
