/*
 * Holds the parts of SerialStream shared by every system: open-error mapping, the blocking Read,
 * the guarded line controls and Close. Each operation on the port counts itself in users_ under
 * mu_ and leaves through Leave. Close can therefore set closed_, cancel a pending read and wake a
 * waiting writer, then wait for users_ to reach zero before closing the port. Read runs the
 * io_context on the calling thread until its single async read completes.
 */
#include "io/serial_stream.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>

#include "io/serial_open.hpp"

namespace io {

namespace asio = boost::asio;
using boost::system::error_code;

zor::Error serial::OpenError(const error_code& ec, const OpenCodes& codes) {
  // Only system-category codes are matched against the lists; an error from any other category
  // keeps its own message.
  if (ec.category() == boost::system::system_category()) {
    auto in = [&](std::initializer_list<int> list) {
      return std::find(list.begin(), list.end(), ec.value()) != list.end();
    };
    if (in(codes.busy)) return ErrSerialBusy;
    if (in(codes.notFound)) return ErrSerialNotFound;
    if (in(codes.invalid)) return ErrSerialInvalid;
  }
  return zor::Error::New(ec.message());
}

zor::Result<std::shared_ptr<SerialStream>> OpenSerial(const std::string& name, unsigned baud) {
  config::Line line;
  line.Baud = baud;
  return OpenSerial(name, line);
}

SerialStream::SerialStream() = default;

void SerialStream::Leave() {
  std::lock_guard lock(mu_);
  if (--users_ == 0) idle_.notify_all();
}

zor::Result<std::size_t> SerialStream::Read(std::span<std::uint8_t> buffer) {
  error_code result;
  std::size_t count = 0;
  {
    std::lock_guard lock(mu_);
    if (closed_) return ErrEof;
    ++users_;
    // reading_ tells Close that a read is pending and needs a posted cancel. It is set under the
    // same lock as the closed_ check, so Close cannot miss it.
    reading_ = true;
    port_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                          [&](const error_code& ec, std::size_t n) {
                            result = ec;
                            count = n;
                          });
  }
  // restart is needed because the previous run() returned after running out of work, which leaves
  // the context stopped.
  ioc_.restart();
  // Returns when no work is left, that is, after the read handler has run.
  ioc_.run();
  bool closed = false;
  {
    std::lock_guard lock(mu_);
    reading_ = false;
    closed = closed_;
  }
  Leave();
  // A read cancelled by Close arrives as operation_aborted and is reported as ErrEof, the same as
  // end of file.
  if (closed || result == asio::error::operation_aborted || result == asio::error::eof) {
    return ErrEof;
  }
  if (result) return zor::Error::New(result.message());
  return count;
}

template <typename Op>
auto SerialStream::Control(Op op) -> decltype(op()) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return ErrEof;
    ++users_;
  }
  // op runs outside mu_, so a slow system call does not block other threads taking the lock;
  // users_ alone keeps Close waiting.
  auto result = op();
  Leave();
  return result;
}

zor::Error SerialStream::SetLine(const config::Line& line) {
  return Control([&] { return ApplyLine(port_, line); });
}

zor::Error SerialStream::SetDtr(bool on) {
  return Control([&] { return io::SetDtr(port_, on); });
}

zor::Error SerialStream::SetRts(bool on) {
  return Control([&] { return io::SetRts(port_, on); });
}

zor::Error SerialStream::SetBreak(bool on) {
  return Control([&] { return io::SetBreak(port_, on); });
}

zor::Error SerialStream::Purge(bool input, bool output) {
  return Control([&] { return io::Purge(port_, input, output); });
}

zor::Result<ModemStatus> SerialStream::Modem() {
  return Control([&]() -> zor::Result<ModemStatus> { return ReadModem(port_); });
}

zor::Result<LineErrors> SerialStream::Errors() {
  return Control([&]() -> zor::Result<LineErrors> { return ReadLineErrors(port_); });
}

void SerialStream::Close() {
  std::unique_lock lock(mu_);
  if (!closed_) {
    closed_ = true;
    // The read is cancelled on the reading thread, inside its own run(): the port is never
    // touched by two threads at once.
    if (reading_) {
      asio::post(ioc_, [this] {
        error_code ignored;
        port_.cancel(ignored);
      });
    }
    WakeWriter();
  }
  // Waits for every Read, Write and Control call counted in users_, so the port is closed only
  // after they have left.
  idle_.wait(lock, [this] { return users_ == 0; });
  error_code ignored;
  if (port_.is_open()) port_.close(ignored);
}

}  // namespace io
