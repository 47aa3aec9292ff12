#pragma once
// The cryptography ACME needs: P-256 keys, ES256 signatures over JWS input, the JWK of an account
// key and its thumbprint, certificate signing requests, and the acme-tls/1 challenge certificate.

#include <string>
#include <string_view>

#include "autotls/certificate.hpp"
#include "autotls/ossl.hpp"
#include "zor/error.hpp"
#include "zor/json.hpp"

namespace autotls {

// Unpadded base64 with the URL alphabet, as JWS and ACME use it.
std::string Base64Url(std::string_view bytes);

// The 32-byte SHA-256 digest of `data`.
std::string Sha256(std::string_view data);

// A fresh ECDSA key on the P-256 curve.
zor::Result<ossl::Key> NewP256Key();

std::string KeyToPem(EVP_PKEY* key);
zor::Result<ossl::Key> KeyFromPem(std::string_view pem);

// The ES256 signature of `data`: r and s, 32 bytes each, one after the other (not DER).
zor::Result<std::string> SignEs256(EVP_PKEY* key, std::string_view data);

// The public JWK of a P-256 key, members in the order its thumbprint needs (crv, kty, x, y).
zor::Result<zor::json::Json> PublicJwk(EVP_PKEY* key);

// Base64url of the SHA-256 of the JWK's compact text.
std::string JwkThumbprint(const zor::json::Json& jwk);

// A DER certificate signing request for `host` (subject CN and DNS subject alternative name).
zor::Result<std::string> NewCsr(EVP_PKEY* key, const std::string& host);

// The self-signed certificate that answers a TLS-ALPN-01 challenge for `host`: its only DNS name is
// `host`, and the critical acmeIdentifier extension holds the SHA-256 of `keyAuthorization`.
zor::Result<Certificate> NewChallengeCertificate(const std::string& host,
                                                 std::string_view keyAuthorization);

}  // namespace autotls
