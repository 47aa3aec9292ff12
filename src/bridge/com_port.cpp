/*
 * Runs the server side of an RFC 2217 Telnet session for one client over a ComPort. Decoded data
 * collects in pending_ and is written to the port whole. It is flushed before any option or
 * subnegotiation is handled, so bytes keep their order relative to line changes. Options are
 * answered only on a change of state. Each COM port request is applied through the ComPort and
 * answered with the value the port reports afterwards, not the one asked for. ModemChanged and
 * LineChanged turn status differences into notifications filtered by the client's masks.
 */
#include "bridge/com_port.hpp"

#include <string_view>

namespace bridge {

namespace {

using namespace telnet;
using config::LineFlow;
using config::LineParity;
using config::LineStop;

// The client's requests; the server answers each with the same code plus 100.
enum : std::uint8_t {
  kSignature = 0,
  kSetBaud = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kLineStateMask = 10,
  kModemStateMask = 11,
  kPurge = 12,
  kAnswer = 100,
};

constexpr std::string_view kOurSignature = "Vetra serial bridge";

// Parity and stop size by their RFC 2217 codes (index = code - 1).
constexpr LineParity kParities[] = {LineParity::None, LineParity::Odd, LineParity::Even,
                                    LineParity::Mark, LineParity::Space};
constexpr LineStop kStops[] = {LineStop::One, LineStop::Two, LineStop::OnePointFive};

// Maps a value back to its RFC 2217 code by table position; a value not in the table gives 0.
// Example: LineStop::Two sits at index 1, so its code is 2.
template <typename E, std::size_t N>
std::uint8_t CodeOf(E value, const E (&table)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (table[i] == value) return static_cast<std::uint8_t>(i + 1);
  return 0;
}

bool Supported(std::uint8_t option) {
  return option == kBinary || option == kSga || option == kComPort;
}

}  // namespace

// The high nibble holds the current CD, RI, DSR and CTS; the low nibble flags what changed since
// `before`. Example: CTS just rose while DSR stays on, which gives 0x20|0x10|0x01 = 0x31.
std::uint8_t ModemByte(const io::ModemStatus& now, const io::ModemStatus& before) {
  std::uint8_t b = 0;
  if (now.cd) b |= 0x80;
  if (now.ri) b |= 0x40;
  if (now.dsr) b |= 0x20;
  if (now.cts) b |= 0x10;
  if (now.cd != before.cd) b |= 0x08;
  if (before.ri && !now.ri) b |= 0x04;  // the trailing edge of a ring
  if (now.dsr != before.dsr) b |= 0x02;
  if (now.cts != before.cts) b |= 0x01;
  return b;
}

// Only changes in the error counts are flagged; counts that stay the same, however high, give 0.
std::uint8_t LineByte(const io::LineErrors& now, const io::LineErrors& before) {
  std::uint8_t b = 0;
  if (now.breaks != before.breaks) b |= 0x10;
  if (now.framing != before.framing) b |= 0x08;
  if (now.parity != before.parity) b |= 0x04;
  if (now.overrun != before.overrun) b |= 0x02;
  return b;
}

ComPortSession::ComPortSession(ComPort& port, Reply reply) : port_(port), reply_(std::move(reply)) {
  // What Greeting asks for counts as agreed: the client's consent then needs no answer.
  us_[kBinary] = them_[kBinary] = them_[kComPort] = true;
}

std::vector<std::uint8_t> ComPortSession::Greeting() {
  return {kIac, kDo, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary};
}

zor::Error ComPortSession::Feed(std::span<const std::uint8_t> in) {
  decoder_.Feed(in, *this);
  Flush();
  return failed_;
}

void ComPortSession::Data(std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

void ComPortSession::Flush() {
  // After the first failed write, failed_ stays set and later data is discarded; Feed returns it
  // so the reader hangs up.
  if (!pending_.empty() && !failed_) failed_ = port_.Write(pending_);
  pending_.clear();
}

void ComPortSession::Option(std::uint8_t verb, std::uint8_t option) {
  Flush();
  // Answers only a change of state, so that two sides never ping-pong (RFC 854).
  const bool ask = verb == kDo || verb == kWill;
  // A DO or DONT concerns our side of the option, a WILL or WONT the client's side.
  bool& state = (verb == kDo || verb == kDont) ? us_[option] : them_[option];
  const bool agree = ask && Supported(option);
  // A request for an unsupported option is always refused, even when it is already off. Example:
  // DO for such an option finds us_ false and agree false, but ask && !agree still sends WONT.
  if (state == agree && !(ask && !agree)) return;
  state = agree;
  std::uint8_t answer;
  if (verb == kDo || verb == kDont) {
    answer = agree ? kWill : kWont;
  } else {
    answer = agree ? kDo : kDont;
  }
  const std::uint8_t bytes[] = {kIac, answer, option};
  reply_(bytes);
}

void ComPortSession::Answer(std::uint8_t command, std::span<const std::uint8_t> value) {
  // Reply codes are the request plus 100: a kSetBaud request (1) is answered with 101.
  std::vector<std::uint8_t> body{static_cast<std::uint8_t>(command + kAnswer)};
  body.insert(body.end(), value.begin(), value.end());
  reply_(telnet::Subneg(kComPort, body));
}

std::uint8_t ComPortSession::Control(std::uint8_t request) {
  using Signal = ComPort::Signal;
  auto flowCode = [&](std::uint8_t none, std::uint8_t xonxoff, std::uint8_t hardware) {
    switch (port_.Line().Flow) {
      case LineFlow::XonXoff:
        return xonxoff;
      case LineFlow::RtsCts:
        return hardware;
      default:
        return none;
    }
  };
  auto setFlow = [&](LineFlow flow) {
    config::Line line = port_.Line();
    line.Flow = flow;
    port_.SetLine(line);
  };
  auto signal = [&](Signal s, std::uint8_t on, std::uint8_t off) {
    return port_.Get(s) ? on : off;
  };
  switch (request) {
    case 1:  // outbound flow control; the port has one setting for both directions
    case 14:
      setFlow(LineFlow::None);
      break;
    case 2:
    case 15:
      setFlow(LineFlow::XonXoff);
      break;
    case 3:
    case 16:
      setFlow(LineFlow::RtsCts);
      break;
    case 5:
    case 6:
      // Each set answers with the state Get reports afterwards, so a refused change shows the old
      // state. Example: request 8 on a port that rejects DTR answers 9 if DTR was off.
      port_.Set(Signal::Break, request == 5);
      return signal(Signal::Break, 5, 6);
    case 8:
    case 9:
      port_.Set(Signal::Dtr, request == 8);
      return signal(Signal::Dtr, 8, 9);
    case 11:
    case 12:
      port_.Set(Signal::Rts, request == 11);
      return signal(Signal::Rts, 11, 12);
    case 4:
      return signal(Signal::Break, 5, 6);
    case 7:
      return signal(Signal::Dtr, 8, 9);
    case 10:
      return signal(Signal::Rts, 11, 12);
    default:  // 0, 13 and the flow controls by DCD, DTR or DSR, which a port here cannot do
      break;
  }
  // Flow requests and unhandled ones answer with the current flow: codes 13 and up use the inbound
  // set 14-16, the others the outbound set 1-3. So a refused request 15 answers with whatever flow
  // the port kept.
  return request >= 13 ? flowCode(14, 15, 16) : flowCode(1, 2, 3);
}

void ComPortSession::Subneg(std::span<const std::uint8_t> body) {
  Flush();  // data before a change of the line goes out with the old one
  // The body must start with the COM port option and carry a command byte; anything else is
  // ignored without an answer.
  if (body.size() < 2 || body[0] != kComPort) return;
  const std::uint8_t command = body[1];
  const auto value = body.subspan(2);
  // An empty value reads as 0: the set commands then change nothing and only report the current
  // value, while a mask command sets that mask to 0.
  const std::uint8_t first = value.empty() ? 0 : value[0];
  config::Line line = port_.Line();
  switch (command) {
    case kSignature: {
      if (!value.empty()) return;  // the client's own signature needs no answer
      const auto* text = reinterpret_cast<const std::uint8_t*>(kOurSignature.data());
      Answer(command, {text, kOurSignature.size()});
      return;
    }
    case kSetBaud: {
      if (value.size() < 4) return;
      // The baud rate is a big-endian 32-bit value, and 0 asks only for the current rate. Example:
      // bytes 00 01 C2 00 give 115200.
      const std::uint32_t baud = (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
                                 (std::uint32_t{value[2]} << 8) | value[3];
      if (baud != 0) {
        line.Baud = baud;
        port_.SetLine(line);
      }
      const std::uint32_t now = port_.Line().Baud;
      const std::uint8_t bytes[] = {
          static_cast<std::uint8_t>(now >> 24), static_cast<std::uint8_t>(now >> 16),
          static_cast<std::uint8_t>(now >> 8), static_cast<std::uint8_t>(now)};
      Answer(command, bytes);
      return;
    }
    case kSetDataSize: {
      if (first >= 5 && first <= 8) {
        line.DataBits = first;
        // 1.5 stop bits is kept only with 5 data bits; with any other size it becomes two.
        if (line.StopBits == LineStop::OnePointFive && first != 5) line.StopBits = LineStop::Two;
        port_.SetLine(line);
      }
      const std::uint8_t now = static_cast<std::uint8_t>(port_.Line().DataBits);
      Answer(command, {&now, 1});
      return;
    }
    case kSetParity: {
      // Example: parity code 3 selects kParities[2], Even; 0 or 6 change nothing, and the answer
      // is the current code.
      if (first >= 1 && first <= std::size(kParities)) {
        line.Parity = kParities[first - 1];
        port_.SetLine(line);
      }
      const std::uint8_t now = CodeOf(port_.Line().Parity, kParities);
      Answer(command, {&now, 1});
      return;
    }
    case kSetStopSize: {
      if (first >= 1 && first <= std::size(kStops)) {
        line.StopBits = kStops[first - 1];
        port_.SetLine(line);
      }
      const std::uint8_t now = CodeOf(port_.Line().StopBits, kStops);
      Answer(command, {&now, 1});
      return;
    }
    case kSetControl: {
      const std::uint8_t now = Control(first);
      Answer(command, {&now, 1});
      return;
    }
    case kNotifyModemState: {  // a client's poll
      const io::ModemStatus status = port_.Modem();
      // Passing the same status as both states clears every change bit, so the answer carries the
      // current line states alone.
      const std::uint8_t now = ModemByte(status, status);
      Answer(command, {&now, 1});
      return;
    }
    case kNotifyLineState: {
      // A poll of the line state always answers 0; errors reach the client only through
      // LineChanged.
      const std::uint8_t none = 0;
      Answer(command, {&none, 1});
      return;
    }
    case kLineStateMask:
      lineMask_ = first;
      Answer(command, {&first, 1});
      return;
    case kModemStateMask:
      modemMask_ = first;
      Answer(command, {&first, 1});
      return;
    case kPurge:
      // Code 1 purges input only, 2 output only and 3 both; for example 2 calls Purge(false,
      // true).
      if (first >= 1 && first <= 3) port_.Purge(first != 2, first != 1);
      Answer(command, {&first, 1});
      return;
    default:  // flow control suspend and resume: the client's own queue takes care of a pause
      return;
  }
}

void ComPortSession::ModemChanged(const io::ModemStatus& now, const io::ModemStatus& before) {
  const std::uint8_t b = ModemByte(now, before) & modemMask_;
  // Only the change bits decide: a masked byte that carries current states but no change sends
  // nothing.
  if ((b & 0x0F) == 0) return;  // no change that the client asked to hear of
  Answer(kNotifyModemState, {&b, 1});
}

void ComPortSession::LineChanged(const io::LineErrors& now, const io::LineErrors& before) {
  const std::uint8_t b = LineByte(now, before) & lineMask_;
  // Every line bit is a change flag, so any bit left after the mask is sent.
  if (b != 0) Answer(kNotifyLineState, {&b, 1});
}

}  // namespace bridge
