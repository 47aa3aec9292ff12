#pragma once
// A certificate chain with its private key: what the TLS server presents and the cache keeps.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "autotls/ossl.hpp"
#include "zor/error.hpp"

namespace autotls {

using Clock = std::chrono::system_clock;

struct Certificate {
  ossl::Key key;
  std::vector<ossl::Cert> chain;  // the leaf first, then its issuers
  Clock::time_point notAfter;     // the leaf's end of validity

  X509* Leaf() const { return chain.front().get(); }
};

// Reads a private key and a chain (leaf first) from PEM text, in any order of the blocks.
zor::Result<Certificate> ParseCertificate(std::string_view pem);

// The private key, then the chain, as PEM text that ParseCertificate reads back.
std::string CertificatePem(const Certificate& cert);

// Whether `cert` may be served for `host` at `now`: its key fits the leaf, the leaf names `host`,
// and `now` lies within its validity.
zor::Error CheckCertificate(const Certificate& cert, const std::string& host,
                            Clock::time_point now);

}  // namespace autotls
