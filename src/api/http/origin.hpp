#pragma once
// Which browser pages may drive the service. A page's Origin must name this service (the host and
// port the request was sent to, api.host or api.https) or be listed in api.origins; otherwise any
// web site the engineer visits could reach the device through the local service.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"

namespace api {

// Which names the service may be reached under (the Host header): loopback names, any IP address,
// api.host, api.https, the hosts of api.origins and those of api.hosts. A page whose own name was
// re-pointed at this machine (DNS rebinding) sends that name, and is refused.
class HostPolicy {
 public:
  explicit HostPolicy(const config::ApiConfig& api);
  bool Allowed(std::string_view hostHeader) const;

 private:
  std::vector<std::string> names_;  // lower case, without a final dot
};

class OriginPolicy {
 public:
  explicit OriginPolicy(const config::ApiConfig& api);

  // `hostHeader` is the request's Host; `tls` tells which server it came to (for its default port).
  bool Allowed(std::string_view origin, std::string_view hostHeader, bool tls) const;

  // A host and port in the one form they are compared in: lower case, loopback names as one.
  struct Address {
    std::string host;
    unsigned port = 0;
    bool operator==(const Address&) const = default;
  };
  // "host[:port]" with `defaultPort` when the port is missing; nothing when malformed.
  static std::optional<Address> ParseHostPort(std::string_view text, unsigned defaultPort);
  // "scheme://host[:port]" as scheme and address; nothing when malformed (such as "null").
  static std::optional<std::pair<std::string, Address>> ParseOrigin(std::string_view origin);

 private:
  std::vector<Address> own_;  // api.host and api.https
  std::vector<std::pair<std::string, Address>> listed_;
};

}  // namespace api
