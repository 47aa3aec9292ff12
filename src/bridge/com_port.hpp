#pragma once
// The server side of RFC 2217 (Telnet COM-PORT-OPTION) for one client of a bridge: the client's
// data goes to the port with its doubled IAC bytes made single, and its requests set or query the
// port's line, control lines and buffers. The port is shared: a change by one client applies to
// every client of the bridge.

#include <atomic>
#include <functional>
#include <span>
#include <vector>

#include "bridge/telnet.hpp"
#include "config/line.hpp"
#include "io/serial_line.hpp"
#include "zor/error.hpp"

namespace bridge {

// The bridge's open port as an RFC 2217 client sees it.
class ComPort {
 public:
  enum class Signal { Dtr, Rts, Break };
  virtual ~ComPort() = default;
  virtual zor::Error Write(std::span<const std::uint8_t> data) = 0;
  virtual config::Line Line() = 0;
  virtual void SetLine(const config::Line& line) = 0;  // a line the port refuses changes nothing
  virtual bool Get(Signal signal) = 0;
  virtual void Set(Signal signal, bool on) = 0;
  virtual void Purge(bool input, bool output) = 0;
  virtual io::ModemStatus Modem() = 0;
};

// RFC 2217's modem state byte: the four status lines and their changes since `before`.
std::uint8_t ModemByte(const io::ModemStatus& now, const io::ModemStatus& before);

// RFC 2217's line state byte: the kinds of error counted since `before`.
std::uint8_t LineByte(const io::LineErrors& now, const io::LineErrors& before);

class ComPortSession final : private telnet::Decoder::Sink {
 public:
  // `reply` takes bytes for the client as they are (already escaped); any thread may call it.
  using Reply = std::function<void(std::span<const std::uint8_t>)>;
  ComPortSession(ComPort& port, Reply reply);

  // What the server asks for when the client arrives: binary both ways and the COM port option.
  static std::vector<std::uint8_t> Greeting();

  // Takes what the client sent. Returns the port's write error, after which the client must go.
  zor::Error Feed(std::span<const std::uint8_t> in);

  // Tells the client of a change of the status lines when its modem state mask asks for it.
  void ModemChanged(const io::ModemStatus& now, const io::ModemStatus& before);

  // Tells the client of line errors when its line state mask asks for them.
  void LineChanged(const io::LineErrors& now, const io::LineErrors& before);

 private:
  void Data(std::span<const std::uint8_t> bytes) override;
  void Option(std::uint8_t verb, std::uint8_t option) override;
  void Subneg(std::span<const std::uint8_t> body) override;
  void Answer(std::uint8_t command, std::span<const std::uint8_t> value);
  void Flush();  // writes the data gathered so far to the port
  std::uint8_t Control(std::uint8_t request);

  ComPort& port_;
  const Reply reply_;
  telnet::Decoder decoder_;
  // The data of one Feed, split by doubled IAC bytes, goes to the port in one write; a request
  // first flushes what came before it.
  std::vector<std::uint8_t> pending_;
  zor::Error failed_;
  bool us_[256] = {};                       // options this side has agreed to perform
  bool them_[256] = {};                     // options the client has agreed to perform
  std::atomic<std::uint8_t> modemMask_{0};  // the client asks: no notifications until it does
  std::atomic<std::uint8_t> lineMask_{0};
};

}  // namespace bridge
