/*
 * Checks the simple-protocol dispatcher over an in-memory stream. A frame is the start byte 0x1A,
 * then a 16-bit little-endian length counting every byte after the start byte. A body follows in
 * which frame byte 4 is the object id, and Seal appends a 2-byte FCS. Link builds a dispatcher
 * whose logger fills a Journal with "Rx", "Tx" and "Error" lines, and Render turns each event into
 * a short text. The tests feed bytes and play the device on another thread through the stream's
 * Written channel. They then compare returned answers, queued events, error channel values and
 * journal lines.
 */
#include "zor_simple/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "logger/chan_logger.hpp"
#include "support/frames.hpp"
#include "support/memory_stream.hpp"

using namespace std::chrono_literals;
using namespace zor_simple;
using testframes::FromHex;
using testframes::Hex;
using testframes::Seal;
using teststream::MemoryStream;

namespace {

// An overload set of lambdas for std::visit, with one call operator per alternative; the deduction
// guide lets Overloaded{...} be built without naming the lambda types.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Every logged value as one line: "Rx 1A 06 ...", "Tx ...", "Error text".
class Journal {
 public:
  // The returned function captures this, so the Journal must outlive the logger; Link's journal
  // member is destroyed after d for that reason.
  logger::lf Func() {
    return [this](const logger::Value& v) {
      std::string line =
          std::visit(Overloaded{[](const logger::Rx& rx) { return "Rx " + Hex(rx.bytes); },
                                [](const logger::Tx& tx) { return "Tx " + Hex(tx.bytes); },
                                [](const zor::Error& err) { return "Error " + err.Text(); }},
                     v);
      // Lines may arrive from other threads while the test reads them, hence the lock.
      std::lock_guard lock(mu_);
      lines_.push_back(std::move(line));
    };
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // rfind from position 0 can only match at the start, so this counts lines beginning with prefix.
  int Count(const std::string& prefix) {
    int n = 0;
    for (const auto& line : Lines())
      n += line.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// The object id comes first. A PDU of up to 8 bytes is shown in hex and a longer one only by its
// length, as in "frame 13 (1024 bytes)".
std::string Render(const Event& e) {
  return std::visit(
      Overloaded{[](const Object& o) {
                   std::string s = "frame " + std::to_string(o.objectId);
                   // A frame without a PDU renders as the id alone, as kGet1 gives "frame 1".
                   if (!o.pdu) return s;
                   const Bytes& p = o.Pdu();
                   return s + (p.size() <= 8 ? " " + Hex(p)
                                             : " (" + std::to_string(p.size()) + " bytes)");
                 },
                 [](const zor::Error& err) { return "error " + err.Text(); },
                 [](const std::shared_ptr<Reportable>&) { return std::string("report"); }},
      e);
}

struct Report : Reportable {};

// A dispatcher on an in-memory stream, with its traffic journal.
struct Link {
  // d is declared after journal and stream, so both are built before NewDispatcher uses them.
  // timeOut is the wait per attempt and repeat the number of extra attempts, as RequestAttempts
  // shows.
  explicit Link(std::chrono::nanoseconds timeOut = 50ms, int repeat = 0)
      : d(NewDispatcher(stream, logger::NewLogger(journal->Func()), timeOut, repeat, false)) {}

  // The far end hangs up; returns every event once the reader has ended.
  std::vector<std::string> EndAndDrain() {
    // End makes the stream report end of input; the reader then closes the event queue, which ends
    // the loop.
    stream->End();
    std::vector<std::string> events;
    while (auto e = d->Receive()->recv())
      events.push_back(Render(*e));
    return events;
  }

  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<MemoryStream> stream = std::make_shared<MemoryStream>();
  std::shared_ptr<Dispatcher> d;
};

// kGet1 asks for object 1 and kSet11 carries object 11 with PDU 01, both complete with their FCS.
const std::string kGet1 = "1A 06 00 00 01 CD A6";
const std::string kSet11 = "1A 0B 00 01 0B 01 00 01 00 01 CB EA";

// An answer from object `id` with response 0 and `payload`, as hex.
std::string Answer(ObjectId id, Bytes payload) {
  // Bytes 1 and 2 are the length, filled in below; then come response 0, the id and the four bytes
  // 01 00 01 00 ahead of the payload.
  Bytes body = {0x1A, 0, 0, 0x00, id, 0x01, 0x00, 0x01, 0x00};
  body.insert(body.end(), payload.begin(), payload.end());
  // The +2 is for the FCS that Seal appends, and the length excludes only the start byte: a 2-byte
  // payload gives 13 bytes and length 12 (0C 00).
  std::size_t n = body.size() + 2;
  body[1] = static_cast<std::uint8_t>(n - 1);
  body[2] = static_cast<std::uint8_t>((n - 1) >> 8);
  return Hex(Seal(body));
}

}  // namespace

// A stream whose writes wait for the gate: a request stays in the middle of sending.
struct GatedWrites final : io::Stream {
  MemoryStream inner;
  // writing has room for one signal, so Write can announce itself with nobody receiving; gate is
  // unbuffered, so Write blocks until the test sends on it.
  zor::Chan<bool> writing{1};
  zor::Chan<bool> gate{0};
  zor::Result<std::size_t> Read(std::span<std::uint8_t> buffer) override {
    return inner.Read(buffer);
  }
  zor::Error Write(std::span<const std::uint8_t>) override {
    writing.send(true);
    // The bytes are not kept. A closed gate makes recv empty, so Write returns ErrEof.
    return gate.recv() ? zor::Error() : io::ErrEof;
  }
  // Closing the gate frees any Write still waiting.
  void Close() override {
    gate.close();
    inner.Close();
  }
};

TEST(Dispatcher, ByteParser) {
  // The longest accepted frame: length 0x040A = 1034, with a 1024-byte PDU.
  const std::string longest = Hex(Seal([] {
    Bytes b = {0x1A, 0x0A, 0x04, 0x00, 13, 0x01, 0x00, 0x01, 0x00};
    b.resize(b.size() + 1024, 0x55);
    return b;
  }()));
  // Eight bytes in all, sealed and well formed, but too short for the counters, as its row below
  // expects.
  const std::string eightBytes = Hex(Seal({0x1A, 0x07, 0x00, 0x00, 0x01, 0x02}));
  const std::string startByteInside = Answer(7, {0x1A, 0x1A});
  struct Case {
    std::string name;
    std::vector<std::string> reads;  // one Read each
    std::vector<std::string> log;
    std::vector<std::string> events;
  };
  // The log rows show that the reader logs Rx for a whole frame before checking its FCS or
  // counters. A length out of range is logged as an error without Rx, and the search resumes at
  // the next 0x1A. A frame cut off by the end is logged as Rx and yields no event.
  const std::vector<Case> cases = {
      {"bytes before the start byte are dropped",
       {"00 FF 06 " + kGet1},
       {"Rx " + kGet1, "Error EOF"},
       {"frame 1"}},
      {"a frame split across reads",
       {"1A 0B", "00 01 0B 01 00", "01 00 01 CB EA"},
       {"Rx " + kSet11, "Error EOF"},
       {"frame 11 01"}},
      {"two frames in one read, in order",
       {kGet1 + " " + kSet11},
       {"Rx " + kGet1, "Rx " + kSet11, "Error EOF"},
       {"frame 1", "frame 11 01"}},
      {"0x1A inside a frame is data",
       {startByteInside},
       {"Rx " + startByteInside, "Error EOF"},
       {"frame 7 1A 1A"}},
      {"length 1034 is accepted",
       {longest},
       {"Rx " + longest, "Error EOF"},
       {"frame 13 (1024 bytes)"}},
      {"length 1035 is refused, then the next frame is found",
       {"1A 0B 04 00 00 00 " + kGet1},
       {"Error FrameTooLong", "Rx " + kGet1, "Error EOF"},
       {"error FrameTooLong", "frame 1"}},
      {"length 65535 is refused",
       {"1A FF FF 01 02", kGet1},
       {"Error FrameTooLong", "Rx " + kGet1, "Error EOF"},
       {"error FrameTooLong", "frame 1"}},
      {"length below 3 is refused",
       {"1A 02 00 " + kGet1},
       {"Error FrameTooShort", "Rx " + kGet1, "Error EOF"},
       {"error FrameTooShort", "frame 1"}},
      {"bad FCS",
       {"1A 06 00 00 01 CD A7"},
       {"Rx 1A 06 00 00 01 CD A7", "Error fcs16_error", "Error EOF"},
       {"error fcs16_error"}},
      {"8-byte frame is too short for its counters",
       {eightBytes},
       {"Rx " + eightBytes, "Error FrameTooShort", "Error EOF"},
       {"error FrameTooShort"}},
      {"stream ends mid-frame", {"1A 06 00 00 01"}, {"Rx 1A 06 00 00 01", "Error EOF"}, {}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Link link;
    for (const auto& read : tc.reads)
      link.stream->Feed(FromHex(read));
    EXPECT_EQ(link.EndAndDrain(), tc.events);
    EXPECT_EQ(link.journal->Lines(), tc.log);
    // After the end, the error channel holds ErrEof and the event queue is closed.
    auto end = link.d->Error()->try_recv();
    ASSERT_TRUE(end);
    EXPECT_EQ(*end.value, io::ErrEof);
    EXPECT_TRUE(link.d->Receive()->closed());
  }
}

// repeat is the number of extra attempts, so a silent device gets repeat + 1 sends and as many
// time-outs, and a negative repeat still sends once. A write error ends the request with that
// error and no retry.
TEST(Dispatcher, RequestAttempts) {
  const zor::Error broken = zor::Error::New("broken pipe");
  struct Case {
    std::string name;
    int repeat;
    int answerOnAttempt;  // 0: the device stays silent
    zor::Error writeError;
    zor::Error want;
    int sends;
    int timeouts;
  };
  const std::vector<Case> cases = {
      {"answered at once", 2, 1, {}, {}, 1, 0},
      {"answered on the second attempt", 2, 2, {}, {}, 2, 1},
      {"repeat 0, silent device", 0, 0, {}, ErrTimeOut, 1, 1},
      {"repeat 2, silent device", 2, 0, {}, ErrTimeOut, 3, 3},
      {"negative repeat sends once", -1, 0, {}, ErrTimeOut, 1, 1},
      {"write error ends at once", 2, 0, broken, broken, 1, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Link link(50ms, tc.repeat);
    // From here on every write to the stream returns this error.
    if (tc.writeError) link.stream->FailWrites(tc.writeError);
    std::thread device([&] {
      int attempt = 0;
      // The device loop runs until Written yields nothing, and the join after Stop relies on that.
      while (auto frame = link.stream->Written().recv()) {
        // The Get frame for object 12, as the dispatcher seals it.
        EXPECT_EQ(Hex(*frame), "1A 06 00 00 0C 28 7D");
        if (++attempt == tc.answerOnAttempt) link.stream->Feed(FromHex(Answer(12, {0xAB, 0xCD})));
      }
    });
    auto start = std::chrono::steady_clock::now();
    auto got = link.d->Request(Request::Get, 12, std::nullopt, std::nullopt);
    auto took = std::chrono::steady_clock::now() - start;
    link.d->Stop();
    device.join();

    if (tc.want) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), tc.want);
    } else {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(got->objectId, 12);
      EXPECT_EQ(Hex(got->Pdu()), "AB CD");
    }
    EXPECT_EQ(link.journal->Count("Tx 1A 06 00 00 0C 28 7D"), tc.sends);
    EXPECT_EQ(link.journal->Count("Error timeout"), tc.timeouts);
    if (tc.writeError) {
      EXPECT_EQ(link.journal->Count("Error broken pipe"), 1);
    }
    // Each time-out waited at least the full 50 ms.
    EXPECT_GE(took, tc.timeouts * 50ms);
  }
}

TEST(Dispatcher, RequestRefusesAnOversizedPayloadWithoutSending) {
  Link link;
  // A 1025-byte PDU is one byte over the 1024 that the longest accepted frame holds.
  auto got = link.d->Request(Request::Set, 13, std::nullopt, NewPduFragment(1, 1, Bytes(1025)));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), ErrFrameTooLong);
  // Timeout from try_recv means nothing was written.
  EXPECT_EQ(link.stream->Written().try_recv().status, zor::ChanStatus::Timeout);
}

TEST(Dispatcher, UnclaimedAnswersGoToTheEventQueue) {
  Link link(50ms, 0);
  // Nobody ever asked object 1: straight to the event queue.
  link.stream->Feed(FromHex(kGet1));
  auto first = link.d->Receive()->recv_for(700ms);
  ASSERT_TRUE(first);
  EXPECT_EQ(Render(*first.value), "frame 1");

  // Object 12's request has timed out and nothing asks for 12 any more: its late answer is queued
  // at once.
  ASSERT_EQ(link.d->Request(Request::Get, 12, std::nullopt, std::nullopt).error(), ErrTimeOut);
  link.stream->Feed(FromHex(Answer(12, {0x01})));
  auto late = link.d->Receive()->recv_for(500ms);
  ASSERT_TRUE(late);
  EXPECT_EQ(Render(*late.value), "frame 12 01");
}

TEST(Dispatcher, AnAnswerNobodyWaitsForDoesNotHoldUpTheNext) {
  // On a shared port every session sees every answer: one meant for another session must not
  // keep this reader from the answer its own request waits for. The device thread answers within
  // the time-out even on a loaded machine.
  Link link(1500ms, 0);
  // No device runs yet, so this times out and leaves nothing waiting for 12.
  ASSERT_EQ(link.d->Request(Request::Get, 12, std::nullopt, std::nullopt).error(), ErrTimeOut);
  std::thread device([&] {
    // The device waits for 13's frame but feeds an answer for 12 first.
    if (link.stream->Written().recv()) {
      link.stream->Feed(FromHex(Answer(12, {0x01})));
      link.stream->Feed(FromHex(Answer(13, {0x02})));
    }
  });
  auto got = link.d->Request(Request::Get, 13, std::nullopt, std::nullopt);
  device.join();
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(Render(Event{*got}), "frame 13 02");
  // The answer for 12 went to the event queue.
  auto other = link.d->Receive()->recv_for(1s);
  ASSERT_TRUE(other);
  EXPECT_EQ(Render(*other.value), "frame 12 01");
}

TEST(Dispatcher, CorruptAnswerDoesNotWakeTheRequest) {
  Link link(300ms, 0);
  Bytes bad = FromHex(Answer(12, {0x01}));
  // Byte 9 is the first payload byte, and flipping one bit there breaks the FCS.
  bad[9] ^= 0x10;
  std::thread device([&] {
    if (link.stream->Written().recv()) link.stream->Feed(bad);
  });
  auto got = link.d->Request(Request::Get, 12, std::nullopt, std::nullopt);
  device.join();
  // The corrupt answer is not matched to the request, which times out; its error is queued as an
  // event instead.
  EXPECT_EQ(got.error(), ErrTimeOut);
  auto e = link.d->Receive()->recv_for(1s);
  ASSERT_TRUE(e);
  EXPECT_EQ(Render(*e.value), "error fcs16_error");
}

TEST(Dispatcher, RequestsForOneIdTakeTurns) {
  Link link(2s, 0);
  // overlapped records a second frame for id 5 written before the first one was answered.
  std::atomic<bool> overlapped{false};
  std::thread device([&] {
    for (std::uint8_t n = 1; n <= 2; ++n) {
      if (!link.stream->Written().recv_for(5s)) return;
      // While this request waits for its answer, the other must not have been sent.
      if (link.stream->Written().recv_for(100ms)) overlapped = true;
      // The n-th answer carries n, so two different payloads show each request got the answer to
      // its own frame.
      link.stream->Feed(FromHex(Answer(5, {n})));
    }
  });
  Bytes answers[2];
  std::thread other([&] {
    auto got = link.d->Request(Request::Get, 5, std::nullopt, std::nullopt);
    if (got) answers[1] = got->Pdu();
  });
  auto got = link.d->Request(Request::Get, 5, std::nullopt, std::nullopt);
  if (got) answers[0] = got->Pdu();
  other.join();
  device.join();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(answers[0].size(), 1u);
  ASSERT_EQ(answers[1].size(), 1u);
  EXPECT_NE(answers[0], answers[1]);  // each took the answer to its own frame
}

TEST(Dispatcher, RequestsForDifferentIdsRunTogether) {
  Link link(2s, 0);
  std::thread device([&] {
    // Both frames are out before either is answered; answer in reverse order.
    auto a = link.stream->Written().recv();
    auto b = link.stream->Written().recv();
    if (!a || !b) return;
    // Byte 4 of each written frame is its object id, used here as both the answer's id and its
    // one-byte payload.
    link.stream->Feed(FromHex(Answer((*b)[4], {(*b)[4]})));
    link.stream->Feed(FromHex(Answer((*a)[4], {(*a)[4]})));
  });
  // A placeholder until the thread assigns its result.
  zor::Result<Object> got6 = zor::Error();
  std::thread other([&] { got6 = link.d->Request(Request::Get, 6, std::nullopt, std::nullopt); });
  auto got5 = link.d->Request(Request::Get, 5, std::nullopt, std::nullopt);
  other.join();
  device.join();
  ASSERT_TRUE(got5);
  ASSERT_TRUE(got6);
  EXPECT_EQ(got5->Pdu(), Bytes{5});
  EXPECT_EQ(got6->Pdu(), Bytes{6});
}

TEST(Dispatcher, ModifiedReachesTheEventQueueAndIsDroppedAfterTheEnd) {
  Link link;
  auto report = std::make_shared<Report>();
  // Modified puts the report on the event queue as the shared_ptr alternative.
  link.d->Modified(report);
  auto e = link.d->Receive()->recv_for(1s);
  ASSERT_TRUE(e);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Reportable>>(*e.value));
  EXPECT_EQ(std::get<std::shared_ptr<Reportable>>(*e.value), report);

  EXPECT_TRUE(link.EndAndDrain().empty());
  link.d->Modified(report);  // the link has ended: neither blocks nor fails
  // Closed: the queue stays closed and the late report is not in it.
  EXPECT_EQ(link.d->Receive()->try_recv().status, zor::ChanStatus::Closed);
}

TEST(Dispatcher, RequestAfterTheEndWritesThenTimesOut) {
  auto stream = std::make_shared<MemoryStream>();
  // No logger, one extra attempt and 20 ms per attempt.
  auto d = NewDispatcher(stream, nullptr, 20ms, 1, false);
  stream->End();
  // Error gives ErrEof once the reader has ended.
  EXPECT_EQ(d->Error()->recv(), io::ErrEof);
  EXPECT_EQ(d->Request(Request::Get, 1, std::nullopt, std::nullopt).error(), ErrTimeOut);
  // Two writes, one per attempt, although nothing can answer.
  EXPECT_TRUE(stream->Written().try_recv());
  EXPECT_TRUE(stream->Written().try_recv());
}

// Stopping never hangs or leaves the reader behind, also when the reader is blocked on a full
// event queue or in a read.
TEST(Dispatcher, StopsInOrderWhateverTheReaderIsDoing) {
  for (int i = 0; i < 20; ++i) {
    auto stream = std::make_shared<MemoryStream>();
    // A 10 ms time-out with no repeats; the logger drops every value.
    auto d = NewDispatcher(stream, logger::NewLogger([](const logger::Value&) {}), 10ms, 0, false);
    if (i % 2 == 0) {
      for (int k = 0; k < 15; ++k)
        stream->Feed(FromHex(kGet1));  // nobody drains: the reader blocks on the 11th
    }
    auto events = d->Receive();
    // Dropping the only dispatcher handle must stop the reader even while it waits on the full
    // queue; the kept events channel must then close so that the drain ends.
    d.reset();
    int queued = 0;
    while (events->recv())
      ++queued;
    // At most 10 events can have been queued.
    EXPECT_LE(queued, 10);
  }
}

TEST(Dispatcher, AnAnswerWhileTheFrameIsStillBeingWrittenIsKept) {
  auto stream = std::make_shared<GatedWrites>();
  // The request's write blocks on the gate while its answer is already arriving.
  auto d = NewDispatcher(stream, nullptr, 5s, 0, false);
  zor::Result<Object> got = ErrTimeOut;
  std::thread request([&] { got = d->Request(Request::Get, 12, std::nullopt, std::nullopt); });
  // Waits until the request's frame is inside Write.
  ASSERT_TRUE(stream->writing.recv());
  stream->inner.Feed(FromHex(Answer(12, {0x01})));
  std::this_thread::sleep_for(50ms);  // the reader has handed it over by now
  stream->gate.send(true);
  request.join();
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(Render(Event{*got}), "frame 12 01");
  // The answer went to the request, not to the event queue.
  EXPECT_EQ(d->Receive()->try_recv().status, zor::ChanStatus::Timeout);
}

TEST(Dispatcher, StopEndsAWaitingRequestAtOnce) {
  // A 30 s time-out, so only Stop can end the request within 10 s.
  Link link(30s, 0);
  std::thread request(
      [&] { EXPECT_FALSE(link.d->Request(Request::Get, 12, std::nullopt, std::nullopt)); });
  // The request's frame is out before Stop is called.
  ASSERT_TRUE(link.stream->Written().recv_for(2s));
  auto start = std::chrono::steady_clock::now();
  link.d->Stop();
  request.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Stop leaves ErrEof on the error channel.
  EXPECT_EQ(link.d->Error()->try_recv().value, io::ErrEof);
}
