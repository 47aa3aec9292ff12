/*
 * SHA-256 and SHA-512 crypt over OpenSSL's EVP digests. ShaCrypt parses the setting's prefix,
 * optional rounds and salt, and builds the intermediate digests with Digest. It stretches the
 * password and salt digests with Stretch, runs the rounds loop, and writes the final digest in the
 * crypt base-64 alphabet through Encode24. A setting it cannot parse yields an empty string.
 */
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/password.hpp"

namespace platform {

namespace {

using Bytes = std::vector<unsigned char>;

// Chains Add calls into one EVP context. Each instance in this file is finished once, and its
// context is never reset for reuse.
class Digest {
 public:
  explicit Digest(const EVP_MD* md) : md_(md), ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    EVP_DigestInit_ex(ctx_.get(), md_, nullptr);
  }
  Digest& Add(std::string_view bytes) {
    EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
    return *this;
  }
  Digest& Add(const Bytes& bytes, std::size_t size) {
    EVP_DigestUpdate(ctx_.get(), bytes.data(), size);
    return *this;
  }
  Digest& Add(const Bytes& bytes) { return Add(bytes, bytes.size()); }
  // The output has the digest's full size: 32 bytes for SHA-256 and 64 for SHA-512.
  Bytes Finish() {
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md_)));
    EVP_DigestFinal_ex(ctx_.get(), out.data(), nullptr);
    return out;
  }

 private:
  const EVP_MD* md_;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

// `block` repeated, then cut, to `size` bytes.
Bytes Stretch(const Bytes& block, std::size_t size) {
  // A 64-byte block stretched to 10 gives its first 10 bytes; stretched to 70 it gives all 64,
  // then the first 6 again. A size of 0 gives an empty result.
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = block[i % block.size()];
  return out;
}

// Each 6-bit group, valued 0 to 63, picks one character here.
constexpr std::string_view kAlphabet =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

void Encode24(std::string& out, unsigned char b2, unsigned char b1, unsigned char b0, int chars) {
  // The three bytes form one 24-bit word with b0 lowest. Groups are taken from the low end, so
  // chars = 2 with only b0 set emits its low 6 bits, then its top 2.
  unsigned w = (unsigned{b2} << 16) | (unsigned{b1} << 8) | b0;
  for (int i = 0; i < chars; ++i, w >>= 6)
    out += kAlphabet[w & 0x3f];
}

}  // namespace

std::string ShaCrypt(const std::string& password, const std::string& setting) {
  const bool sha512 = setting.starts_with("$6$");
  // Any other prefix is refused with an empty result, which tells the caller the method is
  // unknown.
  if (!sha512 && !setting.starts_with("$5$")) return {};
  std::string_view rest = std::string_view(setting).substr(3);

  constexpr std::string_view kRounds = "rounds=";
  unsigned long rounds = 5000;
  bool explicitRounds = false;
  if (rest.starts_with(kRounds)) {
    const auto end = rest.find('$');
    if (end == std::string_view::npos) return {};
    const std::string_view digits = rest.substr(kRounds.size(), end - kRounds.size());
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), rounds);
    // The digits must be present and consumed whole, so a sign, a space or an overflowing value is
    // refused.
    if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) return {};
    // Outside these bounds the method's own description clamps, but the crypt(3) of the Linux
    // build refuses: the same configuration must work on both or on neither.
    if (rounds < 1000 || rounds > 999999999) return {};
    explicitRounds = true;
    rest = rest.substr(end + 1);
  }
  // The salt runs up to the next '$' or the end, cut to 16 characters; with no '$', find returns
  // npos and the minimum gives 16.
  const std::string_view salt = rest.substr(0, std::min<std::size_t>(rest.find('$'), 16));

  const EVP_MD* md = sha512 ? EVP_sha512() : EVP_sha256();
  const std::string_view key = password;
  // This side digest of key, salt and key feeds the main digest below.
  const Bytes b = Digest(md).Add(key).Add(salt).Add(key).Finish();
  Digest a(md);
  a.Add(key).Add(salt);
  // Adds B in pieces that together cover the key length: a 70-byte key under SHA-512 adds all 64
  // bytes, then the first 6.
  for (std::size_t left = key.size(); left > 0; left -= std::min(left, b.size()))
    a.Add(b, std::min(left, b.size()));
  // Walks the key length's bits from the lowest, adding B for a 1 and the key for a 0: length 5
  // (binary 101) adds B, key, B. An empty key adds nothing.
  for (std::size_t bits = key.size(); bits > 0; bits >>= 1) {
    if (bits & 1)
      a.Add(b);
    else
      a.Add(key);
  }
  Bytes c = a.Finish();

  Digest dp(md);
  for (std::size_t i = 0; i < key.size(); ++i)
    dp.Add(key);
  // The key, digested key.size() times, stretched to the key's own length.
  const Bytes p = Stretch(dp.Finish(), key.size());
  Digest ds(md);
  // The salt is digested 16 to 271 times, since c[0] ranges over 0 to 255.
  for (unsigned i = 0; i < 16u + c[0]; ++i)
    ds.Add(salt);
  const Bytes s = Stretch(ds.Finish(), salt.size());

  // Each round digests the previous result together with P and S, in an order chosen by i's parity
  // and by whether 3 or 7 divides i. The default is 5000 rounds.
  for (unsigned long i = 0; i < rounds; ++i) {
    Digest round(md);
    if (i & 1)
      round.Add(p);
    else
      round.Add(c);
    if (i % 3 != 0) round.Add(s);
    if (i % 7 != 0) round.Add(p);
    if (i & 1)
      round.Add(c);
    else
      round.Add(p);
    c = round.Finish();
  }

  std::string out = sha512 ? "$6$" : "$5$";
  // The rounds field is written only when the setting had one, so hashes with the default rounds
  // keep their short form.
  if (explicitRounds) out += "rounds=" + std::to_string(rounds) + "$";
  out.append(salt).append("$");
  // The digest's bytes in the method's own order, three at a time.
  static constexpr unsigned char k512[21][3] = {
      {0, 21, 42},  {22, 43, 1},  {44, 2, 23},  {3, 24, 45},  {25, 46, 4},  {47, 5, 26},
      {6, 27, 48},  {28, 49, 7},  {50, 8, 29},  {9, 30, 51},  {31, 52, 10}, {53, 11, 32},
      {12, 33, 54}, {34, 55, 13}, {56, 14, 35}, {15, 36, 57}, {37, 58, 16}, {59, 17, 38},
      {18, 39, 60}, {40, 61, 19}, {62, 20, 41}};
  static constexpr unsigned char k256[10][3] = {{0, 10, 20}, {21, 1, 11}, {12, 22, 2}, {3, 13, 23},
                                                {24, 4, 14}, {15, 25, 5}, {6, 16, 26}, {27, 7, 17},
                                                {18, 28, 8}, {9, 19, 29}};
  // Each row of three digest bytes gives four characters. SHA-512 ends with one lone byte as two
  // characters, 86 in all; SHA-256 ends with two bytes as three characters, 43 in all.
  if (sha512) {
    for (const auto& t : k512)
      Encode24(out, c[t[0]], c[t[1]], c[t[2]], 4);
    Encode24(out, 0, 0, c[63], 2);
  } else {
    for (const auto& t : k256)
      Encode24(out, c[t[0]], c[t[1]], c[t[2]], 4);
    Encode24(out, 0, c[31], c[30], 3);
  }
  return out;
}

}  // namespace platform
