// The Telnet decoder and the RFC 2217 session, against a port that records what it is asked.

#include "bridge/com_port.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using bridge::ComPort;
using bridge::ComPortSession;
using Bytes = std::string;

// Views a string's bytes as unsigned bytes without copying, so Telnet input can be written as
// string literals; the span is only valid while the string lives, which holds for the substr
// temporaries because they last until the end of the full expression that feeds them.
std::span<const std::uint8_t> Span(const Bytes& b) {
  return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
}

// What the decoder reports, as text: data as it is, commands in brackets.
struct Recorder : bridge::telnet::Decoder::Sink {
  Bytes log;
  void Data(std::span<const std::uint8_t> bytes) override {
    log.append(bytes.begin(), bytes.end());
  }
  void Option(std::uint8_t verb, std::uint8_t option) override {
    log += "[" + std::to_string(verb) + " " + std::to_string(option) + "]";
  }
  void Subneg(std::span<const std::uint8_t> body) override {
    // The body is printed byte by byte after "sb"; as the cases show, it starts with the option
    // byte and a doubled 255 inside it arrives as a single byte.
    log += "[sb";
    for (std::uint8_t b : body)
      log += " " + std::to_string(b);
    log += "]";
  }
};

TEST(TelnetDecoder, SplitsDataCommandsAndSubnegotiationsInOrder) {
  const struct {
    Bytes in, want;
  } cases[] = {
      {"plain"s, "plain"s},
      {"a\xFF\xFF"s
       "b"s,
       "a\xFF"s
       "b"s},  // a doubled IAC is one data byte
      {"x\xFF\xFB\x2Cy"s, "x[251 44]y"s},
      {"\xFF\xFA\x2C\x01\x00\x00\xFF\xFF\xFF\xF0z"s, "[sb 44 1 0 0 255]z"s},
      {"\xFF\xF1q"s, "q"s},  // NOP means nothing here
      {"\xFF\xFA\x2C\x05\xFF\xFD\x00"s,
       "[sb 44 5][253 0]"s},  // a broken one ends at the next command
  };
  for (const auto& c : cases) {
    // Whole, and split at every position: the result is the same.
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      // A fresh decoder and recorder for each cut keep one split from leaking state into the next;
      // cut 0 and cut at the end make one of the two feeds empty, so the whole-input case is
      // covered too.
      bridge::telnet::Decoder d;
      Recorder r;
      // The first feed can end inside an IAC pair or an unfinished subnegotiation, so the decoder
      // must carry that state into the second feed.
      d.Feed(Span(c.in.substr(0, cut)), r);
      d.Feed(Span(c.in.substr(cut)), r);
      EXPECT_EQ(r.log, c.want) << "cut at " << cut;
    }
  }
}

// A port that applies settings to plain fields and logs writes and speed changes in order, so a
// session's effect can be checked after the fact.
class FakePort : public ComPort {
 public:
  zor::Error Write(std::span<const std::uint8_t> data) override {
    written.append(data.begin(), data.end());
    events.push_back("data " + Bytes(data.begin(), data.end()));
    return {};
  }
  config::Line Line() override { return line; }
  void SetLine(const config::Line& l) override {
    events.push_back("line " + std::to_string(l.Baud));
    // The requested speed is always logged, but 12345 leaves the old line in place, so a session
    // that answered from the request instead of reading Line() back would fail the refused-baud
    // case.
    if (l.Baud != 12345) line = l;  // a speed this port refuses
  }
  // Casting the enum to int indexes the three-slot array, matching the order given at the field.
  bool Get(Signal s) override { return signals[static_cast<int>(s)]; }
  void Set(Signal s, bool on) override { signals[static_cast<int>(s)] = on; }
  void Purge(bool input, bool output) override {
    // Appends "i" and/or "o" per call, so one purge of both directions reads "io" and repeated
    // purges stay visible.
    purged += (input ? "i" : "") + Bytes(output ? "o" : "");
  }
  io::ModemStatus Modem() override { return modem; }

  Bytes written, purged;
  std::vector<Bytes> events;  // writes and line changes in order
  config::Line line;
  bool signals[3] = {true, true, false};  // DTR, RTS, BREAK
  io::ModemStatus modem;
};

// The body is not escaped here: a 255 byte inside it must already be doubled by the caller, as the
// modem-mask case does.
Bytes Sb(const Bytes& body) {
  return "\xFF\xFA\x2C" + body + "\xFF\xF0";
}

TEST(ComPortSession, AnswersEveryRequestWithWhatThePortNowHas) {
  using config::LineFlow;
  using config::LineParity;
  using config::LineStop;
  const struct {
    const char* name;
    Bytes request, answer;
  } cases[] = {
      {"set baud", Sb(Bytes("\x01\x00\x00\x25\x80", 5)), Sb(Bytes("\x65\x00\x00\x25\x80", 5))},
      {"query baud", Sb(Bytes("\x01\x00\x00\x00\x00", 5)), Sb(Bytes("\x65\x00\x00\x25\x80", 5))},
      {"refused baud keeps the old", Sb(Bytes("\x01\x00\x00\x30\x39", 5)),
       Sb(Bytes("\x65\x00\x00\x25\x80", 5))},
      {"data size", Sb("\x02\x07"), Sb("\x66\x07")},
      {"bad data size", Sb("\x02\x09"), Sb("\x66\x07")},
      {"even parity", Sb("\x03\x03"), Sb("\x67\x03")},
      {"two stop bits", Sb("\x04\x02"), Sb("\x68\x02")},
      {"hardware flow", Sb("\x05\x03"), Sb("\x69\x03")},
      {"query inbound flow", Sb("\x05\x0D"), Sb("\x69\x10")},
      {"DTR off", Sb("\x05\x09"), Sb("\x69\x09")},
      {"query DTR", Sb("\x05\x07"), Sb("\x69\x09")},
      {"break on", Sb("\x05\x05"), Sb("\x69\x05")},
      {"RTS off", Sb("\x05\x0C"), Sb("\x69\x0C")},
      {"purge both", Sb("\x0C\x03"), Sb("\x70\x03")},
      {"modem mask 255, doubled in the answer", Sb("\x0B\xFF\xFF"), Sb("\x6F\xFF\xFF")},
      {"modem poll", Sb("\x07"), Sb("\x6B\x90")},  // CD and CTS
      {"signature", Sb(Bytes("\x00", 1)), Sb("\x64Vetra serial bridge")},
      {"client's signature needs no answer", Sb(Bytes("\x00pyserial", 9)), ""},
  };
  // CD and CTS are raised so the modem poll has a known answer.
  FakePort port;
  port.modem.cd = port.modem.cts = true;
  Bytes answers;
  // Every answer the session sends goes through the callback into one string, which is cleared
  // before each case.
  ComPortSession session(
      port, [&](std::span<const std::uint8_t> b) { answers.append(b.begin(), b.end()); });
  // All cases run against one session and one port in order, so later ones rely on earlier ones:
  // the baud query and the refused speed return the speed set first, the bad data size returns the
  // size set before, and the DTR query sees the DTR-off request.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers.clear();
    // Feed returns an error value; false means the request was accepted.
    ASSERT_FALSE(session.Feed(Span(c.request)));
    EXPECT_EQ(answers, c.answer);
  }
  // The final line holds only the accepted settings; the refused speed and the bad data size left
  // no trace.
  EXPECT_EQ(port.line, (config::Line{9600, 7, LineParity::Even, LineStop::Two, LineFlow::RtsCts}));
  EXPECT_EQ(port.purged, "io");
  // Starting from DTR on, RTS on, BREAK off, the requests leave DTR and RTS off and BREAK on.
  EXPECT_FALSE(port.signals[0]);
  EXPECT_FALSE(port.signals[1]);
  EXPECT_TRUE(port.signals[2]);
  EXPECT_TRUE(port.written.empty()) << "requests are not data";
}

TEST(ComPortSession, NegotiatesOptionsOnceAndPassesDataSingle) {
  FakePort port;
  Bytes answers;
  ComPortSession session(
      port, [&](std::span<const std::uint8_t> b) { answers.append(b.begin(), b.end()); });
  // Order matters here: the repeated WILL SGA gets no answer only because the one before it was
  // already agreed, and the final WONT SGA is answered because that agreement existed.
  const struct {
    Bytes in, answer;
  } cases[] = {
      {"\xFF\xFD\x01"s, "\xFF\xFC\x01"s},  // DO ECHO: won't
      {"\xFF\xFB\x03"s, "\xFF\xFD\x03"s},  // WILL SGA: do
      {"\xFF\xFB\x03"s, ""s},              // again: already agreed, no answer
      {"\xFF\xFD\x03"s, "\xFF\xFB\x03"s},  // DO SGA: will
      {"\xFF\xFB\x2C"s, ""s},              // WILL COM-PORT: asked for in the greeting
      {"\xFF\xFD\x00"s, ""s},              // DO BINARY: offered in the greeting
      {"\xFF\xFB\x18"s, "\xFF\xFE\x18"s},  // WILL TERMINAL-TYPE: don't
      {"\xFF\xFC\x03"s, "\xFF\xFE\x03"s},  // WONT SGA after it was agreed: don't
  };
  for (const auto& c : cases) {
    answers.clear();
    ASSERT_FALSE(session.Feed(Span(c.in)));
    EXPECT_EQ(answers, c.answer);
  }
  // After negotiation, each doubled IAC in client data reaches the port as one 255 byte.
  ASSERT_FALSE(
      session.Feed(Span("a\xFF\xFF\xFF\xFF"
                        "b")));
  EXPECT_EQ(port.written,
            "a\xFF\xFF"
            "b");
}

// Data decoded before a subnegotiation must reach the port first and in one write, so a speed
// change never lands between bytes the client sent earlier.
TEST(ComPortSession, DataReachesThePortInOneWriteAndBeforeALineChange) {
  FakePort port;
  ComPortSession session(port, [](std::span<const std::uint8_t>) {});
  const Bytes in =
      "ab\xFF\xFF"
      "c" +
      Sb(Bytes("\x01\x00\x00\x25\x80", 5)) + "d\xFF\xFF";
  ASSERT_FALSE(session.Feed(Span(in)));
  EXPECT_EQ(port.events, (std::vector<Bytes>{"data ab\xFF"
                                             "c",
                                             "line 9600", "data d\xFF"}));
}

TEST(ComPortSession, TellsOfStatusLineChangesOnlyWhenAsked) {
  FakePort port;
  Bytes answers;
  ComPortSession session(
      port, [&](std::span<const std::uint8_t> b) { answers.append(b.begin(), b.end()); });
  io::ModemStatus off, cts;
  cts.cts = true;
  // With an empty mask no change is reported.
  session.ModemChanged(cts, off);
  EXPECT_EQ(answers, "") << "the mask starts empty";
  // Setting the mask is answered too; the answer is cleared so only the notification is checked
  // next.
  ASSERT_FALSE(session.Feed(Span(Sb("\x0B\x11"))));  // CTS and its change
  answers.clear();
  session.ModemChanged(cts, off);
  EXPECT_EQ(answers, Sb("\x6B\x11"));
  answers.clear();
  io::ModemStatus dsr;
  dsr.dsr = true;
  session.ModemChanged(dsr, off);
  // DSR changed, but only CTS bits are in the mask, so nothing is sent.
  EXPECT_EQ(answers, "") << "a change outside the mask";
}

TEST(ComPortSession, TellsOfLineErrorsOnlyWhenAsked) {
  FakePort port;
  Bytes answers;
  ComPortSession session(
      port, [&](std::span<const std::uint8_t> b) { answers.append(b.begin(), b.end()); });
  // Line errors are counters: a notification is sent when a count is higher in the first argument
  // than in the second, and equal counts send nothing.
  const io::LineErrors none;
  io::LineErrors framing = none, both = none;
  framing.framing = 1;
  both.framing = both.overrun = 2;
  session.LineChanged(framing, none);
  EXPECT_EQ(answers, "") << "the mask starts empty";
  ASSERT_FALSE(session.Feed(Span(Sb("\x0A\x08"))));  // framing errors only
  // Setting the error mask is answered with the same mask value.
  EXPECT_EQ(answers, Sb("\x6E\x08"));
  answers.clear();
  session.LineChanged(both, none);
  // Framing and overrun counts both rose, but the answer carries only the bit that the mask holds.
  EXPECT_EQ(answers, Sb("\x6A\x08"));
  answers.clear();
  session.LineChanged(both, both);
  EXPECT_EQ(answers, "") << "no new errors";
}

}  // namespace
