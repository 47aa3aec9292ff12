/*
 * Checks HTTP Basic credentials against crypt(3) hashes. New validates each configured hash by
 * crypting a probe password with it as settings and requiring a result of the same length. Check
 * matches the scheme, decodes the base64 with OpenSSL and splits at the first colon. It then
 * recomputes the hash from the password with the stored hash as settings and compares the two in
 * constant time.
 */
#include "api/login.hpp"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>
#include <memory>
#include <optional>

namespace api {

namespace {

// crypt of `password` with the settings held in `hash`; empty when crypt refuses them.
std::string cryptWith(const std::string& password, const std::string& hash) {
  auto data = std::make_unique<crypt_data>();  // large, and per call: crypt_r keeps state in it
  const char* out = crypt_r(password.c_str(), hash.c_str(), data.get());
  // Crypt implementations report failure either by returning null or by returning a string that
  // begins with '*'.
  if (!out || out[0] == '*') return {};
  return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  // Base64 text must come in groups of four characters, each decoding to three bytes. For example,
  // 8 characters ending in "==" decode to 6 bytes, 2 of them padding, which leaves 4.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t pad = 0;
  if (text.ends_with("=="))
    pad = 2;
  else if (text.ends_with('='))
    pad = 1;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace

zor::Result<Login> Login::New(const std::map<std::string, std::string>& users) {
  for (const auto& [user, hash] : users) {
    // A value not starting with '$' gets an empty probe and is refused. The length check refuses
    // settings that crypt accepts but whose output differs in shape from the stored value.
    const std::string probe = hash.starts_with('$') ? cryptWith("probe", hash) : std::string();
    if (probe.empty() || probe.size() != hash.size())
      return zor::Errorf(
          "api.login: the value for user \"%s\" is not a password hash in crypt(3) form; make one "
          "with `openssl passwd -6` and put its output there",
          user.c_str());
  }
  Login l;
  l.users_ = users;
  return l;
}

bool Login::Check(std::string_view authorization) const {
  constexpr std::string_view scheme = "Basic ";
  // The scheme name is matched case-insensitively.
  if (authorization.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(authorization[i])) !=
        std::tolower(static_cast<unsigned char>(scheme[i])))
      return false;
  auto pair = decodeBase64(authorization.substr(scheme.size()));
  if (!pair) return false;
  // The split is at the first colon, so a password may contain colons but a user name cannot.
  const size_t colon = pair->find(':');
  if (colon == std::string::npos) return false;
  auto user = users_.find(pair->substr(0, colon));
  if (user == users_.end()) return false;
  const std::string got = cryptWith(pair->substr(colon + 1), user->second);
  // An unknown user or a failed crypt (empty result) gives a size mismatch and false. Lengths are
  // checked first because CRYPTO_memcmp reads got.size() bytes of both, in time independent of
  // where they differ.
  return got.size() == user->second.size() &&
         CRYPTO_memcmp(got.data(), user->second.data(), got.size()) == 0;
}

}  // namespace api
