#include "api/http/origin.hpp"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <charconv>

namespace api {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

unsigned defaultPort(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "http" || scheme == "ws") return 80;
  return 0;
}

}  // namespace

std::optional<OriginPolicy::Address> OriginPolicy::ParseHostPort(std::string_view text,
                                                                 unsigned dflt) {
  std::string_view host = text;
  std::string_view port;
  // Bracketed IPv6 keeps its brackets in the host: "[::1]:8080" gives host "[::1]" and port 8080.
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(0, close + 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // Without brackets the last colon splits host from port, so a bare IPv6 address such as "::1"
    // is refused.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  Address a{lower(host), dflt};
  if (!port.empty()) {
    // Trailing characters, overflow and values above 65535 are refused. "host:" with an empty port
    // keeps the default.
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), a.port);
    if (ec != std::errc() || end != port.data() + port.size() || a.port > 65535)
      return std::nullopt;
  }
  if (a.host == "127.0.0.1" || a.host == "[::1]") a.host = "localhost";
  return a;
}

std::optional<std::pair<std::string, OriginPolicy::Address>> OriginPolicy::ParseOrigin(
    std::string_view origin) {
  const size_t sep = origin.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string scheme = lower(origin.substr(0, sep));
  std::string_view rest = origin.substr(sep + 3);
  // One trailing slash is tolerated. Any path, query, fragment or user info makes the origin
  // malformed.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.find_first_of("/?#@") != std::string_view::npos) return std::nullopt;
  const unsigned port = defaultPort(scheme);
  // Only http, https, ws and wss have a default port. Any other scheme is refused.
  if (port == 0) return std::nullopt;
  auto addr = ParseHostPort(rest, port);
  if (!addr) return std::nullopt;
  return std::make_pair(std::move(scheme), std::move(*addr));
}

OriginPolicy::OriginPolicy(const config::ApiConfig& api) {
  // Configuration values that do not parse are skipped without an error.
  if (auto a = ParseHostPort(api.Host, 80)) own_.push_back(*a);
  if (auto a = ParseHostPort(api.Https, 443)) own_.push_back(*a);
  for (const std::string& o : api.Origins)
    if (auto p = ParseOrigin(o)) listed_.push_back(std::move(*p));
}

namespace {
// The host of "host[:port]" in the one form names are compared in; empty when malformed.
std::string hostName(std::string_view text) {
  // With port 0 as the default, the port is parsed but discarded. Only the host is compared.
  auto a = OriginPolicy::ParseHostPort(text, 0);
  if (!a) return {};
  std::string host = std::move(a->host);
  // "Example.com." and "example.com" become the same name.
  if (host.ends_with('.')) host.pop_back();
  return host;
}

bool isAddress(std::string_view host) {
  // make_address takes IPv6 without brackets, so they are removed first.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  (void)boost::asio::ip::make_address(std::string(host), ec);
  return !ec;
}
}  // namespace

HostPolicy::HostPolicy(const config::ApiConfig& api) {
  names_.push_back("localhost");
  auto add = [this](std::string name) {
    if (!name.empty()) names_.push_back(std::move(name));
  };
  add(hostName(api.Host));
  add(hostName(api.Https));
  for (const std::string& o : api.Origins)
    if (auto p = OriginPolicy::ParseOrigin(o)) add(hostName(p->second.host));
  for (const std::string& h : api.Hosts)
    add(hostName(h));
}

bool HostPolicy::Allowed(std::string_view hostHeader) const {
  const std::string host = hostName(hostHeader);
  if (host.empty()) return false;
  // IP literals pass whatever names are configured.
  if (isAddress(host)) return true;
  return std::find(names_.begin(), names_.end(), host) != names_.end();
}

bool OriginPolicy::Allowed(std::string_view origin, std::string_view hostHeader, bool tls) const {
  auto o = ParseOrigin(origin);
  if (!o) return false;
  if (auto self = ParseHostPort(hostHeader, tls ? 443 : 80); self && *self == o->second)
    return true;
  if (std::find(own_.begin(), own_.end(), o->second) != own_.end()) return true;
  return std::find(listed_.begin(), listed_.end(), *o) != listed_.end();
}

}  // namespace api
