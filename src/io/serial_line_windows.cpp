/*
 * Implements the serial-line functions for Windows over a comm handle. ApplyLine reads the current
 * DCB, overwrites speed, format and flow fields from the Line, and writes it back in one
 * SetCommState call. A failure at either call reports ErrSerialInvalid. DTR, RTS and break go
 * through EscapeCommFunction, where a port lacking the function counts as success.
 */
#include <windows.h>

#include "io/serial_line.hpp"
#include "io/serial_stream.hpp"
#include "platform/windows_text.hpp"

namespace io {

namespace {

zor::Error LastError() {
  return zor::Error::New(platform::win::ErrorText(::GetLastError()));
}

// A port without modem lines (some virtual ones) refuses the call as not its function.
zor::Error Escape(boost::asio::serial_port& port, DWORD function) {
  if (::EscapeCommFunction(port.native_handle(), function)) return {};
  if (::GetLastError() == ERROR_INVALID_FUNCTION || ::GetLastError() == ERROR_NOT_SUPPORTED)
    return {};
  return LastError();
}

}  // namespace

zor::Error ApplyLine(boost::asio::serial_port& port, const config::Line& line) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port.native_handle(), &dcb)) return ErrSerialInvalid;
  dcb.BaudRate = line.Baud;
  dcb.ByteSize = static_cast<BYTE>(line.DataBits);
  switch (line.Parity) {
    case config::LineParity::None:
      dcb.Parity = NOPARITY;
      break;
    case config::LineParity::Odd:
      dcb.Parity = ODDPARITY;
      break;
    case config::LineParity::Even:
      dcb.Parity = EVENPARITY;
      break;
    case config::LineParity::Mark:
      dcb.Parity = MARKPARITY;
      break;
    case config::LineParity::Space:
      dcb.Parity = SPACEPARITY;
      break;
  }
  // fParity turns on parity checking of received bytes only when a parity bit is sent; with None
  // it stays off.
  dcb.fParity = line.Parity != config::LineParity::None;
  switch (line.StopBits) {
    case config::LineStop::One:
      dcb.StopBits = ONESTOPBIT;
      break;
    case config::LineStop::OnePointFive:
      dcb.StopBits = ONE5STOPBITS;
      break;
    case config::LineStop::Two:
      dcb.StopBits = TWOSTOPBITS;
      break;
  }
  const bool rtscts = line.Flow == config::LineFlow::RtsCts;
  const bool xonxoff = line.Flow == config::LineFlow::XonXoff;
  dcb.fOutxCtsFlow = rtscts;
  // Without hardware flow, RTS is held on, matching the RTS-on state an opened port is given.
  dcb.fRtsControl = rtscts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  dcb.fOutxDsrFlow = FALSE;
  // DTR is held on for every flow setting, and DSR is never used for flow.
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fOutX = xonxoff;
  dcb.fInX = xonxoff;
  // With fAbortOnError off, reads and writes keep going after a line error instead of stopping
  // until the error is cleared.
  dcb.fBinary = TRUE;
  dcb.fAbortOnError = FALSE;
  if (!::SetCommState(port.native_handle(), &dcb)) return ErrSerialInvalid;
  return {};
}

zor::Error SetDtr(boost::asio::serial_port& port, bool on) {
  return Escape(port, on ? SETDTR : CLRDTR);
}

zor::Error SetRts(boost::asio::serial_port& port, bool on) {
  return Escape(port, on ? SETRTS : CLRRTS);
}

zor::Error SetBreak(boost::asio::serial_port& port, bool on) {
  return Escape(port, on ? SETBREAK : CLRBREAK);
}

zor::Error Purge(boost::asio::serial_port& port, bool input, bool output) {
  const DWORD flags = (input ? PURGE_RXCLEAR : 0) | (output ? PURGE_TXCLEAR : 0);
  // With neither flag set, it returns success without calling PurgeComm.
  if (flags == 0 || ::PurgeComm(port.native_handle(), flags)) return {};
  return LastError();
}

zor::Result<ModemStatus> ReadModem(boost::asio::serial_port& port) {
  DWORD bits = 0;
  // A failed status query reports every line off rather than an error.
  if (!::GetCommModemStatus(port.native_handle(), &bits)) return ModemStatus{};
  return ModemStatus{.cts = (bits & MS_CTS_ON) != 0,
                     .dsr = (bits & MS_DSR_ON) != 0,
                     .ri = (bits & MS_RING_ON) != 0,
                     .cd = (bits & MS_RLSD_ON) != 0};
}

zor::Result<LineErrors> ReadLineErrors(boost::asio::serial_port&) {
  // Windows reports only which errors happened since the last look (ClearCommError), no counts.
  return LineErrors{};
}

}  // namespace io
