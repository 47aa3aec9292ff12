#include "zor_simple/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <exception>

namespace zor_simple {

Dispatcher::Dispatcher(std::shared_ptr<io::Stream> rw, std::shared_ptr<logger::Logger> logger,
                       std::chrono::nanoseconds timeOut, int repeat, bool withAddress)
    : rw_(std::move(rw)),
      logger_(std::move(logger)),
      c_(std::make_shared<zor::Chan<Event>>(kEventCapacity)),
      err_(std::make_shared<zor::Chan<zor::Error>>(1)),
      timeOut_(timeOut),
      repeat_(repeat),
      withAddress_(withAddress) {
  if (!rw_->Deliver(*this)) reader_ = std::thread([this] { ReadLoop(); });
}

Dispatcher::~Dispatcher() {
  Stop();
}

void Dispatcher::Stop() {
  std::lock_guard lock(stop_mu_);
  // A reader blocked on a full event queue or offering an answer must get free to see the end
  // of the stream.
  c_->close();
  {
    std::lock_guard subscribes(mu_);
    for (auto& [id, w] : subscribes_) {
      std::lock_guard lock(w->mu);
      w->stopped = true;
      w->arrived.notify_all();
    }
  }
  rw_->Close();
  if (reader_.joinable()) reader_.join();
}

std::shared_ptr<Dispatcher::Waiting> Dispatcher::WaitingFor(ObjectId id) {
  std::lock_guard lock(mu_);
  auto& w = subscribes_[id];
  if (!w) w = std::make_shared<Waiting>();
  return w;
}

zor::Result<Object> Dispatcher::Request(zor_simple::Request request, ObjectId id,
                                        std::optional<std::uint8_t> addr, std::optional<Pdu> pdu) {
  // A longer payload would not fit the frame's limit (and could overflow its length field).
  if ((pdu ? pdu->Payload.size() : 0) + (addr ? 1 : 0) > kMaxPayload) return ErrFrameTooLong;
  const Bytes frame = NewObject(request, id, addr, std::move(pdu)).Next().bytes;

  std::shared_ptr<Waiting> w = WaitingFor(id);
  // Answers are matched by object id alone: two requests for one id in flight at once could take
  // each other's answers, so they take turns.
  std::lock_guard turn(w->turn);
  {
    std::lock_guard lock(w->mu);
    w->inFlight = true;
  }
  struct Landing {
    Dispatcher& d;
    Waiting& w;
    ~Landing() { d.Land(w); }
  } landing{*this, *w};
  for (int attempt = 1;; ++attempt) {
    if (zor::Error err = send(frame)) return err;
    if (auto got = AwaitAnswer(*w)) return std::move(*got);
    Log(ErrTimeOut);
    if (attempt > repeat_) return ErrTimeOut;
  }
}

void Dispatcher::Land(Waiting& w) {
  std::unique_lock lock(w.mu);
  w.inFlight = false;
  std::optional<Object> late = std::move(w.answer);
  w.answer.reset();
  lock.unlock();
  // Handed over after the last wait ended: it is nobody's answer now, like any unclaimed frame.
  if (late) c_->send(Event{std::move(*late)});
}

std::optional<Object> Dispatcher::AwaitAnswer(Waiting& w) {
  std::unique_lock lock(w.mu);
  // An answer may already be there: it can arrive while the frame is still being written.
  w.arrived.wait_for(lock, std::max(timeOut_, std::chrono::nanoseconds::zero()),
                     [&] { return w.answer.has_value() || w.stopped; });
  std::optional<Object> got = std::move(w.answer);
  w.answer.reset();
  return got;
}

bool Dispatcher::HandOver(Waiting& w, Object& o) {
  {
    std::lock_guard lock(w.mu);
    if (!w.inFlight || w.answer || w.stopped) return false;
    w.answer.emplace(std::move(o));
  }
  // After the unlock: the request does not wake only to wait for the lock.
  w.arrived.notify_one();
  return true;
}

void Dispatcher::Modified(std::shared_ptr<Reportable> o) {
  c_->send(Event{std::move(o)});
}

zor::Error Dispatcher::send(std::span<const std::uint8_t> data) {
  if (logger_) logger_->Tx(data);
  zor::Error err = rw_->Write(data);
  if (err) Log(err);
  return err;
}

void Dispatcher::Log(const zor::Error& err) {
  if (logger_) logger_->Error(err);
}

void Dispatcher::ReadLoop() {
  zor::Error end;
  try {
    std::array<std::uint8_t, 1024> buffer;  // reused for every read
    while (reading_) {
      auto n = rw_->Read(buffer);
      if (!n) {
        end = n.error();
        break;
      }
      Received(std::span(buffer).first(*n));
    }
  } catch (const std::exception& e) {
    end = zor::Errorf("reader: %s", e.what());
  }
  Ended(end);
}

void Dispatcher::Received(std::span<const std::uint8_t> bytes) {
  if (!reading_) return;  // ended by a failure of its own; the stream may still deliver
  try {
    for (std::uint8_t byte : bytes)
      Feed(byte);
  } catch (const std::exception& e) {
    Ended(zor::Errorf("reader: %s", e.what()));
  }
}

void Dispatcher::Ended(const zor::Error& err) {
  if (!reading_.exchange(false)) return;
  if (logger_) {
    if (auto rest = parser_.Unfinished(); !rest.empty()) logger_->Rx(rest);
    logger_->Error(err);
  }
  err_->send(err);
  c_->close();
}

void Dispatcher::Feed(std::uint8_t byte) {
  switch (parser_.Push(byte)) {
    case FrameParser::Step::Pending:
      return;
    case FrameParser::Step::TooLong:
      return Refuse(ErrFrameTooLong);
    case FrameParser::Step::TooShort:
      return Refuse(ErrFrameTooShort);
    case FrameParser::Step::Complete:
      break;
  }
  auto frame = parser_.Frame();
  if (logger_) logger_->Rx(frame);
  auto o = parse(frame, withAddress_);
  if (!o) return Refuse(o.error());
  receive(std::move(*o));
}

void Dispatcher::Refuse(const zor::Error& err) {
  Log(err);
  c_->send(Event{err});
}

void Dispatcher::receive(Object o) {
  std::shared_ptr<Waiting> w;
  {
    std::lock_guard lock(mu_);
    auto it = subscribes_.find(o.objectId);
    if (it != subscribes_.end()) w = it->second;
  }
  if (w && HandOver(*w, o)) return;
  c_->send(Event{std::move(o)});
}

std::shared_ptr<Dispatcher> NewDispatcher(std::shared_ptr<io::Stream> reader,
                                          std::shared_ptr<logger::Logger> logger,
                                          std::chrono::nanoseconds timeOut, int repeat,
                                          bool withAddress) {
  return std::make_shared<Dispatcher>(std::move(reader), std::move(logger), timeOut, repeat,
                                      withAddress);
}

}  // namespace zor_simple
