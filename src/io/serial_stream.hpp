#pragma once
// A serial port as an io::Stream, with the line settings asked for (8 data bits, no parity, one
// stop bit and no flow control unless told otherwise), DTR and RTS on. Works on real ports and on
// ptys alike.

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "io/serial_line.hpp"
#include "io/stream.hpp"
#include "zor/error.hpp"

namespace io {

// Why a serial port would not open; other operating-system failures carry their own text.
inline const zor::Error ErrSerialBusy = zor::Error::New("Serial port busy");  // in use or denied
inline const zor::Error ErrSerialNotFound = zor::Error::New("Serial port not found");
inline const zor::Error ErrSerialInvalid = zor::Error::New("Invalid serial port");  // no settings

class SerialStream;

// Opens the port `name` with the settings `line`. The port is taken exclusively (an advisory
// lock that every SerialStream honours), so a second open of the same port reports ErrSerialBusy.
zor::Result<std::shared_ptr<SerialStream>> OpenSerial(const std::string& name,
                                                      const config::Line& line);
// The same at `baud` bits per second, 8 data bits, no parity, one stop bit, no flow control.
zor::Result<std::shared_ptr<SerialStream>> OpenSerial(const std::string& name, unsigned baud);

// Reads wait without a time limit; one thread reads at a time. Writes from several threads reach
// the port whole, one after another. Close from any thread wakes a blocked Read or Write with
// ErrEof and releases the port (and its lock) before it returns.
class SerialStream final : public Stream {
 public:
  ~SerialStream() override;
  SerialStream(const SerialStream&) = delete;
  SerialStream& operator=(const SerialStream&) = delete;

  zor::Result<std::size_t> Read(std::span<std::uint8_t> buffer) override;
  zor::Error Write(std::span<const std::uint8_t> data) override;
  void Close() override;

  // Changes of the line while the port is open, from any thread; after Close they report ErrEof.
  zor::Error SetLine(const config::Line& line);  // ErrSerialInvalid leaves the line as it was
  zor::Error SetDtr(bool on);
  zor::Error SetRts(bool on);
  zor::Error SetBreak(bool on);
  zor::Error Purge(bool input, bool output);
  zor::Result<ModemStatus> Modem();
  zor::Result<LineErrors> Errors();

 private:
  friend zor::Result<std::shared_ptr<SerialStream>> OpenSerial(const std::string&,
                                                               const config::Line&);
  SerialStream();

  // Runs `op` on the open port, counted in users_ so that Close waits for it.
  template <typename Op>
  auto Control(Op op) -> decltype(op());

  // Ends a Read or Write counted in users_.
  void Leave();
  // Waits until the port can take more bytes or the stream is closed; false when closed.
  bool WaitWritable(int fd);
  // Wakes a Write waiting for room once the stream is closed.
  void WakeWriter();

  std::mutex writeMu_;  // one Write at a time, so writes reach the port whole
  // Guards closed_, reading_, users_ and every call on port_ outside the reading thread's run().
  std::mutex mu_;
  std::condition_variable idle_;  // users_ dropped to zero
  bool closed_ = false;
  bool reading_ = false;
  int users_ = 0;
  int wake_ = -1;  // POSIX: the eventfd that WakeWriter signals

  // The reading thread runs ioc_ itself during Read, so a read costs no hand-off between threads.
  // Declared before port_, which must go first.
  boost::asio::io_context ioc_{1};
  boost::asio::serial_port port_{ioc_};
};

}  // namespace io
