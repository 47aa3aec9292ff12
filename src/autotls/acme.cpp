/*
 * Drives one certificate order against an ACME server over HTTPS. Obtain loads the directory and
 * registers the account once per client, then creates the order, answers each authorization
 * through the challenge hooks, polls the order, finalizes it with a fresh key and downloads the
 * chain. Every request except the directory and nonce fetches goes through post. post signs a JWS
 * with the account key and keeps the Replay-Nonce the server last returned for the next request.
 */
#include "autotls/acme.hpp"

#include <algorithm>
#include <thread>

#include "autotls/crypto.hpp"

namespace autotls {

namespace http = boost::beast::http;
using Json = zor::json::Json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kJose = "application/jose+json";

Json ParseJson(const std::string& body) {
  // Parses without exceptions. Invalid text yields a discarded value, which is not an object, so
  // Member then finds nothing in it.
  return Json::parse(body, nullptr, false);
}

std::string Member(const Json& j, const char* key) {
  // Returns an empty string for a non-object, a missing key or a non-string member, so callers
  // only test for emptiness.
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string Header(const HttpResponse& res, http::field f) {
  return std::string(res[f]);
}

// The server's problem document (RFC 7807) as an error.
zor::Error Problem(const std::string& url, const HttpResponse& res) {
  const Json j = ParseJson(res.body());
  const std::string type = Member(j, "type");
  // Without a problem type, the error falls back to the HTTP status, such as "acme: <url>: status
  // 500".
  if (type.empty()) return zor::Errorf("acme: %s: status %u", url.c_str(), res.result_int());
  return zor::Errorf("acme: %s: %s: %s", url.c_str(), type.c_str(), Member(j, "detail").c_str());
}

// How long the server asks us to wait: Retry-After in seconds, kept within reason.
std::chrono::milliseconds RetryAfter(const HttpResponse& res, std::chrono::milliseconds fallback) {
  const std::string text = Header(res, http::field::retry_after);
  // Only 1 to 4 decimal digits are accepted, so stoi cannot overflow; dates and other forms get
  // the fallback.
  if (text.empty() || !std::all_of(text.begin(), text.end(), ::isdigit) || text.size() > 4) {
    return fallback;
  }
  // For example, "3" gives 3s, "0" gives 100ms and "60" gives 10s.
  return std::clamp<std::chrono::milliseconds>(std::chrono::seconds(std::stoi(text)), 100ms, 10s);
}

}  // namespace

AcmeClient::AcmeClient(AcmeOptions options, ossl::Key accountKey, ChallengeHooks hooks,
                       std::shared_ptr<zor::Context> cancel)
    : options_(std::move(options)),
      accountKey_(std::move(accountKey)),
      hooks_(std::move(hooks)),
      cancel_(std::move(cancel)) {}

bool AcmeClient::sleep(std::chrono::milliseconds d) {
  // Returns true when the whole delay passed. With a context, it returns false when WaitFor
  // returns true, and callers treat that as cancellation.
  if (cancel_) return !cancel_->WaitFor(d);
  std::this_thread::sleep_for(d);
  return true;
}

zor::Error AcmeClient::loadDirectory() {
  // A non-empty newOrderUrl_ marks a completed load, so later Obtain calls skip the directory.
  if (!newOrderUrl_.empty()) return {};
  if (!http_) {
    auto client = HttpsClient::New(options_.rootsFile, options_.requestTimeout);
    if (!client) return client.error();
    http_ = std::move(*client);
  }
  auto jwk = PublicJwk(accountKey_.get());
  if (!jwk) return jwk.error();
  jwk_ = std::move(*jwk);
  // The thumbprint goes into every key authorization that the challenge certificates carry.
  thumbprint_ = JwkThumbprint(jwk_);

  auto res = http_->Do(http::verb::get, options_.directoryUrl);
  if (!res) return res.error();
  if (res->result_int() != 200) return Problem(options_.directoryUrl, *res);
  const Json dir = ParseJson(res->body());
  newNonceUrl_ = Member(dir, "newNonce");
  newAccountUrl_ = Member(dir, "newAccount");
  newOrderUrl_ = Member(dir, "newOrder");
  if (newNonceUrl_.empty() || newAccountUrl_.empty() || newOrderUrl_.empty()) {
    // Clearing newOrderUrl_ keeps the load marked incomplete, so the next call fetches the
    // directory again.
    newOrderUrl_.clear();
    return zor::Errorf("acme: %s is not an ACME directory", options_.directoryUrl.c_str());
  }
  return {};
}

zor::Result<std::string> AcmeClient::freshNonce() {
  auto res = http_->Do(http::verb::head, newNonceUrl_);
  if (!res) return res.error();
  std::string nonce((*res)["Replay-Nonce"]);
  if (nonce.empty()) return zor::Errorf("acme: %s gave no nonce", newNonceUrl_.c_str());
  return nonce;
}

zor::Result<std::string> AcmeClient::sign(const std::string& url, const std::string& payload,
                                          const std::string& nonce) {
  Json header = Json::object();
  header["alg"] = "ES256";
  // Before registration the account has no kid, so the public key itself is embedded; after
  // registration the account URL identifies it.
  if (kid_.empty()) {
    header["jwk"] = jwk_;
  } else {
    header["kid"] = kid_;
  }
  header["nonce"] = nonce;
  header["url"] = url;
  const std::string protectedPart = Base64Url(header.dump());
  const std::string payloadPart = Base64Url(payload);
  auto signature = SignEs256(accountKey_.get(), protectedPart + "." + payloadPart);
  if (!signature) return signature.error();
  Json jws = Json::object();
  jws["protected"] = protectedPart;
  jws["payload"] = payloadPart;
  jws["signature"] = Base64Url(*signature);
  return jws.dump();
}

zor::Result<HttpResponse> AcmeClient::post(const std::string& url, const Json* payload,
                                           const std::string& accept) {
  const std::string body = payload ? payload->dump() : std::string();
  for (int attempt = 0;; ++attempt) {
    // The stored nonce is taken out, so it is sent at most once. When none is left, a new one is
    // fetched with HEAD.
    std::string nonce = std::exchange(nonce_, {});
    if (nonce.empty()) {
      auto fresh = freshNonce();
      if (!fresh) return fresh.error();
      nonce = std::move(*fresh);
    }
    auto jws = sign(url, body, nonce);
    if (!jws) return jws.error();
    auto res = http_->Do(http::verb::post, url, std::move(*jws), kJose, accept);
    if (!res) return res.error();
    // The nonce is saved even from error responses, so the badNonce retry and the next request
    // both use the nonce this answer carried.
    nonce_ = std::string((*res)["Replay-Nonce"]);
    // Every status below 400 counts as success, redirects included.
    if (res->result_int() < 400) return res;
    // A stale nonce is worth one more try with the fresh one the refusal carries.
    if (attempt == 0 &&
        Member(ParseJson(res->body()), "type") == "urn:ietf:params:acme:error:badNonce") {
      continue;
    }
    return Problem(url, *res);
  }
}

zor::Error AcmeClient::registerAccount() {
  if (!kid_.empty()) return {};
  const Json payload = {{"termsOfServiceAgreed", true}};
  auto res = post(newAccountUrl_, &payload);
  if (!res) return res.error();
  // The Location header of the new-account answer becomes the kid for all later signed requests.
  kid_ = std::string((*res)[http::field::location]);
  if (kid_.empty()) return zor::Error::New("acme: account created without an address");
  return {};
}

zor::Result<Json> AcmeClient::poll(const std::string& url, const std::string& done) {
  const auto deadline = std::chrono::steady_clock::now() + options_.pollLimit;
  // Between polls the wait starts at 250ms and doubles up to 5s (250, 500, 1000, 2000, 4000,
  // 5000). A Retry-After header replaces it for that one wait.
  std::chrono::milliseconds delay = 250ms;
  for (;;) {
    auto res = post(url, nullptr);
    if (!res) return res.error();
    Json j = ParseJson(res->body());
    const std::string status = Member(j, "status");
    if (status.empty()) return zor::Errorf("acme: %s: answer without status", url.c_str());
    if (status == "invalid") {
      // An authorization tells why in its challenge; an order in its own error member.
      std::string why;
      if (j.contains("challenges") && j["challenges"].is_array()) {
        for (const auto& c : j["challenges"]) {
          // When several challenges carry an error, the detail of the last one wins.
          if (c.is_object() && c.contains("error")) why = Member(c["error"], "detail");
        }
      }
      if (why.empty() && j.contains("error")) why = Member(j["error"], "detail");
      return zor::Errorf("acme: %s is invalid: %s", url.c_str(), why.c_str());
    }
    // Padding both strings with blanks matches whole words only. For done "ready valid", status
    // "valid" is found in " ready valid ", while a status such as "read" is not.
    if ((" " + done + " ").find(" " + status + " ") != std::string::npos) return j;
    // The deadline is checked only after an answer arrives, so one request can still go out after
    // pollLimit has passed.
    if (std::chrono::steady_clock::now() >= deadline) {
      return zor::Errorf("acme: %s still %s after %llds", url.c_str(), status.c_str(),
                         static_cast<long long>(options_.pollLimit.count()));
    }
    if (!sleep(RetryAfter(*res, delay))) return zor::Error::New("acme: cancelled");
    delay = std::min<std::chrono::milliseconds>(delay * 2, 5s);
  }
}

zor::Error AcmeClient::authorize(const std::string& authzUrl, const std::string& host) {
  auto res = post(authzUrl, nullptr);
  if (!res) return res.error();
  const Json authz = ParseJson(res->body());
  const std::string status = Member(authz, "status");
  if (status == "valid") return {};  // the server still trusts an earlier validation
  if (status != "pending") {
    return zor::Errorf("acme: authorization for %s is %s", host.c_str(), status.c_str());
  }
  std::string token, challengeUrl;
  if (authz.contains("challenges") && authz["challenges"].is_array()) {
    for (const auto& c : authz["challenges"]) {
      // If several tls-alpn-01 challenges are listed, the last one is used.
      if (Member(c, "type") == "tls-alpn-01") {
        token = Member(c, "token");
        challengeUrl = Member(c, "url");
      }
    }
  }
  if (token.empty() || challengeUrl.empty()) {
    return zor::Errorf("acme: no tls-alpn-01 challenge offered for %s", host.c_str());
  }
  // The challenge certificate carries the key authorization: the token joined to the account key
  // thumbprint by a dot.
  auto cert = NewChallengeCertificate(host, token + "." + thumbprint_);
  if (!cert) return cert.error();
  hooks_.put(host, std::make_shared<const Certificate>(std::move(*cert)));
  // Removal's destructor takes the certificate out of the hooks on every return from here on,
  // whether the validation succeeds or fails.
  struct Removal {
    ~Removal() { hooks.remove(host); }
    ChallengeHooks& hooks;
    const std::string& host;
  } removal{hooks_, host};

  // An empty JSON object tells the server that the challenge is ready to be validated.
  const Json ready = Json::object();
  auto accepted = post(challengeUrl, &ready);
  if (!accepted) return accepted.error();
  auto result = poll(authzUrl, "valid");
  return result ? zor::Error() : result.error();
}

zor::Result<Certificate> AcmeClient::Obtain(const std::string& host) {
  if (auto err = loadDirectory()) return err;
  if (auto err = registerAccount()) return err;

  const Json newOrder = {{"identifiers", Json::array({{{"type", "dns"}, {"value", host}}})}};
  auto res = post(newOrderUrl_, &newOrder);
  if (!res) return res.error();
  const std::string orderUrl = std::string((*res)[http::field::location]);
  Json order = ParseJson(res->body());
  if (orderUrl.empty() || !order.is_object()) return zor::Error::New("acme: malformed order");
  // Authorizations are handled one at a time, in order, and the first failure ends the order.
  if (order.contains("authorizations") && order["authorizations"].is_array()) {
    for (const auto& a : order["authorizations"]) {
      if (!a.is_string()) continue;
      if (auto err = authorize(a.get<std::string>(), host)) return err;
    }
  }
  auto readyOrder = poll(orderUrl, "ready valid");
  if (!readyOrder) return readyOrder.error();

  auto key = NewP256Key();
  if (!key) return key.error();
  auto csr = NewCsr(key->get(), host);
  if (!csr) return csr.error();
  const std::string finalizeUrl = Member(*readyOrder, "finalize");
  // Only a ready order needs finalizing; an order that is already valid goes straight to the
  // certificate download.
  if (Member(*readyOrder, "status") == "ready") {
    const Json finalize = {{"csr", Base64Url(*csr)}};
    auto fin = post(finalizeUrl, &finalize);
    if (!fin) return fin.error();
  }
  auto issued = poll(orderUrl, "valid");
  if (!issued) return issued.error();
  const std::string certUrl = Member(*issued, "certificate");
  if (certUrl.empty()) return zor::Error::New("acme: valid order without a certificate");
  auto chain = post(certUrl, nullptr, "application/pem-certificate-chain");
  if (!chain) return chain.error();
  // The new private key in PEM is put before the downloaded chain, so ParseCertificate returns the
  // key and the chain together.
  auto cert = ParseCertificate(KeyToPem(key->get()) + chain->body());
  if (!cert) return cert.error();
  if (auto err = CheckCertificate(*cert, host, Clock::now())) return err;
  return cert;
}

}  // namespace autotls
