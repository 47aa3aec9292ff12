#pragma once
// The bridge's listening address: "host:port". An empty host means all interfaces; an empty text
// means all interfaces on a port the system chooses. A bare port number without the colon is not
// an address.

#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "zor/error.hpp"

namespace bridge {

struct ListenAddress {
  std::string host;  // empty: all interfaces; a literal address or a name to resolve
  std::uint16_t port = 0;
};

zor::Result<ListenAddress> ParseListenAddress(const std::string& text);

// Binds and listens on `address`; all interfaces means IPv6 and IPv4 together where the system
// allows it, IPv4 alone otherwise.
zor::Error Listen(boost::asio::ip::tcp::acceptor& acceptor, const ListenAddress& address);

}  // namespace bridge
