/*
 * Serves one byte stream until it ends or the wake fd fires. Bytes that are read go one at a time
 * into the protocol's frame parser. Each complete frame that decodes becomes a Request for the
 * shared Device, using this link's own Conversation, and the encoded answer passes through Send,
 * which applies delay, drop, corruption, line speed and splitting. The answers counter lives in
 * LinkShared, so drop and corrupt counting runs across every link served with the same LinkShared.
 */
#include "devsim/link.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "zor_simple/frame_parser.hpp"
#include "zor_simple/object.hpp"

namespace devsim {

namespace {
// Each byte prints as two hex digits and a space, which fits the 4-byte buffer with its
// terminator, and the last space is trimmed.
std::string HexLine(std::span<const std::uint8_t> b) {
  std::string s;
  char hex[4];
  for (auto byte : b) {
    std::snprintf(hex, sizeof hex, "%02X ", byte);
    s += hex;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// False when the simulator stops or the peer is gone.
bool WaitFor(int fd, short events, int wakeFd) {
  // The second entry is the wake fd, and any event on it ends the wait with false.
  pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents) return false;
    if (fds[0].revents & events) return true;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return false;
    // A hang-up while reading still returns true, so what is left can be read until read returns
    // 0. While writing, a hang-up ends the link.
    if (fds[0].revents & POLLHUP) return (events & POLLIN) != 0;  // drain what is left
  }
}

// Loops over partial writes. EAGAIN waits for the fd to become writable, and any other failure or
// a zero-byte write returns false.
bool WriteAll(int fd, std::span<const std::uint8_t> data, int wakeFd) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data = data.subspan(std::size_t(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, wakeFd)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Sleeps unless the simulator stops meanwhile; false when it does.
bool Pause(std::chrono::microseconds d, int wakeFd) {
  // Zero or negative durations return at once without polling.
  if (d.count() <= 0) return true;
  // ppoll: a line emulated at speed needs pauses finer than poll's milliseconds.
  pollfd fd{wakeFd, POLLIN, 0};
  // Splits microseconds into seconds and nanoseconds, so 1,500,000 µs becomes 1 s and 500,000,000
  // ns. ppoll returns 0 only on timeout, so a wake event or an error gives false.
  const timespec t{static_cast<time_t>(d.count() / 1'000'000),
                   static_cast<long>(d.count() % 1'000'000 * 1000)};
  return ::ppoll(&fd, 1, &t, nullptr) == 0;
}

bool Send(int fd, int wakeFd, Bytes frame, LinkShared& s, const std::string& name) {
  Faults& f = s.faults;
  // Counted before the delay and from 1, so dropped answers use up numbers too.
  long n = ++s.answers;
  if (!Pause(std::chrono::milliseconds(f.delayMs.load()), wakeFd)) return false;
  int drop = f.dropEvery.load();
  // With drop 3, answers 3, 6, 9 … are never written, but the link keeps serving.
  if (drop > 0 && n % drop == 0) {
    if (f.log)
      std::fprintf(stderr, "devsim %s: dropped answer %s\n", name.c_str(), HexLine(frame).c_str());
    return true;
  }
  int corrupt = f.corruptEvery.load();
  // Flipping every bit of the last byte spoils the high byte of the FCS.
  if (corrupt > 0 && n % corrupt == 0) frame.back() ^= 0xFF;
  if (f.log) std::fprintf(stderr, "devsim %s: <-- %s\n", name.c_str(), HexLine(frame).c_str());
  std::size_t piece = f.splitBytes > 0 ? std::size_t(f.splitBytes.load()) : frame.size();
  for (std::size_t at = 0; at < frame.size(); at += piece) {
    auto part =
        std::span<const std::uint8_t>(frame).subspan(at, std::min(piece, frame.size() - at));
    int baud = f.baud.load();
    // 10 bits per byte on the line: start, 8 data, stop.
    if (baud > 0 && !Pause(std::chrono::microseconds(part.size() * 10'000'000LL / baud), wakeFd))
      return false;
    if (!WriteAll(fd, part, wakeFd)) return false;
    // When answers are split, a 2 ms gap follows each piece, the last one included.
    if (piece < frame.size() && !Pause(std::chrono::milliseconds(2), wakeFd)) return false;
  }
  return true;
}
}  // namespace

void ServeLink(int fd, int wakeFd, LinkShared& shared, const std::string& name) {
  zor_simple::FrameParser parser;
  Device::Conversation conversation;
  std::uint8_t buf[1024];
  for (;;) {
    if (!WaitFor(fd, POLLIN, wakeFd)) return;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // A read of 0 means the peer closed the stream.
    if (n <= 0) return;
    // The request's bytes took their time on the line too.
    if (int baud = shared.faults.baud.load();
        baud > 0 && !Pause(std::chrono::microseconds(n * 10'000'000LL / baud), wakeFd))
      return;
    for (ssize_t i = 0; i < n; ++i) {
      // One read may complete several frames, and each is answered in turn before the next read.
      if (parser.Push(buf[i]) != zor_simple::FrameParser::Step::Complete) continue;
      auto frame = parser.Frame();
      if (shared.faults.log)
        std::fprintf(stderr, "devsim %s: --> %s\n", name.c_str(), HexLine(frame).c_str());
      auto decoded = zor_simple::parse(frame, false);
      if (!decoded) continue;  // a damaged request gets no answer, as on a noisy line
      // The request kind is taken from the decoded response field, and payloadArea tells whether a
      // PDU was present.
      Request q{static_cast<std::uint8_t>(decoded->response), decoded->objectId,
                decoded->pdu.has_value(), decoded->Pdu()};
      // Silenced requests never reach the device, so they are not recorded either.
      if (q.id == shared.faults.silentId.load()) continue;
      // Only the write of the chosen block number is ignored. Other firmware requests are still
      // answered.
      if (q.id == 13 && q.kind == 1 && IsBlockWrite(q.payload, shared.faults.silentBlock.load()))
        continue;
      // The conversation belongs to this link, so multi-portion table reads on different
      // connections do not mix.
      Answer a = shared.device.Handle(q, conversation);
      if (!Send(fd, wakeFd, Encode(a), shared, name)) return;
    }
  }
}

}  // namespace devsim
