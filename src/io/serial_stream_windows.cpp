#include <windows.h>

#include <boost/asio/write.hpp>

#include "io/serial_line.hpp"
#include "io/serial_open.hpp"
#include "io/serial_stream.hpp"

namespace io {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

const serial::OpenCodes kOpenCodes{
    // Windows opens a port for one user at a time: another one gets access denied.
    .busy = {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_BUSY},
    .notFound = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME, ERROR_BAD_UNIT},
    .invalid = {ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION},
};

// COM10 and above open only under the device namespace's name, which the lower ones have too.
std::string DevicePath(const std::string& name) {
  if (name.find('\\') != std::string::npos) return name;
  return "\\\\.\\" + name;
}

}  // namespace

zor::Result<std::shared_ptr<SerialStream>> OpenSerial(const std::string& name,
                                                      const config::Line& line) {
  std::shared_ptr<SerialStream> s(new SerialStream());
  error_code ec;
  s->port_.open(DevicePath(name), ec);
  if (ec) return serial::OpenError(ec, kOpenCodes);
  if (zor::Error err = ApplyLine(s->port_, line)) return err;
  // Many devices are powered or enabled through these lines.
  if (zor::Error err = io::SetDtr(s->port_, true)) return err;
  if (zor::Error err = io::SetRts(s->port_, true)) return err;
  return s;
}

SerialStream::~SerialStream() {
  Close();
}

zor::Error SerialStream::Write(std::span<const std::uint8_t> data) {
  std::lock_guard writing(writeMu_);
  {
    std::lock_guard lock(mu_);
    if (closed_) return ErrEof;
    ++users_;
  }
  // Overlapped I/O: this write and the reading thread's read do not wait for each other.
  error_code ec;
  asio::write(port_, asio::buffer(data.data(), data.size()), ec);
  Leave();
  if (ec == asio::error::operation_aborted) return ErrEof;
  if (ec) return zor::Error::New(ec.message());
  return {};
}

void SerialStream::WakeWriter() {
  // Ends this process's pending transfers on the port (a write waiting for the line among them).
  ::CancelIoEx(port_.native_handle(), nullptr);
}

}  // namespace io
