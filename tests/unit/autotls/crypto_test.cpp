// The ACME cryptography: checked with OpenSSL's own verification, not by re-deriving the code.

#include "autotls/crypto.hpp"

#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
#include <openssl/x509v3.h>

#include "autotls/https_client.hpp"
#include "support/autotls_support.hpp"

namespace {

using namespace std::chrono_literals;
using autotls::Clock;

TEST(Base64Url, Cases) {
  // The inputs cover every remainder of length modulo three, so the output must never carry '='
  // padding, and the last two inputs give outputs that use the URL-safe characters.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"\xfb\xff", "-_8"},
      {"\xff\xfe\xfd\xfc", "__79_A"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(autotls::Base64Url(in), out) << out;
}

TEST(Jwk, ThumbprintOfAKnownKey) {
  // The P-256 key of the JWS examples; the digest was computed apart from this code.
  const auto jwk = zor::json::Json::parse(
      R"({"crv":"P-256","kty":"EC","x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU",)"
      R"("y":"x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"})");
  EXPECT_EQ(autotls::JwkThumbprint(jwk), "oKIywvGUpTVTyxMQ3bwIIeQUudfr_CkLMjCE19ECD-U");
}

TEST(Jwk, PublicJwkOfAFreshKeyHasTheMembersInThumbprintOrder) {
  auto key = autotls::NewP256Key();
  ASSERT_TRUE(key.ok());
  auto jwk = autotls::PublicJwk(key->get());
  ASSERT_TRUE(jwk.ok());
  std::vector<std::string> names;
  for (auto it = jwk->begin(); it != jwk->end(); ++it)
    names.push_back(it.key());
  // Json iteration follows member order, and crv, kty, x, y is also sorted by name, which the
  // thumbprint needs.
  EXPECT_EQ(names, (std::vector<std::string>{"crv", "kty", "x", "y"}));
  // 32 bytes are 256 bits, and 256 / 6 rounds up to 43 characters without padding.
  EXPECT_EQ((*jwk)["x"].get<std::string>().size(), 43u);  // 32 bytes, unpadded
  EXPECT_EQ((*jwk)["y"].get<std::string>().size(), 43u);
}

// Verifies an r||s signature with OpenSSL after turning it back into DER.
bool VerifyEs256(EVP_PKEY* key, const std::string& data, const std::string& sig) {
  // A P-256 r||s signature is 64 bytes: 32 for r, then 32 for s.
  if (sig.size() != 64) return false;
  ECDSA_SIG* s = ECDSA_SIG_new();
  // set0 gives both numbers to s, so freeing s frees them too.
  ECDSA_SIG_set0(s, BN_bin2bn(reinterpret_cast<const unsigned char*>(sig.data()), 32, nullptr),
                 BN_bin2bn(reinterpret_cast<const unsigned char*>(sig.data()) + 32, 32, nullptr));
  unsigned char* der = nullptr;
  // With der null, i2d allocates the output, which is released with OPENSSL_free below.
  const int len = i2d_ECDSA_SIG(s, &der);
  ECDSA_SIG_free(s);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The one-shot EVP_DigestVerify hashes data with SHA-256 and checks the DER signature against
  // key.
  const bool ok =
      EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
      EVP_DigestVerify(ctx, der, static_cast<std::size_t>(len),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  OPENSSL_free(der);
  return ok;
}

TEST(SignEs256, VerifiesWithThePublicKeyAndOnlyForItsData) {
  auto key = autotls::NewP256Key();
  ASSERT_TRUE(key.ok());
  // Many signatures, so that short r or s values (which need padding) occur too.
  for (int i = 0; i < 64; ++i) {
    const std::string data = "header.payload" + std::to_string(i);
    auto sig = autotls::SignEs256(key->get(), data);
    ASSERT_TRUE(sig.ok());
    EXPECT_TRUE(VerifyEs256(key->get(), data, *sig)) << i;
    // One added byte must make the same signature fail.
    EXPECT_FALSE(VerifyEs256(key->get(), data + "x", *sig)) << i;
  }
}

TEST(Key, PemRoundTrip) {
  auto key = autotls::NewP256Key();
  ASSERT_TRUE(key.ok());
  auto back = autotls::KeyFromPem(autotls::KeyToPem(key->get()));
  ASSERT_TRUE(back.ok());
  // 1 means the parsed key equals the one that was written out.
  EXPECT_EQ(EVP_PKEY_eq(key->get(), back->get()), 1);
  EXPECT_FALSE(autotls::KeyFromPem("not a key").ok());
}

// The DNS names of a certificate's or request's subjectAltName.
std::vector<std::string> DnsNames(GENERAL_NAMES* names) {
  std::vector<std::string> out;
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    if (n->type == GEN_DNS) {
      out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(n->d.dNSName)),
                       ASN1_STRING_length(n->d.dNSName));
    }
  }
  GENERAL_NAMES_free(names);
  return out;
}

TEST(Csr, SignedByTheKeyAndNamingTheHost) {
  auto key = autotls::NewP256Key();
  ASSERT_TRUE(key.ok());
  auto der = autotls::NewCsr(key->get(), "example.org");
  ASSERT_TRUE(der.ok());
  const auto* p = reinterpret_cast<const unsigned char*>(der->data());
  // d2i moves p forward; only req is used afterwards.
  X509_REQ* req = d2i_X509_REQ(nullptr, &p, static_cast<long>(der->size()));
  ASSERT_NE(req, nullptr);
  // Verifying with the key proves the request was signed by it.
  EXPECT_EQ(X509_REQ_verify(req, key->get()), 1);
  STACK_OF(X509_EXTENSION)* exts = X509_REQ_get_extensions(req);
  auto* names =
      static_cast<GENERAL_NAMES*>(X509V3_get_d2i(exts, NID_subject_alt_name, nullptr, nullptr));
  EXPECT_EQ(DnsNames(names), std::vector<std::string>{"example.org"});
  // pop_free frees each extension and then the stack.
  sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
  X509_REQ_free(req);
}

TEST(ChallengeCertificate, CarriesTheCriticalAcmeIdentifier) {
  const std::string keyAuth = "token123.thumbprint456";
  auto cert = autotls::NewChallengeCertificate("example.org", keyAuth);
  ASSERT_TRUE(cert.ok());
  X509* leaf = cert->Leaf();
  // The certificate verifies under its own key, so it is self-signed.
  EXPECT_EQ(X509_verify(leaf, cert->key.get()), 1);  // self-signed with its own key
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr));
  EXPECT_EQ(DnsNames(names), std::vector<std::string>{"example.org"});

  // The flag 1 accepts only the dotted numeric form.
  ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.5.5.7.1.31", 1);
  // The search starts after -1, so from the first extension; a negative result means the extension
  // is absent.
  const int at = X509_get_ext_by_OBJ(leaf, oid, -1);
  ASN1_OBJECT_free(oid);
  ASSERT_GE(at, 0);
  X509_EXTENSION* ext = X509_get_ext(leaf, at);
  EXPECT_EQ(X509_EXTENSION_get_critical(ext), 1);
  const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(ext);
  const std::string got(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                        ASN1_STRING_length(value));
  // The extension data must be two fixed bytes followed by the SHA-256 digest of keyAuth.
  EXPECT_EQ(got, std::string("\x04\x20", 2) + autotls::Sha256(keyAuth));
}

TEST(Certificate, PemRoundTripKeepsKeyChainAndEndDate) {
  const auto now = Clock::now();
  // Two self-signed PEMs joined together, each with its own key.
  const std::string pem = testtls::SelfSigned("example.org", now - 1h, now + 48h) +
                          testtls::SelfSigned("issuer.example", now - 1h, now + 96h);
  auto cert = autotls::ParseCertificate(pem);
  ASSERT_FALSE(cert.ok());  // two private keys
  const std::string one = testtls::SelfSigned("example.org", now - 1h, now + 48h);
  cert = autotls::ParseCertificate(one);
  ASSERT_TRUE(cert.ok()) << cert.error().Text();
  // The end date must match within 2 seconds.
  EXPECT_NEAR(std::chrono::duration<double>(cert->notAfter - (now + 48h)).count(), 0, 2);
  auto again = autotls::ParseCertificate(autotls::CertificatePem(*cert));
  ASSERT_TRUE(again.ok());
  // 0 means the two leaf certificates are equal.
  EXPECT_EQ(X509_cmp(again->Leaf(), cert->Leaf()), 0);
  EXPECT_EQ(EVP_PKEY_eq(again->key.get(), cert->key.get()), 1);
  EXPECT_FALSE(autotls::ParseCertificate("").ok());
  EXPECT_FALSE(autotls::ParseCertificate(autotls::KeyToPem(cert->key.get())).ok());  // no cert
}

TEST(CheckCertificate, Cases) {
  const auto now = Clock::now();
  auto cert = autotls::ParseCertificate(testtls::SelfSigned("example.org", now - 1h, now + 48h));
  ASSERT_TRUE(cert.ok());
  auto other = autotls::ParseCertificate(testtls::SelfSigned("example.org", now - 1h, now + 48h));
  ASSERT_TRUE(other.ok());
  // The leaf of cert paired with the key of other, which was generated separately. Host and dates
  // are unchanged, so only the key mismatch can make its case fail.
  autotls::Certificate mismatched;
  mismatched.key = std::move(other->key);
  mismatched.chain.push_back(autotls::ossl::Cert(X509_dup(cert->Leaf())));
  mismatched.notAfter = cert->notAfter;

  struct Case {
    const char* name;
    // A reference, so the cases use cert and mismatched, which outlive the array.
    const autotls::Certificate& cert;
    std::string host;
    Clock::time_point at;
    bool ok;
  };
  const Case cases[] = {
      {"valid", *cert, "example.org", now, true},
      {"other host", *cert, "example.com", now, false},
      {"sub-domain", *cert, "www.example.org", now, false},
      {"before start", *cert, "example.org", now - 2h, false},
      {"after end", *cert, "example.org", now + 49h, false},
      {"key of another certificate", mismatched, "example.org", now, false},
  };
  for (const auto& c : cases) {
    // CheckCertificate returns an error that is false on success, so its negation is compared with
    // ok.
    EXPECT_EQ(!autotls::CheckCertificate(c.cert, c.host, c.at), c.ok) << c.name;
  }
}

TEST(ParseUrl, Cases) {
  struct Case {
    std::string url, host, port, target;
    bool ok;
  };
  // Accepted URLs get port 443 and target / by default, lose the IPv6 brackets and keep the query.
  // Plain http, an empty host, a port with a letter, user information and an unclosed bracket are
  // refused.
  const Case cases[] = {
      {"https://acme.example/directory", "acme.example", "443", "/directory", true},
      {"https://127.0.0.1:14000/dir", "127.0.0.1", "14000", "/dir", true},
      {"https://[::1]:8443/a?b=c", "::1", "8443", "/a?b=c", true},
      {"https://host", "host", "443", "/", true},
      {"http://host/dir", "", "", "", false},
      {"https://:443/x", "", "", "", false},
      {"https://host:12a/x", "", "", "", false},
      {"https://user@host/x", "", "", "", false},
      {"https://[::1/x", "", "", "", false},
  };
  for (const auto& c : cases) {
    auto got = autotls::ParseUrl(c.url);
    EXPECT_EQ(got.ok(), c.ok) << c.url;
    // A refused URL has no fields to check.
    if (!got.ok()) continue;
    EXPECT_EQ(got->host, c.host) << c.url;
    EXPECT_EQ(got->port, c.port) << c.url;
    EXPECT_EQ(got->target, c.target) << c.url;
  }
}

}  // namespace
