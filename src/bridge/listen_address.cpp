#include "bridge/listen_address.hpp"

#include <boost/asio/ip/v6_only.hpp>
#include <charconv>

namespace bridge {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

zor::Result<ListenAddress> ParseListenAddress(const std::string& text) {
  ListenAddress out;
  if (text.empty()) return out;
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return zor::Errorf("address %s: missing port", text.c_str());
  out.host = text.substr(0, colon);
  if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']') {
    out.host = out.host.substr(1, out.host.size() - 2);
  } else if (out.host.find_first_of(":[]") != std::string::npos) {
    return zor::Errorf("address %s: IPv6 host must be in brackets", text.c_str());
  }
  const std::string port = text.substr(colon + 1);
  if (port.empty()) return out;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    return zor::Errorf("address %s: invalid port", text.c_str());
  }
  out.port = static_cast<std::uint16_t>(value);
  return out;
}

namespace {

error_code BindAndListen(tcp::acceptor& acceptor, const tcp::endpoint& at, bool dualStack) {
  error_code ec;
  acceptor.open(at.protocol(), ec);
  if (!ec && dualStack) acceptor.set_option(asio::ip::v6_only(false), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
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
    if (!ec && found.empty()) ec = asio::error::host_not_found;
    if (!ec) ec = BindAndListen(acceptor, found.begin()->endpoint(), false);
  }
  if (ec) return zor::Error::New(ec.message());
  return {};
}

}  // namespace bridge
