/*
 * Parses the listening address text and binds a TCP acceptor to it. Listen either tries one IPv6
 * socket that also takes IPv4 and falls back to plain IPv4, or resolves the host and binds its
 * first result. BindAndListen runs the open, option, bind and listen steps and closes the acceptor
 * on any failure.
 */
#include "bridge/listen_address.hpp"

#include <boost/asio/ip/v6_only.hpp>

#include "zor/host_port.hpp"

namespace bridge {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

zor::Result<ListenAddress> ParseListenAddress(const std::string& text) {
  // Empty text means all interfaces on port 0, so the system picks the port.
  if (text.empty()) return ListenAddress{};
  auto parsed = zor::ParseHostPort(text, zor::PortUse::Listen);
  if (!parsed) return zor::Errorf("address %s: %s", text.c_str(), parsed.error().Text().c_str());
  return ListenAddress{std::move(parsed->host), parsed->port};
}

namespace {

error_code BindAndListen(tcp::acceptor& acceptor, const tcp::endpoint& at, bool dualStack) {
  error_code ec;
  acceptor.open(at.protocol(), ec);
  // Clearing v6_only lets the IPv6 socket take IPv4 connections too; where the system refuses,
  // Listen retries with IPv4.
  if (!ec && dualStack) acceptor.set_option(asio::ip::v6_only(false), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // Closing on failure lets the IPv4 attempt open the acceptor again.
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
  }
  return ec;
}

}  // namespace

zor::Error Listen(tcp::acceptor& acceptor, const ListenAddress& address) {
  error_code ec;
  if (address.host.empty()) {
    ec = BindAndListen(acceptor, tcp::endpoint(tcp::v6(), address.port), true);
    if (ec) ec = BindAndListen(acceptor, tcp::endpoint(tcp::v4(), address.port), false);
  } else {
    tcp::resolver resolver(acceptor.get_executor());
    auto found = resolver.resolve(address.host, std::to_string(address.port),
                                  tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    // An empty result with no error still fails, so begin() below never points at nothing.
    if (!ec && found.empty()) ec = asio::error::host_not_found;
    // Only the first resolved endpoint is tried.
    if (!ec) ec = BindAndListen(acceptor, found.begin()->endpoint(), false);
  }
  if (ec) return zor::Error::New(ec.message());
  return {};
}

}  // namespace bridge
