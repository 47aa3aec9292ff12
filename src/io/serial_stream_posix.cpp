/*
 * Opens, writes and tears down a SerialStream on POSIX. OpenSerial creates the eventfd used by
 * WakeWriter, opens the port, takes an exclusive flock, applies the line and raises DTR and RTS.
 * An error at any step is returned, and the half-built stream is destroyed with its shared_ptr.
 * Write loops over partial and non-blocking writes, blocking in poll until the port has room or
 * the eventfd signals Close.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/serial_open.hpp"
#include "io/serial_stream.hpp"

namespace io {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

const serial::OpenCodes kOpenCodes{
    .busy = {EBUSY, EACCES, EPERM, EWOULDBLOCK},
    .notFound = {ENOENT, ENODEV, ENXIO},
    .invalid = {ENOTTY, EINVAL},
};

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
  if (ec) return serial::OpenError(ec, kOpenCodes);
  const int fd = s->port_.native_handle();
  // Taken per open file, so it holds against other openers in this process too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // With LOCK_NB, EWOULDBLOCK means another open file already holds the lock.
    return errno == EWOULDBLOCK ? ErrSerialBusy : ErrnoError(errno);
  }
  if (zor::Error err = ApplyLine(s->port_, line)) return err;

  // Many devices are powered or enabled through these lines. A pty has none.
  if (zor::Error err = io::SetDtr(s->port_, true)) return err;
  if (zor::Error err = io::SetRts(s->port_, true)) return err;
  return s;
}

SerialStream::~SerialStream() {
  Close();
  if (wake_ >= 0) ::close(wake_);
}

bool SerialStream::WaitWritable(int fd) {
  pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_, POLLIN, 0}};
  while (true) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // A signal on the eventfd means Close, and it wins even when the port became writable at the
    // same moment.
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
    // fd is used outside mu_; the count in users_ keeps Close from closing the port until Leave.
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
      // A write that returns zero is reported as EIO, since retrying it could loop without
      // progress.
      err = ErrnoError(n < 0 ? errno : EIO);
      break;
    }
  }
  Leave();
  return err;
}

void SerialStream::WakeWriter() {
  // The counter is never read back, so once Close signals it, poll sees it readable for any later
  // writer too.
  if (wake_ >= 0) ::eventfd_write(wake_, 1);
}

}  // namespace io
