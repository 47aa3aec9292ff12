#pragma once
// The settings and control lines of an open serial port. What differs between systems lives in
// one file per system behind these functions.

#include <boost/asio/serial_port.hpp>
#include <cstdint>

#include "config/line.hpp"
#include "zor/error.hpp"

namespace io {

// The modem status lines a port reads.
struct ModemStatus {
  bool cts = false, dsr = false, ri = false, cd = false;
  bool operator==(const ModemStatus&) const = default;
};

// How many line errors a port has counted since it was opened by anyone.
struct LineErrors {
  std::uint32_t breaks = 0, framing = 0, parity = 0, overrun = 0;
  bool operator==(const LineErrors&) const = default;
};

// Sets `port` to `line` in one step. A port that refuses any part of it reports
// ErrSerialInvalid; a pseudo-terminal is held only to what a pseudo-terminal keeps (it has no
// character size or parity of its own).
zor::Error ApplyLine(boost::asio::serial_port& port, const config::Line& line);

// Switches DTR or RTS. A port without modem lines (a pseudo-terminal) takes it as done.
zor::Error SetDtr(boost::asio::serial_port& port, bool on);
zor::Error SetRts(boost::asio::serial_port& port, bool on);

// Starts or ends sending a break.
zor::Error SetBreak(boost::asio::serial_port& port, bool on);

// Drops the bytes received and not yet read (`input`) and those written and not yet sent
// (`output`).
zor::Error Purge(boost::asio::serial_port& port, bool input, bool output);

// The status lines now; all off on a port without modem lines.
zor::Result<ModemStatus> ReadModem(boost::asio::serial_port& port);

// The error counts now; all zero on a port that keeps none (a pseudo-terminal).
zor::Result<LineErrors> ReadLineErrors(boost::asio::serial_port& port);

}  // namespace io
