// Line settings: what each setting asks of termios, and what a pty shows after a port is set.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "io/serial_stream.hpp"
#include "io/termios_line.hpp"
#include "support/pty_pair.hpp"

namespace {

using config::Line;
using config::LineFlow;
using config::LineParity;
using config::LineStop;

Line Make(std::uint32_t baud, unsigned bits, LineParity parity, LineStop stop, LineFlow flow) {
  return Line{baud, bits, parity, stop, flow};
}

// One line setting with the termios speed and flag bits it must produce; only the bits inside the
// masks below are compared.
struct Case {
  const char* name;
  Line line;
  speed_t speed;
  tcflag_t cflag;  // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS
  tcflag_t iflag;  // of IXON | IXOFF
};

// kC and kI cover every flag any case may set, so a bit left over from AllSet shows up as a
// mismatch.
constexpr tcflag_t kC = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
constexpr tcflag_t kI = IXON | IXOFF;

const Case kCases[] = {
    {"default", Line{}, B115200, CS8, 0},
    {"2400 7E1", Make(2400, 7, LineParity::Even, LineStop::One, LineFlow::None), B2400,
     CS7 | PARENB, 0},
    {"9600 8O2 rtscts", Make(9600, 8, LineParity::Odd, LineStop::Two, LineFlow::RtsCts), B9600,
     CS8 | PARENB | PARODD | CSTOPB | CRTSCTS, 0},
    {"19200 6M1 xonxoff", Make(19200, 6, LineParity::Mark, LineStop::One, LineFlow::XonXoff),
     B19200, CS6 | PARENB | PARODD | CMSPAR, IXON | IXOFF},
    {"300 5S1.5", Make(300, 5, LineParity::Space, LineStop::OnePointFive, LineFlow::None), B300,
     CS5 | PARENB | CMSPAR | CSTOPB, 0},
};

// Starts from everything set, so that each case must also clear what it does not want.
termios AllSet() {
  // The B50 speed matches no case, so a speed AskFor fails to write is caught as well.
  termios t{};
  t.c_cflag = kC;
  t.c_iflag = kI;
  ::cfsetspeed(&t, B50);
  return t;
}

TEST(SerialLine, EachSettingAsksForItsTermiosBits) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    termios t = AllSet();
    // AskFor only fills the termios structure; no port is touched in this test.
    ASSERT_TRUE(io::AskFor(t, c.line));
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ(::cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & kC, c.cflag);
    EXPECT_EQ(t.c_iflag & kI, c.iflag);
  }
  termios t = AllSet();
  // AskFor returns false both for a baud with no termios constant and for 1.5 stop bits with more
  // than 5 data bits.
  EXPECT_FALSE(io::AskFor(t, Make(12345, 8, LineParity::None, LineStop::One, LineFlow::None)))
      << "no termios speed";
  EXPECT_FALSE(
      io::AskFor(t, Make(9600, 8, LineParity::None, LineStop::OnePointFive, LineFlow::None)))
      << "1.5 stop bits need 5 data bits";
}

TEST(SerialLine, HoldsComparesWhatThePortKeeps) {
  // asked holds 7E1; dropped is the same with size forced to 8 bits and parity cleared, as a pty
  // keeps it.
  termios asked = AllSet();
  ASSERT_TRUE(io::AskFor(asked, kCases[1].line));  // 7E1
  termios dropped = asked;                         // what a pty keeps of it
  dropped.c_cflag = (dropped.c_cflag & ~(CSIZE | PARENB)) | CS8;
  EXPECT_TRUE(io::Holds(asked, asked, false));
  // The third argument makes Holds ignore data size and parity; all the other compared bits and
  // the speed must still match.
  EXPECT_TRUE(io::Holds(dropped, asked, true));
  EXPECT_FALSE(io::Holds(dropped, asked, false)) << "a real port must hold size and parity";
  // Flipping any one of the bits that a pty does keep must fail the comparison, even when size and
  // parity are ignored.
  for (tcflag_t kept : {tcflag_t{PARODD}, tcflag_t{CMSPAR}, tcflag_t{CSTOPB}, tcflag_t{CRTSCTS}}) {
    termios other = dropped;
    other.c_cflag ^= kept;
    EXPECT_FALSE(io::Holds(other, asked, true)) << kept;
  }
  termios slower = dropped;
  ::cfsetspeed(&slower, B1200);
  EXPECT_FALSE(io::Holds(slower, asked, true));
}

// What another opener of the pty sees.
termios ReadBack(const std::string& path) {
  // O_NONBLOCK stops the open from waiting, and O_NOCTTY keeps the pty from becoming the test's
  // controlling terminal; if the open fails, a zeroed termios comes back, which fails the speed
  // checks.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios t{};
  if (fd >= 0) {
    ::tcgetattr(fd, &t);
    ::close(fd);
  }
  return t;
}

TEST(SerialLine, APtyShowsTheSettingsItKeeps) {
  testpty::PtyPair pair;
  // CSIZE and PARENB are left out because the pty does not keep them, so they cannot be read back.
  constexpr tcflag_t kKept = PARODD | CMSPAR | CSTOPB | CRTSCTS;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Opened afresh each time: even parity from a second opening on is where a pty refuses.
    auto port = io::OpenSerial(pair.A(), c.line);
    ASSERT_TRUE(port) << port.error().Text();
    termios t = ReadBack(pair.A());
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & kKept, c.cflag & kKept);
    EXPECT_EQ(t.c_iflag & kI, c.iflag);
    // And changed while open, as a client may.
    ASSERT_FALSE((*port)->SetLine(kCases[2].line));
    t = ReadBack(pair.A());
    EXPECT_EQ(::cfgetospeed(&t), kCases[2].speed);
    EXPECT_EQ(t.c_cflag & kKept, kCases[2].cflag & kKept);
  }
}

TEST(SerialLine, APtyTakesAChangeOfOnlyWhatItDrops) {
  testpty::PtyPair pair;
  auto port = io::OpenSerial(pair.A(), Line{});
  ASSERT_TRUE(port);
  // The system refuses these on a pty (EINVAL) since nothing it keeps changes.
  EXPECT_FALSE((*port)->SetLine(Make(115200, 7, LineParity::None, LineStop::One, LineFlow::None)));
  EXPECT_FALSE((*port)->SetLine(Make(115200, 7, LineParity::Even, LineStop::One, LineFlow::None)));
  // Even parity also opens cleanly on the other end of the pair, which the port has not opened
  // before.
  auto again =
      io::OpenSerial(pair.B(), Make(115200, 8, LineParity::Even, LineStop::One, LineFlow::None));
  EXPECT_TRUE(again) << again.error().Text();
}

TEST(SerialLine, APtyWithoutModemLinesTakesControlsAsDone) {
  testpty::PtyPair pair;
  auto port = io::OpenSerial(pair.A(), Line{});
  ASSERT_TRUE(port);
  auto& p = **port;
  // The modem-line controls, break and purge all return no error on a pty, and the status reads
  // return default-built values.
  EXPECT_FALSE(p.SetDtr(false));
  EXPECT_FALSE(p.SetRts(false));
  EXPECT_FALSE(p.SetBreak(true));
  EXPECT_FALSE(p.SetBreak(false));
  EXPECT_FALSE(p.Purge(true, true));
  auto modem = p.Modem();
  ASSERT_TRUE(modem);
  EXPECT_EQ(*modem, io::ModemStatus{});
  auto errors = p.Errors();
  ASSERT_TRUE(errors);
  EXPECT_EQ(*errors, io::LineErrors{});
  p.Close();
  // After Close, both the controls and the status reads fail with ErrEof.
  EXPECT_EQ(p.SetDtr(true), io::ErrEof);
  EXPECT_EQ(p.Modem().error(), io::ErrEof);
}

TEST(SerialLine, ASettingThePortCannotTakeIsRefusedAndChangesNothing) {
  testpty::PtyPair pair;
  auto port = io::OpenSerial(pair.A(), kCases[2].line);
  ASSERT_TRUE(port);
  // 12345 has no termios speed, so SetLine refuses it before the port is changed.
  EXPECT_EQ((*port)->SetLine(Make(12345, 8, LineParity::None, LineStop::One, LineFlow::None)),
            io::ErrSerialInvalid);
  termios t = ReadBack(pair.A());
  // The port still shows the 9600 8O2 setting it was opened with, including CSTOPB.
  EXPECT_EQ(::cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSTOPB, CSTOPB);
  (*port)->Close();
  EXPECT_EQ((*port)->SetLine(Line{}), io::ErrEof);
  // The same speed is refused at open time with the same error.
  EXPECT_EQ(
      io::OpenSerial(pair.A(), Make(12345, 8, LineParity::None, LineStop::One, LineFlow::None))
          .error(),
      io::ErrSerialInvalid);
}

}  // namespace
