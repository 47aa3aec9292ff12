/*
 * Implements the serial-line functions for Linux on a termios file descriptor. ApplyLine builds
 * the requested termios with AskFor, sets it, reads it back and compares the two with Holds. When
 * the port kept less than was asked, it restores the earlier settings. Modem-line, break, purge
 * and counter calls go straight to ioctl or tcflush. Those that check ENOTTY and EINVAL treat them
 * as a port without that feature and return success or all-zero values.
 */
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "io/serial_line.hpp"
#include "io/serial_stream.hpp"
#include "io/termios_line.hpp"

namespace io {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// Unix98 pseudo-terminal slaves: character devices with majors 136 to 143.
bool IsPty(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // major() is taken from st_rdev, the device the node stands for.
  const unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;
}

zor::Error ErrnoError(int err) {
  return zor::Error::New(error_code(err, boost::system::system_category()).message());
}

zor::Error ModemBits(asio::serial_port& port, int bits, bool on) {
  // TIOCMBIS sets and TIOCMBIC clears only the bits given, so the other modem lines keep their
  // state.
  if (::ioctl(port.native_handle(), on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return {};
  // A pseudo-terminal has no modem lines.
  if (errno == ENOTTY || errno == EINVAL) return {};
  return ErrnoError(errno);
}

constexpr tcflag_t kSize = CSIZE;
// These flags are compared on every port. The character size and PARENB are compared only on real
// ports, as Holds adds them.
constexpr tcflag_t kKept = CSTOPB | PARODD | CMSPAR | CRTSCTS;

}  // namespace

bool AskFor(termios& t, const config::Line& line) {
  using P = asio::serial_port_base;
  error_code ec;
  // A rate that Boost cannot store sets ec, which makes the whole request fail before anything
  // reaches the port.
  P::baud_rate(line.Baud).store(t, ec);
  if (ec || line.DataBits < 5 || line.DataBits > 8) return false;
  P::character_size(line.DataBits).store(t, ec);

  // Cleared first so a port that had mark or space parity does not keep sticky parity when
  // switched to odd, even or none.
  t.c_cflag &= ~CMSPAR;
  switch (line.Parity) {
    case config::LineParity::None:
      P::parity(P::parity::none).store(t, ec);
      break;
    case config::LineParity::Odd:
      P::parity(P::parity::odd).store(t, ec);
      break;
    case config::LineParity::Even:
      P::parity(P::parity::even).store(t, ec);
      break;
    case config::LineParity::Mark:  // the parity bit always 1: "odd" that sticks
      P::parity(P::parity::odd).store(t, ec);
      t.c_cflag |= CMSPAR;
      break;
    case config::LineParity::Space:  // always 0
      P::parity(P::parity::even).store(t, ec);
      t.c_cflag |= CMSPAR;
      break;
  }

  switch (line.StopBits) {
    case config::LineStop::One:
      P::stop_bits(P::stop_bits::one).store(t, ec);
      break;
    case config::LineStop::Two:
      P::stop_bits(P::stop_bits::two).store(t, ec);
      break;
    case config::LineStop::OnePointFive:
      // A UART sends 1.5 stop bits for "two" when the characters have 5 bits.
      if (line.DataBits != 5) return false;
      // Stores two stop bits for 5-bit characters; DataBits is already known to be 5 here.
      P::stop_bits(P::stop_bits::two).store(t, ec);
      break;
  }

  switch (line.Flow) {
    case config::LineFlow::None:
      P::flow_control(P::flow_control::none).store(t, ec);
      break;
    case config::LineFlow::RtsCts:
      P::flow_control(P::flow_control::hardware).store(t, ec);
      break;
    case config::LineFlow::XonXoff:
      P::flow_control(P::flow_control::software).store(t, ec);
      break;
  }
  return !ec;
}

bool Holds(const termios& got, const termios& asked, bool pty) {
  // The input and output speeds must both match. A port that settled on a different rate fails
  // here.
  if (::cfgetispeed(&got) != ::cfgetispeed(&asked) || ::cfgetospeed(&got) != ::cfgetospeed(&asked))
    return false;
  // Example: on a pty asked for 7 data bits and even parity, only CSTOPB, PARODD, CMSPAR and
  // CRTSCTS are compared, so the dropped size and parity do not count as a refusal.
  const tcflag_t cflags = kKept | (pty ? 0 : kSize | PARENB);
  // XON/XOFF lives in the input flags, so it is compared separately from the control flags.
  const tcflag_t iflags = IXON | IXOFF;
  return (got.c_cflag & cflags) == (asked.c_cflag & cflags) &&
         (got.c_iflag & iflags) == (asked.c_iflag & iflags);
}

zor::Error ApplyLine(asio::serial_port& port, const config::Line& line) {
  const int fd = port.native_handle();
  termios before{};
  if (::tcgetattr(fd, &before) != 0) return ErrnoError(errno);
  termios asked = before;
  if (!AskFor(asked, line)) return ErrSerialInvalid;
  const bool pty = IsPty(fd);
  // A pseudo-terminal refuses (EINVAL) a change made only of what it drops, such as 7 data bits
  // or even parity on their own; what it keeps is checked below.
  const bool set = ::tcsetattr(fd, TCSANOW, &asked) == 0 || (pty && errno == EINVAL);
  // A port takes what it can of a change and reports success: read back what it holds.
  termios got{};
  // A failed set, a failed read-back or a read-back that differs all lead to restoring `before`,
  // so the port is returned to its earlier settings.
  if (set && ::tcgetattr(fd, &got) == 0 && Holds(got, asked, pty)) return {};
  ::tcsetattr(fd, TCSANOW, &before);
  return ErrSerialInvalid;
}

zor::Error SetDtr(asio::serial_port& port, bool on) {
  return ModemBits(port, TIOCM_DTR, on);
}

zor::Error SetRts(asio::serial_port& port, bool on) {
  return ModemBits(port, TIOCM_RTS, on);
}

zor::Error SetBreak(asio::serial_port& port, bool on) {
  if (::ioctl(port.native_handle(), on ? TIOCSBRK : TIOCCBRK) == 0) return {};
  if (errno == ENOTTY || errno == EINVAL) return {};
  return ErrnoError(errno);
}

zor::Error Purge(asio::serial_port& port, bool input, bool output) {
  if (!input && !output) return {};
  // Asking for both directions makes one TCIOFLUSH call; input alone gives TCIFLUSH.
  const int which = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
  if (::tcflush(port.native_handle(), which) != 0) return ErrnoError(errno);
  return {};
}

zor::Result<ModemStatus> ReadModem(asio::serial_port& port) {
  int bits = 0;
  if (::ioctl(port.native_handle(), TIOCMGET, &bits) != 0) {
    if (errno == ENOTTY || errno == EINVAL) return ModemStatus{};
    return ErrnoError(errno);
  }
  return ModemStatus{(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RI) != 0,
                     (bits & TIOCM_CD) != 0};
}

zor::Result<LineErrors> ReadLineErrors(asio::serial_port& port) {
  serial_icounter_struct counts{};
  if (::ioctl(port.native_handle(), TIOCGICOUNT, &counts) != 0) {
    if (errno == ENOTTY || errno == EINVAL) return LineErrors{};
    return ErrnoError(errno);
  }
  // Hardware overruns and buffer overruns are summed into one overrun count.
  return LineErrors{static_cast<std::uint32_t>(counts.brk),
                    static_cast<std::uint32_t>(counts.frame),
                    static_cast<std::uint32_t>(counts.parity),
                    static_cast<std::uint32_t>(counts.overrun + counts.buf_overrun)};
}

}  // namespace io
