#pragma once
// The one reader of "host:port" texts, for every unit that takes one (the device link, the
// bridge, the simulator): the host may be empty, a name, an IPv4 address or an IPv6 address in
// brackets; the port is decimal digits within 1..65535, or 0 where a listener lets the system
// choose.

#include <cstdint>
#include <string>
#include <string_view>

#include "zor/error.hpp"

namespace zor {

struct HostPort {
  std::string host;  // without the brackets of an IPv6 address
  std::uint16_t port = 0;
};

enum class PortUse {
  Dial,    // a port to connect to: 1..65535
  Listen,  // a port to listen on: also 0 or none after the colon, a port the system chooses
};

// Fails with the reason alone; the caller names the text and what it was for.
Result<HostPort> ParseHostPort(std::string_view text, PortUse use);

}  // namespace zor
