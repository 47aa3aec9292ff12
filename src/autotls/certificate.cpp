/*
 * Turns PEM text into a key with its chain and back, and checks a certificate against a host and a
 * time. ParseCertificate reads the leaf's end date into notAfter once, and CheckCertificate
 * compares against it. CertificatePem writes blocks in an order ParseCertificate accepts.
 */
#include "autotls/certificate.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <ctime>
#include <memory>

#include "platform/platform.hpp"

namespace autotls {

namespace {

struct OpenSslFree {
  // PEM_read_bio allocates the name, header and data with OpenSSL's allocator, so they must be
  // released through OPENSSL_free.
  void operator()(void* p) const { OPENSSL_free(p); }
};

zor::Result<Clock::time_point> NotAfter(X509* leaf) {
  std::tm tm{};
  if (!ASN1_TIME_to_tm(X509_get0_notAfter(leaf), &tm)) return ossl::Fail("certificate end date");
  // The certificate time is in UTC, so the broken-down fields are converted as UTC rather than as
  // local time.
  return Clock::from_time_t(platform::UtcTime(tm));
}

}  // namespace

zor::Result<Certificate> ParseCertificate(std::string_view pem) {
  ossl::Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Certificate out;
  for (;;) {
    char* rawName = nullptr;
    char* rawHeader = nullptr;
    unsigned char* rawData = nullptr;
    long len = 0;
    if (!PEM_read_bio(bio.get(), &rawName, &rawHeader, &rawData, &len)) break;
    std::unique_ptr<char, OpenSslFree> name(rawName), header(rawHeader);
    std::unique_ptr<unsigned char, OpenSslFree> data(rawData);
    const std::string_view kind(rawName);
    const unsigned char* p = rawData;
    // This matches any PEM label ending in PRIVATE KEY, and d2i_AutoPrivateKey detects the key
    // type. Blocks of other kinds are skipped.
    if (kind.ends_with("PRIVATE KEY")) {
      if (out.key) return zor::Error::New("certificate: more than one private key");
      out.key = ossl::Key(d2i_AutoPrivateKey(nullptr, &p, len));
      if (!out.key) return ossl::Fail("certificate: private key");
    } else if (kind == "CERTIFICATE") {
      ossl::Cert cert(d2i_X509(nullptr, &p, len));
      if (!cert) return ossl::Fail("certificate");
      // Certificates keep their order in the text, so the first CERTIFICATE block becomes the
      // leaf.
      out.chain.push_back(std::move(cert));
    }
  }
  ERR_clear_error();  // the end of the text shows up as an error
  if (!out.key) return zor::Error::New("certificate: no private key");
  if (out.chain.empty()) return zor::Error::New("certificate: no certificate");
  auto notAfter = NotAfter(out.Leaf());
  if (!notAfter) return notAfter.error();
  out.notAfter = *notAfter;
  return out;
}

std::string CertificatePem(const Certificate& cert) {
  ossl::Bio bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written unencrypted.
  PEM_write_bio_PrivateKey(bio.get(), cert.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  for (const auto& c : cert.chain)
    PEM_write_bio_X509(bio.get(), c.get());
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

zor::Error CheckCertificate(const Certificate& cert, const std::string& host,
                            Clock::time_point now) {
  // On a mismatch the error queue is cleared, so the failure does not linger for later OpenSSL
  // calls.
  if (X509_check_private_key(cert.Leaf(), cert.key.get()) != 1) {
    ERR_clear_error();
    return zor::Error::New("certificate: private key does not match");
  }
  if (X509_check_host(cert.Leaf(), host.data(), host.size(), 0, nullptr) != 1) {
    return zor::Errorf("certificate: not valid for %s", host.c_str());
  }
  std::tm tm{};
  if (!ASN1_TIME_to_tm(X509_get0_notBefore(cert.Leaf()), &tm)) {
    return ossl::Fail("certificate start date");
  }
  if (now < Clock::from_time_t(platform::UtcTime(tm)))
    return zor::Error::New("certificate: not yet valid");
  if (now >= cert.notAfter) return zor::Error::New("certificate: expired");
  return {};
}

}  // namespace autotls
