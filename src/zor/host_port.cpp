/*
 * Splits host:port text at its last colon, unbrackets an IPv6 host, and checks the port's range by
 * its use.
 */
#include "zor/host_port.hpp"

#include <charconv>

namespace zor {

Result<HostPort> ParseHostPort(std::string_view text, PortUse use) {
  // The last colon, so the colons of a bracketed IPv6 host such as "[::1]:80" stay in the host.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return Error::New("missing port in address");
  HostPort out;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find_first_of(":[]") != std::string_view::npos) {
    return Error::New("IPv6 host must be in brackets");
  }
  out.host = host;
  const std::string_view port = text.substr(colon + 1);
  unsigned value = 0;
  // An empty Listen port skips parsing and stays 0; a Dial port is always parsed, so an empty one
  // fails.
  if (!port.empty() || use == PortUse::Dial) {
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    const unsigned lowest = use == PortUse::Dial ? 1 : 0;
    if (ec != std::errc() || end != port.data() + port.size() || value < lowest || value > 65535)
      return Error::New("invalid port");
  }
  out.port = static_cast<std::uint16_t>(value);
  return out;
}

}  // namespace zor
