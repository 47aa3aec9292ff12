#pragma once
// What opening a serial port does the same on every system; the system files give the codes.

#include <boost/system/error_code.hpp>
#include <initializer_list>

#include "zor/error.hpp"

namespace io::serial {

// The system error codes that mean the port is in use, missing, or no serial port.
struct OpenCodes {
  std::initializer_list<int> busy;
  std::initializer_list<int> notFound;
  std::initializer_list<int> invalid;
};

// ErrSerialBusy, ErrSerialNotFound or ErrSerialInvalid for the system's codes; else its text.
zor::Error OpenError(const boost::system::error_code& ec, const OpenCodes& codes);

}  // namespace io::serial
