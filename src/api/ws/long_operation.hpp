#pragma once
// The long operations of a browser connection (results readings, meter table reads, firmware
// transfers): how far they are, and stopping them from the browser with {"cancel": true}.
//
// Every inbound message is stamped with the connection's cancel count when it is read, before it
// waits its turn; an operation that a message started is cancelled by any cancel read after that
// message. So a cancel stops what was asked for before it, and never what comes after, and one with
// nothing running changes nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "api/session/instance.hpp"
#include "api/session/request_watch.hpp"

namespace api {

// What a cancelled operation ends with; the browser shows the text "ui.cancelled".
extern const zor::Error ErrCancelled;

// The cancels of one connection. Read and counted from any thread.
class Cancels {
 public:
  using Stamp = std::uint64_t;
  // The stamp of a message read now.
  Stamp Now() const { return count_.load(); }
  void Cancel() { count_.fetch_add(1); }
  // Whether a cancel came after the message stamped `s`.
  bool Since(Stamp s) const { return count_.load() != s; }

 private:
  std::atomic<Stamp> count_{0};
};

// One long operation, on the thread that runs it. Its requests pass Before and Answered (as the
// operation's RequestWatch): once cancelled, the next request is refused with ErrCancelled, so the
// one on the line is always answered first.
class LongOperation final : public RequestWatch {
 public:
  // Counts go to the browsers of `session` under the progress text `text`, unless `background`.
  LongOperation(instance& session, std::string text, bool background, const Cancels& cancels,
                Cancels::Stamp stamp);

  bool Cancelled() const { return cancels_.Since(stamp_); }

  // "progress" {"text", "done", "total", "unit"}: `done` of `total` units are through.
  void Count(std::uint64_t done, std::uint64_t total, std::string_view unit);

  // Called with every answer, for operations whose answers tell how far they are.
  void OnAnswer(std::function<void(const zor_simple::Object&)> f) { onAnswer_ = std::move(f); }

  zor::Error Before() override;
  void Answered(const zor_simple::Object& answer) override;

 private:
  instance& session_;
  const std::string text_;
  const bool background_;
  const Cancels& cancels_;
  const Cancels::Stamp stamp_;
  std::function<void(const zor_simple::Object&)> onAnswer_;
};

}  // namespace api
