/*
 * Checks HTTP Basic credentials against crypt(3) hashes and slows down addresses that fail
 * repeatedly. New validates each configured hash and derives a dummy hash. Check decodes the
 * header, hashes the given password against the user's hash (or the dummy for an unknown name) and
 * compares the results in constant time. The Verdict overload asks the shared LoginThrottle first
 * and then reports the success or failure to it. The throttle keeps one record per address under
 * its mutex, with a size cap and pruning of quiet records.
 */
#include "api/http/login.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "applog/applog.hpp"

namespace api {

namespace {

// Only padded base64 is accepted, with a length that is a multiple of four. EVP_DecodeBlock writes
// 3 bytes per 4 characters, so 12 characters ending in "==" give n = 9, and removing the padding
// leaves 7 bytes.
std::optional<std::string> decodeBase64(std::string_view text) {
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

zor::Result<Login> Login::New(const std::map<std::string, std::string>& users, Hasher hash) {
  for (const auto& [user, hashed] : users) {
    // Rehashing any password with a crypt hash as the setting gives a result of the same length.
    // An empty result, or one of another length, means the value cannot serve as a hash.
    const std::string probe = hashed.starts_with('$') ? hash("probe", hashed) : std::string();
    if (probe.empty() || probe.size() != hashed.size())
      return zor::Errorf(
          "api.login: the value for user \"%s\" is not a password hash in crypt(3) form; make one "
          "with `openssl passwd -6` and put its output there",
          user.c_str());
  }
  Login l;
  l.users_ = users;
  l.hash_ = std::move(hash);
  // With no users, dummy_ stays empty. Check still hashes against it but then refuses, because no
  // user is found.
  if (!users.empty()) {
    // Same method and cost as a real hash, so an unknown name takes as long as a wrong password.
    l.dummy_ = l.hash_("no user has this password", users.begin()->second);
  }
  return l;
}

namespace {
constexpr std::string_view kBasic = "Basic ";

// The scheme is matched case-insensitively, so "basic " and "BASIC " also pass.
bool isBasic(std::string_view authorization) {
  if (authorization.size() < kBasic.size()) return false;
  for (size_t i = 0; i < kBasic.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(authorization[i])) !=
        std::tolower(static_cast<unsigned char>(kBasic[i])))
      return false;
  return true;
}
}  // namespace

bool Login::Check(std::string_view authorization) const {
  if (!isBasic(authorization)) return false;
  auto pair = decodeBase64(authorization.substr(kBasic.size()));
  if (!pair) return false;
  // The split is at the first colon, so a user name cannot contain ':' but a password can.
  const size_t colon = pair->find(':');
  if (colon == std::string::npos) return false;
  auto user = users_.find(pair->substr(0, colon));
  const std::string& hash = user != users_.end() ? user->second : dummy_;
  const std::string got = hash_(pair->substr(colon + 1), hash);
  const bool match =
      got.size() == hash.size() && CRYPTO_memcmp(got.data(), hash.data(), got.size()) == 0;
  // A password that happens to match the dummy is still refused, because the name is unknown.
  return match && user != users_.end();
}

Login::Verdict Login::Check(std::string_view authorization,
                            const boost::asio::ip::address& peer) const {
  // Without credentials a browser is only being asked for them: nothing to count.
  if (!isBasic(authorization)) return Verdict::Refused;
  // A slowed-down address is answered before any hashing, so its attempts cost no crypt time.
  if (!throttle_->MayTry(peer)) return Verdict::SlowedDown;
  if (Check(authorization)) {
    throttle_->Succeeded(peer);
    return Verdict::Ok;
  }
  throttle_->Failed(peer);
  return Verdict::Refused;
}

namespace {
// Addresses remembered at most, and how long a quiet one is kept.
constexpr std::size_t kMaxRecords = 4096;
constexpr auto kForgetAfter = std::chrono::minutes(15);
}  // namespace

bool LoginThrottle::MayTry(const boost::asio::ip::address& peer, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = records_.find(peer);
  return it == records_.end() || now >= it->second.next;
}

void LoginThrottle::Failed(const boost::asio::ip::address& peer, Clock::time_point now) {
  std::lock_guard lock(mu_);
  // When the table is full and the peer is new, records whose last failure is over 15 minutes old
  // are dropped. If it is still full, this failure goes unrecorded.
  if (records_.size() >= kMaxRecords && !records_.contains(peer)) forgetOld(now);
  if (records_.size() >= kMaxRecords) return;  // many addresses at once: each still pays the hash
  Record& r = records_[peer];
  ++r.failures;
  r.last = now;
  const int beyond = r.failures - kFreeFailures;
  if (beyond <= 0) return;
  // With kFreeFailures 10, the 11th failure gives beyond 1 and a 1000 ms pause, and the 12th gives
  // 2000 ms. The 16th gives 32000 ms, which is capped to 30000. Capping the shift at 16 keeps the
  // product bounded.
  const auto pause = std::min<std::chrono::milliseconds>(
      kFirstPause * (std::int64_t(1) << std::min(beyond - 1, 16)), kLongestPause);
  r.next = now + pause;
  // Logged only when the first pause is set, not on every later failure.
  if (beyond == 1)
    applog::Printf("login: %d failed logins from %s; slowing it down", r.failures,
                   peer.to_string().c_str());
}

void LoginThrottle::Succeeded(const boost::asio::ip::address& peer) {
  std::lock_guard lock(mu_);
  // Success forgets the record, so the failure count starts again from zero.
  records_.erase(peer);
}

void LoginThrottle::forgetOld(Clock::time_point now) {
  std::erase_if(records_, [now](const auto& r) { return now - r.second.last > kForgetAfter; });
}

}  // namespace api
