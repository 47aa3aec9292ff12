/*
 * Builds the cryptography an ACME client needs on top of OpenSSL: P-256 keys and their PEM text,
 * unpadded URL-safe base64, ES256 signatures, the public JWK of a key, a DER signing request and
 * the self-signed TLS-ALPN-01 certificate. OpenSSL objects live in ossl:: owning wrappers, so
 * every early return frees what was made so far, and failures become zor errors through
 * ossl::Fail. The subject CN and the DNS subjectAltName helpers are shared by NewCsr and
 * NewChallengeCertificate, so a request and a challenge certificate name the host the same way.
 */
#include "autotls/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace autotls {

namespace {

// P-256 works with 256-bit numbers, so each coordinate or signature half is left-padded to this
// width even when its value has leading zero bytes.
constexpr int kCoordinateBytes = 32;  // one P-256 coordinate or signature half

// The subjectAltName extension holding the one DNS name `host`.
zor::Result<ossl::Ext> DnsNameExtension(const std::string& host) {
  ossl::Names names(GENERAL_NAMES_new());
  GENERAL_NAME* name = GENERAL_NAME_new();
  ASN1_IA5STRING* text = ASN1_IA5STRING_new();
  // Until set0 and push hand them over, `name` and `text` belong to this function alone, so a
  // failure here frees both by hand; `names` is freed by its wrapper.
  if (!names || !name || !text ||
      !ASN1_STRING_set(text, host.data(), static_cast<int>(host.size()))) {
    GENERAL_NAME_free(name);
    ASN1_IA5STRING_free(text);
    return ossl::Fail("subject alternative name");
  }
  // From here on, `text` belongs to `name` and is freed with it.
  GENERAL_NAME_set0_value(name, GEN_DNS, text);
  // A failed push leaves `name` outside the stack, so it is freed here; a successful push gives it
  // to `names`.
  if (!sk_GENERAL_NAME_push(names.get(), name)) {
    GENERAL_NAME_free(name);
    return ossl::Fail("subject alternative name");
  }
  // Encodes the name list as a non-critical extension (crit 0); the list itself stays owned by
  // `names`.
  ossl::Ext ext(X509V3_EXT_i2d(NID_subject_alt_name, 0, names.get()));
  if (!ext) return ossl::Fail("subject alternative name");
  return ext;
}

// Length -1 makes OpenSSL measure the C string up to its NUL; loc -1 appends the entry and set 0
// starts a new RDN for it.
zor::Error SetCommonName(X509_NAME* subject, const std::string& host) {
  if (!X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                  reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1,
                                  0)) {
    return ossl::Fail("subject name");
  }
  return {};
}

}  // namespace

// The buffer holds 4 characters per started 3-byte group plus the NUL that EVP_EncodeBlock writes.
// For 32 bytes: 4 * 11 + 1 = 45, n comes back as 44 ending in one '=', and stripping leaves 43
// characters.
std::string Base64Url(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  // Cuts off the NUL that n does not count.
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=')
    out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

// The raw 32-byte digest, not hex text.
std::string Sha256(std::string_view data) {
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

zor::Result<ossl::Key> NewP256Key() {
  ossl::Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return ossl::Fail("generate P-256 key");
  return key;
}

// With no cipher and no password, the PEM is written unencrypted; the memory BIO's contents are
// copied into the string before the BIO is freed.
std::string KeyToPem(EVP_PKEY* key) {
  ossl::Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

zor::Result<ossl::Key> KeyFromPem(std::string_view pem) {
  ossl::Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  ossl::Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return ossl::Fail("read private key");
  return key;
}

// EVP_DigestSign is called twice: the first call, with no buffer, reports the largest DER length,
// and the second writes the signature and sets `len` to its real length, which can be shorter. The
// DER ECDSA-Sig-Value is then decoded and r and s are each padded to 32 bytes, so a 31-byte r gets
// one zero byte in front.
zor::Result<std::string> SignEs256(EVP_PKEY* key, std::string_view data) {
  ossl::MdCtx ctx(EVP_MD_CTX_new());
  std::size_t len = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1) {
    return ossl::Fail("sign");
  }
  std::string der(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &len,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    return ossl::Fail("sign");
  }
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // Decodes only the `len` bytes actually written, not the whole buffer.
  ossl::EcSig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len)));
  if (!sig) return ossl::Fail("sign: decode signature");
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  // `r` and `s` are borrowed from `sig` and stay valid while it lives.
  ECDSA_SIG_get0(sig.get(), &r, &s);
  std::string out(2 * kCoordinateBytes, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // BN_bn2binpad fails when a value does not fit in 32 bytes; the check keeps the output at
  // exactly 64 bytes.
  if (BN_bn2binpad(r, o, kCoordinateBytes) != kCoordinateBytes ||
      BN_bn2binpad(s, o + kCoordinateBytes, kCoordinateBytes) != kCoordinateBytes) {
    return ossl::Fail("sign: signature size");
  }
  return out;
}

zor::Result<zor::json::Json> PublicJwk(EVP_PKEY* key) {
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  // Each call allocates a new BIGNUM on success; a failed call leaves its pointer null.
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &x);
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y);
  // The wrappers take ownership before the null check, so a coordinate that was read is freed even
  // when the other failed.
  ossl::Bn ox(x), oy(y);
  if (!x || !y) return ossl::Fail("public key of the account");
  // Padding to 32 bytes keeps each encoded coordinate at 43 characters, whatever the leading bytes
  // are.
  std::string xs(kCoordinateBytes, '\0'), ys(kCoordinateBytes, '\0');
  BN_bn2binpad(x, reinterpret_cast<unsigned char*>(xs.data()), kCoordinateBytes);
  BN_bn2binpad(y, reinterpret_cast<unsigned char*>(ys.data()), kCoordinateBytes);
  zor::json::Json jwk = zor::json::Json::object();
  jwk["crv"] = "P-256";
  jwk["kty"] = "EC";
  jwk["x"] = Base64Url(xs);
  jwk["y"] = Base64Url(ys);
  return jwk;
}

std::string JwkThumbprint(const zor::json::Json& jwk) {
  return Base64Url(Sha256(jwk.dump()));
}

zor::Result<std::string> NewCsr(EVP_PKEY* key, const std::string& host) {
  ossl::Req req(X509_REQ_new());
  // Version value 0 is the only version a signing request has.
  if (!req || !X509_REQ_set_version(req.get(), 0)) return ossl::Fail("signing request");
  if (auto err = SetCommonName(X509_REQ_get_subject_name(req.get()), host)) return err;
  auto san = DnsNameExtension(host);
  if (!san) return san.error();
  // X509_REQ_add_extensions encodes the list into an attribute of the request, so the temporary
  // stack can go right after; a failed allocation or push also ends in `added` being false.
  STACK_OF(X509_EXTENSION)* exts = sk_X509_EXTENSION_new_null();
  const bool added =
      exts && sk_X509_EXTENSION_push(exts, san->get()) && X509_REQ_add_extensions(req.get(), exts);
  sk_X509_EXTENSION_free(exts);  // the extension itself stays owned by `san`
  // The public key must be set before signing, because the signature covers it.
  if (!added || !X509_REQ_set_pubkey(req.get(), key) ||
      !X509_REQ_sign(req.get(), key, EVP_sha256())) {
    return ossl::Fail("signing request");
  }
  // i2d is called twice: first with no buffer to get the size, then to write the DER, which moves
  // `p` past the output.
  const int n = i2d_X509_REQ(req.get(), nullptr);
  std::string der(static_cast<std::size_t>(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509_REQ(req.get(), &p);
  return der;
}

zor::Result<Certificate> NewChallengeCertificate(const std::string& host,
                                                 std::string_view keyAuthorization) {
  auto key = NewP256Key();
  if (!key) return key.error();
  ossl::Cert cert(X509_new());
  // BN_bin2bn reads the 16 random bytes as an unsigned number, so the serial is never negative.
  unsigned char serial[16];
  ossl::Bn bn;
  // Version value 2 means X.509 v3, the only version that can carry extensions.
  if (!cert || !X509_set_version(cert.get(), 2) || RAND_bytes(serial, sizeof serial) != 1 ||
      !(bn = ossl::Bn(BN_bin2bn(serial, sizeof serial, nullptr))) ||
      !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()))) {
    return ossl::Fail("challenge certificate");
  }
  // Valid from a day back to a week ahead: enough for any validation, and for clock skew.
  constexpr long kDay = 24 * 60 * 60;
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * kDay);
  // Issuer and subject are the same name because the certificate is signed with its own key.
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (auto err = SetCommonName(name, host)) return err;
  if (!X509_set_issuer_name(cert.get(), name)) return ossl::Fail("challenge certificate");

  auto san = DnsNameExtension(host);
  if (!san) return san.error();
  // acmeIdentifier: the extension's value is the DER OCTET STRING of the 32-byte digest.
  const std::string digest = Sha256(keyAuthorization);
  // The value is the DER header byte 0x04 followed by the length, here 32, and then the 32 digest
  // bytes: 34 bytes in all.
  std::string value = {'\x04', static_cast<char>(digest.size())};
  value += digest;
  ossl::OctetString os(ASN1_OCTET_STRING_new());
  // With no_name set to 1, OBJ_txt2obj takes only the dotted numeric form.
  ossl::Object oid(OBJ_txt2obj("1.3.6.1.5.5.7.1.31", 1));
  if (!os || !oid ||
      !ASN1_OCTET_STRING_set(os.get(), reinterpret_cast<const unsigned char*>(value.data()),
                             static_cast<int>(value.size()))) {
    return ossl::Fail("challenge certificate");
  }
  // The 1 marks the extension as critical.
  ossl::Ext acme(X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 1, os.get()));
  if (!acme || !X509_add_ext(cert.get(), san->get(), -1) ||
      !X509_add_ext(cert.get(), acme.get(), -1) || !X509_set_pubkey(cert.get(), key->get()) ||
      !X509_sign(cert.get(), key->get(), EVP_sha256())) {
    return ossl::Fail("challenge certificate");
  }
  // The chain holds only this self-signed leaf, so no issuers follow it.
  Certificate out;
  out.key = std::move(*key);
  out.chain.push_back(std::move(cert));
  // Matches the seven days given to the certificate above, but is measured on the program's Clock.
  out.notAfter = Clock::now() + std::chrono::hours(24 * 7);
  return out;
}

}  // namespace autotls
