#pragma once
// The ACME client (RFC 8555) that obtains one certificate at a time through the TLS-ALPN-01
// challenge (RFC 8737): account registration with the terms accepted and no contact, an order for
// exactly one DNS name, the challenge answered by the TLS server on its own port, finalization with
// a signing request for a fresh key, and the chain downloaded.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "autotls/certificate.hpp"
#include "autotls/https_client.hpp"
#include "autotls/ossl.hpp"
#include "zor/context.hpp"
#include "zor/json.hpp"

namespace autotls {

struct AcmeOptions {
  std::string directoryUrl;  // the ACME server's directory
  std::string rootsFile;     // extra roots for the ACME server's certificate; may be empty
  std::chrono::seconds requestTimeout{30};  // one HTTPS request
  std::chrono::seconds pollLimit{180};      // waiting for validation, then again for issuance
};

// Where the TLS server finds the challenge certificate while the authority validates a name.
struct ChallengeHooks {
  std::function<void(const std::string& host, std::shared_ptr<const Certificate>)> put;
  std::function<void(const std::string& host)> remove;
};

class AcmeClient {
 public:
  // `accountKey`: the P-256 account key, kept across runs by the caller. `cancel`, when given,
  // abandons waits between polls.
  AcmeClient(AcmeOptions options, ossl::Key accountKey, ChallengeHooks hooks,
             std::shared_ptr<zor::Context> cancel = nullptr);

  // A new key and its certificate chain for `host`. Blocks for the whole exchange.
  zor::Result<Certificate> Obtain(const std::string& host);

 private:
  zor::Error loadDirectory();
  zor::Result<std::string> freshNonce();
  zor::Error registerAccount();
  zor::Error authorize(const std::string& authzUrl, const std::string& host);
  // POST of `payload` as a JWS, or POST-as-GET when `payload` is null.
  zor::Result<HttpResponse> post(const std::string& url, const zor::json::Json* payload,
                                 const std::string& accept = {});
  zor::Result<std::string> sign(const std::string& url, const std::string& payload,
                                const std::string& nonce);
  // POST-as-GET of `url` until its status is one of `done` (a space-separated list); "invalid"
  // ends the wait with the server's problem.
  zor::Result<zor::json::Json> poll(const std::string& url, const std::string& done);
  bool sleep(std::chrono::milliseconds d);

  AcmeOptions options_;
  ossl::Key accountKey_;
  ChallengeHooks hooks_;
  std::shared_ptr<zor::Context> cancel_;
  std::unique_ptr<HttpsClient> http_;
  zor::json::Json jwk_;
  std::string thumbprint_;
  std::string newNonceUrl_, newAccountUrl_, newOrderUrl_;
  std::string kid_;    // the account's address once registered
  std::string nonce_;  // the last Replay-Nonce, used once
};

}  // namespace autotls
