#pragma once
// Readers for the two ClientHello extensions the server decides on before it picks a certificate.
// Their bytes come straight from the peer: every length is checked against what is left.

#include <string>
#include <string_view>
#include <vector>

#include "zor/error.hpp"

namespace autotls {

// The host name in the body of a server_name extension (RFC 6066), lower-cased and without a
// trailing dot; an empty text when the list holds no host name.
zor::Result<std::string> ParseServerName(std::string_view body);

// The protocol names in the body of an application_layer_protocol_negotiation extension (RFC 7301),
// in the client's order.
zor::Result<std::vector<std::string>> ParseAlpn(std::string_view body);

}  // namespace autotls
