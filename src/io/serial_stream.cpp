#include "io/serial_stream.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cerrno>
#include <cstring>

namespace io {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

zor::Error OpenError(const error_code& ec) {
  if (ec.category() == boost::system::system_category()) {
    switch (ec.value()) {
      case EBUSY:
      case EACCES:
      case EPERM:
      case EWOULDBLOCK:
        return ErrSerialBusy;
      case ENOENT:
      case ENODEV:
      case ENXIO:
        return ErrSerialNotFound;
      case ENOTTY:
      case EINVAL:
        return ErrSerialInvalid;
      default:
        break;
    }
  }
  return zor::Error::New(ec.message());
}

zor::Error ErrnoError(int err) {
  return zor::Error::New(std::strerror(err));
}

}  // namespace

zor::Result<std::shared_ptr<SerialStream>> OpenSerial(const std::string& name,
                                                      const config::Line& line) {
  std::shared_ptr<SerialStream> s(new SerialStream());
  s->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->wake_ < 0) return ErrnoError(errno);

  error_code ec;
  s->port_.open(name, ec);
  if (ec) return OpenError(ec);
  const int fd = s->port_.native_handle();
  // Taken per open file, so it holds against other openers in this process too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? ErrSerialBusy : ErrnoError(errno);
  }
  if (zor::Error err = ApplyLine(s->port_, line)) return err;

  // Many devices are powered or enabled through these lines. A pty has none.
  if (zor::Error err = io::SetDtr(s->port_, true)) return err;
  if (zor::Error err = io::SetRts(s->port_, true)) return err;
  return s;
}

zor::Result<std::shared_ptr<SerialStream>> OpenSerial(const std::string& name, unsigned baud) {
  config::Line line;
  line.Baud = baud;
  return OpenSerial(name, line);
}

SerialStream::SerialStream() = default;

SerialStream::~SerialStream() {
  Close();
  if (wake_ >= 0) ::close(wake_);
}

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
    reading_ = true;
    port_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                          [&](const error_code& ec, std::size_t n) {
                            result = ec;
                            count = n;
                          });
  }
  ioc_.restart();
  ioc_.run();
  bool closed = false;
  {
    std::lock_guard lock(mu_);
    reading_ = false;
    closed = closed_;
  }
  Leave();
  if (closed || result == asio::error::operation_aborted || result == asio::error::eof) {
    return ErrEof;
  }
  if (result) return zor::Error::New(result.message());
  return count;
}

bool SerialStream::WaitWritable(int fd) {
  pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_, POLLIN, 0}};
  while (true) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && fds[1].revents == 0;
  }
}

zor::Error SerialStream::Write(std::span<const std::uint8_t> data) {
  std::lock_guard writing(writeMu_);
  int fd = -1;
  {
    std::lock_guard lock(mu_);
    if (closed_) return ErrEof;
    ++users_;
    fd = port_.native_handle();
  }
  zor::Error err;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data = data.subspan(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitWritable(fd)) {
        err = ErrEof;
        break;
      }
    } else {
      err = ErrnoError(n < 0 ? errno : EIO);
      break;
    }
  }
  Leave();
  return err;
}

template <typename Op>
auto SerialStream::Control(Op op) -> decltype(op()) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return ErrEof;
    ++users_;
  }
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
    if (wake_ >= 0) ::eventfd_write(wake_, 1);
  }
  idle_.wait(lock, [this] { return users_ == 0; });
  error_code ignored;
  if (port_.is_open()) port_.close(ignored);
}

}  // namespace io
